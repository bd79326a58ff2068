// fenwarde_cache [ENTRIES [LARGE [FOLDER]]]: a cache folder of ENTRIES (default 10000) entries, LARGE
// (default 1000) of them holding a 1 MB image; times the scan with a current index, the scan
// without one, and ENTRIES matches against the index, beside `cat` of every entry file to
// /dev/null as the peer of the scan without index. Prints key=value lines and the load average.
// Not a pass/fail test; goals: a match under 1 ms, the scan with a current index under 0.5 s and
// opening no entry file, the scan without within 2x of cat.
#include <QFile>
#include <QRandomGenerator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_options.h"
#include "common/folders.h"
#include "fenwarde/browser/cache/image_cache.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/browser/core/plate_solution.h"
#include "fenwarde/kit/param_dict.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Work>
double Seconds(Work work) {
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

fw::ParamDict Query(double ra, double dec) {
  fw::ParamDict q;
  q.setParameter(fw::NGCCoord(ra, dec).archived(), fw::kDssCoordKey);
  q.setDouble(15, fw::kDssWidthKey);
  q.setDouble(15, fw::kDssHeightKey);
  q.setInt(2, fw::kDssSurveyIdKey);
  return q;
}

// Entries spread over the sky, none within a tolerance of another.
double RaOf(int i) { return (i % 360) + 0.5; }
double DecOf(int i) { return -80 + (i / 360) * 0.5; }

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "fenwarde_cache [ENTRIES [LARGE [FOLDER]]]", {}, {}, 3);
  const int entries = int(options.PositionalNumber(0, 10000));
  const int large = int(options.PositionalNumber(1, 1000, 0));
  // A third argument names a folder to fill once and keep (for profiling the scans alone).
  const bool keep = options.positional.size() > 2;
  const std::filesystem::path folder =
      keep ? std::filesystem::path(options.positional[2]) : sky::MakePrivateTempFolder("fenwarde-cache-bench");
  const QString dir = QString::fromStdString(folder.string());
  const bool filled = keep && std::filesystem::exists(folder / "E00000_2026-12-13_080000.xml");

  const QByteArray small(4096, 'x');
  QByteArray megabyte(1 << 20, '\0');
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(megabyte.data()), megabyte.size() / 4);
  std::filesystem::create_directories(folder);
  for (int i = 0; i < entries && !filled; ++i) {
    QVariantMap entry = Query(RaOf(i), DecOf(i));
    entry.insert(fw::kDssWorldCoorKey, QByteArray(fw::WorldCoor::kSerialisedSize, '\1'));
    entry.insert(fw::kFenwardeIdentifierKey, fw::kCacheFileType);
    entry.insert("Date Stamp", fw::dateStampNow());
    entry.insert(fw::kBitmapDataKey, i < large ? megabyte : small);
    fw::writeDocument(dir + QString("/E%1_2026-12-13_080000.xml").arg(i, 5, 10, QChar('0')), entry);
  }

  fw::CacheSettings settings;
  settings.folderPath = dir;
  fw::ImageCache cache(settings, {});
  const QString index = cache.cacheIndexFilePath();
  const double withoutIndex = Seconds([&] { cache.scanForCacheFiles(); });
  const double withIndex = Seconds([&] { cache.scanForCacheFiles(); });
  QFile::remove(index);
  const double withoutIndexAgain = Seconds([&] { cache.scanForCacheFiles(); });
  const double peer = Seconds([&] {
    const std::string command = "find '" + folder.string() + "' -name 'E*.xml' -exec cat {} + > /dev/null";
    if (std::system(command.c_str()) != 0) std::perror("cat");
  });

  int found = 0;
  const double matching = Seconds([&] {
    for (int i = 0; i < entries; ++i)
      found += !cache.scanCacheForMatch(Query(RaOf(entries - 1 - i), DecOf(entries - 1 - i))).isEmpty();
  });

  std::printf("entries=%d\nlarge_entries=%d\nindexed=%lld\n", entries, large, qlonglong(cache.index().records().size()));
  std::printf("scan_with_index_s=%.3f\n", withIndex);
  std::printf("scan_without_index_s=%.3f\nscan_without_index_again_s=%.3f\n", withoutIndex, withoutIndexAgain);
  std::printf("cat_s=%.3f\nratio_without_index_to_cat=%.2f\n", peer, withoutIndexAgain / peer);
  std::printf("matches=%d\nmatched=%d\nmatch_ms=%.4f\n", entries, found, matching * 1000 / entries);
  std::ifstream load("/proc/loadavg");
  std::string line;
  std::getline(load, line);
  std::printf("loadavg=%s\n", line.c_str());
  if (!keep) std::filesystem::remove_all(folder);
  return 0;
}

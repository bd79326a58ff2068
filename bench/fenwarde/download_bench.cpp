// fenwarde_download [--side N] [--runs N]: a SIDE x SIDE (default 3600) grey survey GIF served
// by the loopback survey server (fenwarde/browser/tests/dss_server.py), timed from the main
// window's download action to its image-loaded notification (the header beside it, the GIF
// decoded, its grey JPEG form made, colourised and shown), against `curl -o` of the same URL
// followed by ImageMagick's `convert` decoding the file. Best of RUNS (default 5), alternating.
// Prints both times, the ratio and the load average. Not a pass/fail test; the goal is within
// 1.5 times the peers' time.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_options.h"
#include "bench/loopback_server.h"
#include "common/atomic_file.h"
#include "fenwarde/browser/app/catalog_window.h"
#include "fenwarde/browser/app/survey_query.h"
#include "fenwarde/browser/core/notifications.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/user_defaults.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A smooth sky with fine noise and a few hundred stars: GIF compresses it as it does a plate.
QByteArray SurveyGif(int side) {
  auto rep = std::make_shared<fw::BitmapRep>(fw::BitmapLayout{side, side, 8, 3, false, false, false});
  uint32_t seed = 2024;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int y = 0; y < side; ++y) {
    uint8_t* row = rep->rowData(0, y);
    for (int x = 0; x < side; ++x) {
      const uint8_t v = uint8_t(40 + (x + y) * 30 / (2 * side) + (next() >> 30));
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
  for (int star = 0; star < 600; ++star) {
    const int cx = int(next() % uint32_t(side)), cy = int(next() % uint32_t(side)), r = 2 + int(next() % 6);
    for (int y = std::max(0, cy - r); y < std::min(side, cy + r); ++y)
      for (int x = std::max(0, cx - r); x < std::min(side, cx + r); ++x) {
        uint8_t* p = rep->rowData(0, y) + 3 * x;
        p[0] = p[1] = p[2] = 255;
      }
  }
  return fw::Image(rep).GIFRepresentation();
}

double Peers(const std::string& url, const fs::path& dir) {
  const fs::path file = dir / "peer.gif";
  const std::string command = "curl -s -o '" + file.string() + "' '" + url + "' && /usr/bin/convert '" +
                              file.string() + "' ppm:/dev/null";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "curl or convert failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "fenwarde_download [--side N] [--runs N]", {"--side", "--runs"});
  const int side = int(options.Number("--side", 3600)), runs = int(options.Number("--runs", 5));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path dir = fs::temp_directory_path() / ("fenwarde-download-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
  const QByteArray gif = SurveyGif(side);
  sky::WriteFileAtomically(dir / "survey.gif", std::string_view(gif.constData(), size_t(gif.size())));
  int port = 0;
  const pid_t server = bench::StartServer({FENWARDE_DSS_SERVER, "--header", FENWARDE_SAMPLE_HEADER, "--image",
                                            (dir / "survey.gif").string(), "--log", "/dev/null"},
                                           port);

  QApplication app(argc, argv);
  fw::UserDefaults defaults(QString::fromStdString((dir / "Fenwarde.plist").string()));
  fw::NGCCatalogWindow window(defaults, "127.0.0.1:" + QString::number(port));
  window.presentAlert = [](const fw::AlertRequest& request, std::function<void(int)>) {
    std::fprintf(stderr, "alert: %s\n", qPrintable(request.message));
    std::exit(1);
  };
  window.searchField->setText("31");
  window.search();
  bool loaded = false;
  fw::Subscription done = fw::NotificationCenter::defaultCenter().subscribe(
      fw::kImageLoadedNotification, nullptr, [&loaded](const fw::Notification&) { loaded = true; });
  const QString url = fw::surveyUrl("127.0.0.1:" + QString::number(port),
                                    fw::imageQuery(fw::commonQuery("POSS2/UKSTU Red", {"0", "42", "44.3", true, "41", "16", "8.6"}), 60, 60));

  double ours = 1e300, peers = 1e300;
  for (int run = 0; run < runs; ++run) {
    loaded = false;
    QElapsedTimer clock;
    clock.start();
    window.downloadImage();
    while (!loaded) app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    ours = std::min(ours, clock.nsecsElapsed() / 1e6);
    while (window.downloading() || window.headerDownloading()) app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    peers = std::min(peers, Peers(url.toStdString(), dir));
  }
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("image=%dx%d gif_bytes=%lld\nfenwarde_ms=%.1f\ncurl_convert_ms=%.1f\nratio=%.2f\nload_average=%.2f\n", side,
              side, static_cast<long long>(gif.size()), ours, peers, ours / peers, load[0]);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(dir);
  return 0;
}

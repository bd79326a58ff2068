/*
 * Renders the index as the browser's text together with its link ranges. Records are sorted by
 * path, and each one becomes a fixed-width line. A second pass then finds each link by searching
 * the finished text: the folder path first, then each file name in line order.
 */
#include "fenwarde/browser/cache/cache_listing.h"

#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>

#include "fenwarde/kit/param_dict.h"

namespace fw {
namespace {

// The entry's own size: a link is not followed.
qint64 linkSize(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

}  // namespace

QString surveyName(qint64 surveyId) {
  static const char* const kNames[] = {"dummy", "deprecated", "POSS2/UKSTU Red", "POSS2/UKSTU Blue",
                                       "POSS2/UKSTU IR", "DSS1", "HST Phase 2 (GSC 1)"};
  // IDs below 2 read as index 2, so 0 and 1 both show "POSS2/UKSTU Red".
  const qint64 index = std::max<qint64>(surveyId, 2);
  return index <= 6 ? QString(kNames[index]) : QString("survey %1").arg(surveyId);
}

CacheListing cacheListing(const QString& folderPath, const CacheIndex& index) {
  std::vector<const CacheRecord*> records;
  for (const CacheRecord& record : index.records()) records.push_back(&record);
  std::sort(records.begin(), records.end(), [](auto* a, auto* b) { return a->path < b->path; });

  CacheListing listing;
  listing.text = QString("Cache Folder Path: %1\r").arg(folderPath);
  for (const CacheRecord* record : records) {
    const ParamDict info(record->info);
    const QString centre = record->match.centre ? record->match.centre->description() : NGCCoord().description();
    const QString field = surveyName(info.intForKey(kDssSurveyIdKey)).leftJustified(19, ' ', true) +
                          QString::asprintf(" %4.1fx%4.1f arcmin", info.floatForKey(kDssWidthKey),
                                            info.floatForKey(kDssHeightKey));
    // The factor is 1/1048576, so 3145728 bytes shows as 3.0 MB.
    const float megabytes = float(linkSize(record->path)) * 9.5367431640625e-07f;
    // Names are padded or cut to 32 characters; a name that is cut is then not found by the search
    // below and gets no link.
    listing.text += "\r" + QFileInfo(record->path).fileName().leftJustified(32, ' ', true) + " " + centre + "  " +
                    field + "  " + QString::asprintf("%4.1f MB", double(megabytes));
  }

  const qsizetype folderAt = listing.text.indexOf(folderPath);
  if (folderAt >= 0 && !folderPath.isEmpty()) listing.links.push_back({folderAt, folderPath.size(), kCacheFolderLink});
  // Each search starts past the previous hit, following the line order of the sorted records.
  qsizetype from = listing.text.indexOf(QChar('\r')) + 1;  // names are looked for past the folder line
  for (const CacheRecord* record : records) {
    const QString name = QFileInfo(record->path).fileName();
    const qsizetype at = listing.text.indexOf(name, from);
    if (at < 0 || name.isEmpty()) continue;
    listing.links.push_back({at, name.size(), name});
    from = at + name.size();
  }
  return listing;
}

}  // namespace fw

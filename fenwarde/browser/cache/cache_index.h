#pragma once
// The cache's index: one record per entry file (its match data and path), kept by entry name,
// mirrored to "_cacheIndex.xml" in the cache folder; the match rule over it; and the folder
// scan that rebuilds it. The scan reads files only, so it may run on a worker; the index is
// changed and written by its owner's thread alone.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "fenwarde/browser/core/sky_coord.h"

namespace fw {

inline const QString kCacheIndexFileName = "_cacheIndex.xml";
inline const QString kCacheFilePathKey = "Cache File Path";
inline const QString kCacheFileInfoKey = "Cache File Info";
inline const QString kDssCoordKey = "DSS Coord";
inline const QString kDssSurveyIdKey = "DSS Survey ID";
inline const QString kDssHeightKey = "DSS Image Height arcmin";
inline const QString kDssWidthKey = "DSS Image Width arcmin";
inline const QString kDssWorldCoorKey = "DSS WorldCoor";
inline const QString kBitmapDataKey = "NSBitmapImageRep Data";

// The match data an entry carries, in this order.
const QStringList& cacheFileInfoKeys();

// The match data of a query or an entry, read once.
struct MatchData {
  std::optional<NGCCoord> centre;  // none when "DSS Coord" is absent or unreadable
  NGCCoord::UnitVector unit{};
  float width = 0, height = 0;  // [arcmin]
  qint64 survey = 0;
  static MatchData from(const QVariantMap& dictionary);
};

struct CacheRecord {
  QString path;      // the entry file's full path
  QVariantMap info;  // the entry's match data (the keys of cacheFileInfoKeys() it holds, well typed)
  MatchData match;
  QVariantMap indexValue() const;  // info plus "Cache File Path", as the index file holds it
};

struct MatchRule {
  bool sizeMatch = true;
  bool surveyMatch = false;
  double toleranceArcmin = 1.0;
};

// The match data of a dictionary: the keys of cacheFileInfoKeys() whose values have their type
// (data for the coordinate and the plate, numbers for the rest); others are left out.
QVariantMap matchInfoOf(const QVariantMap& dictionary);

class CacheIndex {
 public:
  const QMap<QString, CacheRecord>& records() const { return records_; }  // by entry name
  void clear() { records_.clear(); }
  // Files the record under the path's base name (replacing one of that name).
  void add(const QString& path, const QVariantMap& info);
  void remove(const QString& entryName) { records_.remove(entryName); }
  // The path of the first record, in ascending entry name, that answers `request`; empty for none.
  QString match(const QVariantMap& request, const MatchRule& rule) const;
  // Writes the whole index atomically; throws std::runtime_error when it cannot.
  void write(const QString& indexPath) const;

 private:
  QMap<QString, CacheRecord> records_;
};

// One entry of a scan: the path and its match data.
struct ScannedEntry {
  QString path;
  QVariantMap info;
};

struct FolderScan {
  std::vector<ScannedEntry> entries;  // in listing order
  bool indexCurrent = false;          // every entry, and nothing else, came from the index file
};

// The entries of `folder`. A record of the index file is taken as it stands when
// its path is the entry's and the entry file is not newer than the index file; every other item is
// read when its document type is a cache entry, and skipped when it is not or cannot be read.
FolderScan scanCacheFolder(const QString& folder, const QString& indexPath);

}  // namespace fw

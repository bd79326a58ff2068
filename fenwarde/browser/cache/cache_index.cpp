/*
 * Keeps the cache's index of entry files and rebuilds it from the folder. scanCacheFolder lists
 * the folder. It takes an entry's record from the index file when the path is known there and the
 * file is not newer; otherwise it parses the file itself. matchInfoOf keeps only the well-typed
 * match keys from either source. CacheIndex::add turns that info into MatchData once, so match
 * compares only stored centres, sizes and survey classes. write turns each record back into its
 * index value and rewrites the XML file only when the bytes differ.
 */
#include "fenwarde/browser/cache/cache_index.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <sys/stat.h>
#include <stdexcept>

#include "common/atomic_file.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/kit/archive.h"
#include "fenwarde/kit/param_dict.h"
#include "fenwarde/kit/property_list.h"

namespace fw {
namespace {

// An entry holds one encoded survey image; a larger file is no entry of ours.
constexpr qint64 kMaxEntryBytes = qint64(256) << 20;

bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

bool hasExpectedType(const QString& key, const QVariant& value) {
  // The coordinate and the WorldCoor arrive as archived bytes, so only a byte array is kept for
  // them; every other match key must be numeric.
  if (key == kDssCoordKey || key == kDssWorldCoorKey) return value.typeId() == QMetaType::QByteArray;
  return isNumber(value);
}

// Modification time [ns since the epoch]; nothing when the file cannot be read.
std::optional<qint64> modifiedNs(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

QVariantMap readDictionary(const QString& path, qint64 maxBytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes) return {};
  const QVariant root = parsePropertyList(file.readAll());
  return root.typeId() == QMetaType::QVariantMap ? root.toMap() : QVariantMap();
}

}  // namespace

const QStringList& cacheFileInfoKeys() {
  static const QStringList keys{kDssCoordKey, kDssSurveyIdKey, kDssHeightKey, kDssWidthKey, kDssWorldCoorKey};
  return keys;
}

// Walks the fixed key list, not the dictionary, so extra keys are never copied; a survey ID held
// as the string "3" is left out, while the number 3 is kept.
QVariantMap matchInfoOf(const QVariantMap& dictionary) {
  QVariantMap info;
  for (const QString& key : cacheFileInfoKeys()) {
    const auto it = dictionary.constFind(key);
    if (it != dictionary.constEnd() && hasExpectedType(key, *it)) info.insert(key, *it);
  }
  return info;
}

// A centre is set only when the archived coordinate decodes, and its unit vector is computed here
// once so no match needs to convert it again.
MatchData MatchData::from(const QVariantMap& dictionary) {
  const ParamDict d(dictionary);
  MatchData m;
  if (const auto archived = d.parameterForKey(kDssCoordKey))
    if (const auto coord = NGCCoord::fromArchived(*archived)) {
      m.centre = *coord;
      m.unit = coord->unitVector();
    }
  m.width = d.floatForKey(kDssWidthKey);
  m.height = d.floatForKey(kDssHeightKey);
  m.survey = integerValue(d.value(kDssSurveyIdKey));
  return m;
}

QVariantMap CacheRecord::indexValue() const {
  QVariantMap value = info;
  value.insert(kCacheFilePathKey, path);
  return value;
}

void CacheIndex::add(const QString& path, const QVariantMap& info) {
  CacheRecord record{path, matchInfoOf(info), {}};
  record.match = MatchData::from(record.info);
  // Keyed by completeBaseName, so "M31_a.b.xml" is filed under "M31_a.b"; a second path with the
  // same base name, from any folder, replaces the first.
  records_.insert(QFileInfo(path).completeBaseName(), std::move(record));
}

QString CacheIndex::match(const QVariantMap& request, const MatchRule& rule) const {
  const MatchData want = MatchData::from(request);
  if (!want.centre) return {};
  // One arcminute is π/10800 rad, so the default tolerance of 1.0 becomes about 0.000291 rad.
  const double tolerance = rule.toleranceArcmin * std::numbers::pi / 10800;  // [rad]
  // Survey IDs below 2 fold into 2, so 0, 1 and 2 match one another, while 3 matches only 3.
  const auto surveyClass = [](qint64 id) { return std::max<qint64>(id, 2); };
  for (const CacheRecord& record : records_) {
    const MatchData& have = record.match;
    if (rule.sizeMatch) {
      // The width and height differences are summed in arcmin: 30x30 against 30.4x30.4 sums 0.8
      // and passes, while 30.6x30.6 sums 1.2 and is skipped.
      const double sum = double(std::fabs(want.width - have.width)) + double(std::fabs(want.height - have.height));
      if (!(sum < 1.0)) continue;  // NaN fails too
    }
    if (rule.surveyMatch && surveyClass(want.survey) != surveyClass(have.survey)) continue;
    // A record without a readable centre answers nothing.
    if (!have.centre || !(tolerance > std::acos(NGCCoord::cosAngle(want.unit, have.unit)))) continue;
    return record.path;
  }
  return {};
}

void CacheIndex::write(const QString& indexPath) const {
  QVariantMap contents;
  for (auto it = records_.begin(); it != records_.end(); ++it) contents.insert(it.key(), it->indexValue());
  const QByteArray bytes = serializePropertyList(contents, PropertyListFormat::Xml);
  QFile current(indexPath);
  // Skipping an unchanged write also leaves the index file's modification time alone, and
  // scanCacheFolder compares each entry's time against that time.
  if (current.open(QIODevice::ReadOnly) && current.size() == bytes.size() && current.readAll() == bytes)
    return;  // already current: left as it is
  sky::WriteFileAtomically(indexPath.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
}

FolderScan scanCacheFolder(const QString& folder, const QString& indexPath) {
  const QFileInfo indexInfo(indexPath);
  // Old records by path; a record stands for its file only while the file is not newer.
  QMap<QString, QVariantMap> oldByPath;
  if (indexInfo.isFile()) {
    const QVariantMap old = readDictionary(indexPath, std::numeric_limits<qint64>::max());
    for (const QVariant& value : old) {
      const QVariantMap record = value.toMap();
      const QString path = record.value(kCacheFilePathKey).toString();
      if (!path.isEmpty()) oldByPath.insert(path, record);
    }
  }
  const std::optional<qint64> indexTime = modifiedNs(indexPath);

  FolderScan scan;
  qsizetype reused = 0;
  const QDir dir(folder);
  // Hidden and system files are listed too, unsorted, so entries keep the listing order; the index
  // file itself goes through the same type check as any other file.
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort)) {
    const QString path = dir.filePath(name);
    const auto old = oldByPath.constFind(path);
    // Compared as optionals: an entry whose time cannot be read counts as not newer, and an entry
    // with a time is never reused when the index file's time is missing.
    if (old != oldByPath.constEnd() && modifiedNs(path) <= indexTime) {
      scan.entries.push_back({path, matchInfoOf(*old)});
      ++reused;
      continue;
    }
    if (fileTypeAtPath(path) != kCacheFileType) continue;
    const QVariantMap entry = readDictionary(path, kMaxEntryBytes);
    if (entry.isEmpty()) continue;
    scan.entries.push_back({path, matchInfoOf(entry)});
  }
  // True only when every listed entry was reused and every old record found its file. Three
  // unchanged files against three records gives true. A deleted file gives 2 reused against 3
  // records, and a new file gives 4 entries against 3 reused; both give false.
  scan.indexCurrent = reused == qsizetype(scan.entries.size()) && reused == oldByPath.size();
  return scan;
}

}  // namespace fw

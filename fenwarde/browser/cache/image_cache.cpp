/*
 * Owns the cache's settings and its in-memory index. It answers queries by matching against the
 * index, stores and trashes entries, and rescans the folder. A rescan runs scanCacheFolder on a
 * worker and hands the result back through the caller proxy to applyScan, which rebuilds the
 * index. Entries stored while any scan is running are remembered in storedDuringScan_, with
 * scansRunning_ counting the scans, so applyScan can put back entries the worker's listing missed.
 * store writes the entry file and then the index, and removes the entry file again when the index
 * cannot be written.
 */
#include "fenwarde/browser/cache/image_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/browser/core/plate_solution.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/notification_center.h"
#include "fenwarde/kit/param_dict.h"
#include "fenwarde/kit/property_list.h"
#include "fenwarde/kit/string_helpers.h"
#include "fenwarde/kit/worker_thread.h"

namespace fw {
namespace {

const QString kDemoEntryName = "M033_demo.xml";

QString canonicalFolder(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

}  // namespace

// Each character other than a letter, a digit or one of #+-_. becomes '_', as does a leading dot:
// "M 31/And" gives "M_31_And", and ".x" gives "_x".
QString fileNameSafe(const QString& name) {
  QString safe = name;
  for (qsizetype i = 0; i < safe.size(); ++i) {
    const QChar c = safe[i];
    const bool kept = c.isLetterOrNumber() || QStringLiteral("#+-_.").contains(c);
    if (!kept || (i == 0 && c == '.')) safe[i] = '_';
  }
  return safe;
}

ImageCache::ImageCache(CacheSettings settings, QString bundleFolder, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), bundleFolder_(std::move(bundleFolder)) {}

QString ImageCache::cacheFolderPath() {
  // An empty or missing folder is replaced in settings_ by the default folder, which is then
  // created, so later saves store the default.
  if (settings_.folderPath.isEmpty() || !QFileInfo::exists(settings_.folderPath)) {
    settings_.folderPath = defaultCacheFolder();
    QDir().mkpath(settings_.folderPath);
  }
  return QDir::cleanPath(settings_.folderPath);
}

void ImageCache::changeFolder(const QString& folder) {
  settings_.folderPath = folder;
  scanForCacheFilesInWorker();
  NotificationCenter::defaultCenter().postNotificationName(kCacheFolderChangedNotification, this);
}

QString ImageCache::cacheIndexFilePath() { return QDir(cacheFolderPath()).filePath(kCacheIndexFileName); }

QString ImageCache::scanCacheForMatch(const QVariantMap& request) {
  const QString found = index_.match(request, settings_.matchRule());
  if (!found.isEmpty()) return found;
  const ParamDict query(request);
  // With no match, a query whose name starts with "M033" and whose survey ID is 2 or below gets
  // the bundled sample entry, which lies outside the cache folder.
  if (query.intForKey(kDssSurveyIdKey) <= 2 && query.value("Name").toString().startsWith("M033")) {
    const QString demo = QDir(bundleFolder_).filePath(kDemoEntryName);
    if (!bundleFolder_.isEmpty() && QFileInfo(demo).isFile()) return demo;
  }
  return {};
}

std::optional<QVariantMap> ImageCache::cachedImageFor(const QVariantMap& request) {
  const QString path = scanCacheForMatch(request);
  // The matched path comes from the index and the file may since be gone or changed, so its type
  // and contents are checked again.
  if (path.isEmpty() || fileTypeAtPath(path) != kCacheFileType) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QVariant entry = parsePropertyList(file.readAll());
  if (entry.typeId() != QMetaType::QVariantMap) return std::nullopt;
  QVariantMap document = entry.toMap();
  if (document.value(kBitmapDataKey).typeId() != QMetaType::QByteArray) return std::nullopt;
  document.insert(kCacheFilePathKey, path);
  return document;
}

void ImageCache::scanForCacheFiles() {
  const QString folder = cacheFolderPath();
  applyScan(folder, scanCacheFolder(folder, cacheIndexFilePath()));
}

void ImageCache::scanForCacheFilesInWorker() {
  const QString folder = cacheFolderPath(), indexPath = cacheIndexFilePath();
  // Only the first of overlapping scans clears the set of stored paths; later scans keep the paths
  // already recorded for the scan in flight.
  if (scansRunning_++ == 0) storedDuringScan_.clear();
  spawnThread(this, {}, [this, folder, indexPath](WorkerArguments& args) {
    const FolderScan scan = scanCacheFolder(folder, indexPath);
    args.callerProxy().call([&] {
      --scansRunning_;
      applyScan(folder, scan);
    });
  });
}

void ImageCache::applyScan(const QString& folder, const FolderScan& scan) {
  if (folder != cacheFolderPath()) return;  // the folder changed meanwhile: its own scan follows
  const CacheIndex before = index_;
  index_.clear();
  for (const ScannedEntry& entry : scan.entries) index_.add(entry.path, entry.info);
  // Entries stored after the worker listed the folder.
  for (const QString& path : std::as_const(storedDuringScan_)) {
    const QString name = QFileInfo(path).completeBaseName();
    // A stored path is restored only when its file still exists and its record was in the index
    // before the clear; store had added that record.
    if (QFileInfo(path).isFile() && before.records().contains(name)) {
      const CacheRecord& record = before.records()[name];
      index_.add(record.path, record.info);
    }
  }
  const bool storedMeanwhile = !storedDuringScan_.isEmpty();
  // The set is kept while other scans are still running, so their results restore the same
  // entries.
  if (scansRunning_ == 0) storedDuringScan_.clear();
  // The index file is written when it did not match the folder or when entries were restored.
  if (!scan.indexCurrent || storedMeanwhile) writeIndex();
  auto& center = NotificationCenter::defaultCenter();
  for (const CacheRecord& record : index_.records())
    center.postNotificationName(kCacheFileAddedNotification, this,
                                QVariantMap{{kCacheFilePathKey, record.path}, {kCacheFileInfoKey, record.info}});
  center.postNotificationName(kCacheFolderChangedNotification, this);
}

void ImageCache::writeIndex() {
  try {
    index_.write(cacheIndexFilePath());
  } catch (const std::exception& e) {
    // The next scan reads the entries themselves.
    qWarning("cache index not written: %s", e.what());
  }
}

QString ImageCache::uniqueEntryPath(const QString& folder, const QString& name) const {
  // The name is followed by the time to the second; a clash within that second adds _2, _3 and so
  // on before .xml.
  const QString base = QDir(folder).filePath(
      fileNameSafe(name) + "_" + QDateTime::currentDateTime().toString("yyyy-MM-dd_HHmmss"));
  QString path = base + ".xml";
  for (int n = 2; QFileInfo::exists(path); ++n) path = base + "_" + QString::number(n) + ".xml";
  return path;
}

ImageCache::StoreResult ImageCache::store(const QVariantMap& request) {
  const ParamDict query(request);
  const QString displayName = prettify(query.value("Name").toString());
  const auto failed = [&](const QString& why) {
    informUser(QString("\"%1\" could not be saved to Cache (%2)").arg(displayName, why));
    return StoreResult{{}, why};
  };
  if (query.value(kDssWorldCoorKey).toByteArray().size() < WorldCoor::kSerialisedSize)
    return failed("the image has no plate solution");

  const QVariantMap info = matchInfoOf(request);
  QVariantMap entry = info;
  entry.insert(kFenwardeIdentifierKey, kCacheFileType);
  entry.insert("Date Stamp", dateStampNow());
  QString encodeError;
  QByteArray data;
  // An exception from decoding or encoding becomes the error text, so both cases end in the same
  // failure report.
  try {
    data = cacheImageData(Image::fromData(query.value("Image Data").toByteArray()), settings_, &encodeError);
  } catch (const std::exception& e) {
    encodeError = e.what();
  }
  if (data.isEmpty()) return failed(encodeError.isEmpty() ? "the image could not be encoded" : encodeError);
  entry.insert(kBitmapDataKey, data);

  const QString path = uniqueEntryPath(cacheFolderPath(), query.value("Name").toString());
  informUser(QString("Saving \"%1\" to Cache...").arg(displayName));
  try {
    writeDocument(path, entry);
    const CacheIndex before = index_;
    index_.add(path, info);
    // When the index cannot be written, the index returns to its earlier state and the entry file
    // is removed, so the file and the index agree. The rethrow then reaches the outer handler,
    // which reports the failure.
    try {
      index_.write(cacheIndexFilePath());
    } catch (...) {
      index_ = before;
      QFile::remove(path);
      throw;
    }
  } catch (const std::exception& e) {
    return failed(QString::fromLocal8Bit(e.what()));
  }
  // A scan running now may have listed the folder before this file existed; applyScan then
  // restores the entry from the index.
  if (scansRunning_ > 0) storedDuringScan_.insert(path);

  auto& center = NotificationCenter::defaultCenter();
  center.postNotificationName(kCacheFileAddedNotification, this,
                              QVariantMap{{kCacheFilePathKey, path}, {kCacheFileInfoKey, info}});
  center.postNotificationName(kPathOpenedNotification, this, QVariantMap{{"Path", path}});
  informUser(QString("\"%1\" Saved to Cache").arg(displayName));
  center.postNotificationName(kCacheFolderChangedNotification, this);
  return {path, {}};
}

bool ImageCache::trashEntry(const QString& path) {
  // Never a file outside the folder, such as the bundled sample entry.
  if (canonicalFolder(QFileInfo(path).absolutePath()) != canonicalFolder(cacheFolderPath())) return false;
  const bool trashed = moveFileToTrash(path);
  if (trashed) {  // no match answers it while the rescan runs
    index_.remove(QFileInfo(path).completeBaseName());
    writeIndex();
  }
  scanForCacheFilesInWorker();
  return trashed;
}

}  // namespace fw

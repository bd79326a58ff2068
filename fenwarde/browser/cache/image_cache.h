#pragma once
// The image cache: downloaded survey images kept one document per image in the cache folder,
// found again for nearby queries. Owned by the main window and used on its thread; the folder
// scan may run on a worker, whose records come back through the caller proxy, so that the index
// is changed and written on this object's thread alone, one change at a time.
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "fenwarde/browser/cache/cache_index.h"
#include "fenwarde/browser/cache/cache_settings.h"
#include "fenwarde/browser/core/notifications.h"

namespace fw {

class ImageCache : public QObject {
 public:
  // `bundleFolder`: the application's resources, where the sample entry "M033_demo.xml" may lie.
  ImageCache(CacheSettings settings, QString bundleFolder, QObject* parent = nullptr);

  const CacheSettings& settings() const { return settings_; }
  // New settings; a new folder is not scanned here (see changeFolder).
  void setSettings(const CacheSettings& settings) { settings_ = settings; }
  // The folder chosen by the user: scanned on a worker, and announced.
  void changeFolder(const QString& folder);

  // The folder; when it does not exist, the setting falls back to "Desktop" in the home folder,
  // which is created when missing.
  QString cacheFolderPath();
  QString cacheIndexFilePath();
  const CacheIndex& index() const { return index_; }

  // Whether a query is answered from the cache: the setting, inverted while Option is held.
  bool allowSearchInCache(bool option) const { return settings_.useCache != option; }
  // The entry that answers `request` (a parameter dictionary of the query), or the bundled sample
  // entry for an "M033" query of surveys 0-2 when it exists; empty for none.
  QString scanCacheForMatch(const QVariantMap& request);
  // The entry document that answers `request`: its "NSBitmapImageRep Data", "DSS WorldCoor" and
  // query keys; nothing when none answers or the entry cannot be read.
  std::optional<QVariantMap> cachedImageFor(const QVariantMap& request);

  // Rebuilds the index from the folder on this thread and writes the index file.
  void scanForCacheFiles();
  // The same on a worker; the records are applied here when it ends.
  void scanForCacheFilesInWorker();

  // Stores the downloaded image of `request` ("Image Data", "DSS WorldCoor" and the query keys) as
  // a new entry in the chosen format. Returns the entry path, or the reason it was not stored
  // (the folder and the index are then as they were). Reports through `informUser`.
  struct StoreResult {
    QString path;
    QString error;
  };
  StoreResult store(const QVariantMap& request);
  // Moves a matching entry to the trash, when it lies in the cache folder, and rescans.
  bool trashEntry(const QString& path);

  // The status line of the main window ("Saving ... to Cache...").
  std::function<void(const QString&)> informUser = [](const QString&) {};

 private:
  void applyScan(const QString& folder, const FolderScan& scan);
  QString uniqueEntryPath(const QString& folder, const QString& name) const;
  void writeIndex();

  CacheSettings settings_;
  QString bundleFolder_;
  CacheIndex index_;
  int scansRunning_ = 0;
  QSet<QString> storedDuringScan_;  // kept when a worker's older listing arrives
};

// A name made safe for a file name: letters, digits and "#+-_." stay, anything else (and a
// leading dot) becomes "_".
QString fileNameSafe(const QString& name);

}  // namespace fw

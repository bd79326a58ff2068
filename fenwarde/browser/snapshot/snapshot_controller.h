#pragma once
// Saving snapshots, opening any document by its type, adding the shown image to the cache and
// extracting the survey's own image bytes. Files are written and read on workers; whatever
// touches the window runs on the main thread, reached through the caller proxy.
#include <QObject>
#include <QString>
#include <functional>

#include "fenwarde/browser/cache/image_cache.h"
#include "fenwarde/browser/desktop/desktop_hooks.h"
#include "fenwarde/browser/snapshot/browser_host.h"

namespace fw {

class SnapshotController : public QObject {
 public:
  SnapshotController(BrowserHost& host, ImageCache& cache, DesktopHooks hooks, QObject* parent = nullptr);

  // The answers of the add-again question: "Don't Add", "Replace", "Add Anyway".
  enum class AddAgain { DontAdd = 0, Replace = 1, AddAnyway = 2 };
  // Asks the add-again question about the matching entry; default: a message box.
  std::function<AddAgain(const QString& matchingPath)> askAddAgain;
  // The save panels' answers (a chosen path, empty for Cancel); default: the desktop's panel.
  std::function<QString(const QString& defaultName, const QString& extension)> chooseSavePath;

  void saveSnapshot();  // panel, then saveSnapshotToPath
  // Takes the snapshot now and writes it on a worker; the result is reported in the status line.
  void saveSnapshotToPath(const QString& path);
  void openSnapshot();  // open panel for snapshots and cache entries
  // Opens any document by its type: skins and picture archives go to their owners, snapshots and
  // cache entries are read on a worker and applied here. Other files are ignored.
  void openPath(const QString& path);
  void addToCache();
  void extractImage();  // panel, then extractImageToPath
  bool extractImageToPath(const QString& path);

  // Open panel filter: folders, snapshots and cache entries.
  static bool panelShouldShow(const QString& path);

 private:
  void applyDocument(const QString& path, const QVariantMap& document, bool fullOpen);
  void reportFailedWrite(const QString& path, const QString& why);

  BrowserHost& host_;
  ImageCache& cache_;
  DesktopHooks hooks_;
};

}  // namespace fw

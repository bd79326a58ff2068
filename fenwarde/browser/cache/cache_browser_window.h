#pragma once
// The cache browser: the cache folder and its entries as monospaced text whose folder and
// entry names are links. The folder link reveals the folder; an entry link opens the entry
// (TavrelLinkClickedNotification, {"Path"}), or with Option reveals it. Kept current by
// TavrelCacheFolderChangedNotification.
#include <QMainWindow>

#include "fenwarde/browser/cache/image_cache.h"
#include "fenwarde/browser/core/notifications.h"
#include "fenwarde/browser/desktop/desktop_hooks.h"
#include "fenwarde/kit/notification_center.h"

class QTextBrowser;

namespace fw {

class CacheBrowserWindow : public QMainWindow {
 public:
  CacheBrowserWindow(ImageCache& cache, DesktopHooks hooks, QWidget* parent = nullptr);

  QTextBrowser* textView() const { return text_; }
  // Rebuilds the text from the cache's index.
  void cacheFolderDisplayContents();
  // A click on a link of the text (Option read from the event under way).
  void linkClicked(const QString& link, bool option);
  // Chooses a new cache folder with a folder panel, then scans it on a worker.
  void cacheFolderChoose();
  void cacheFolderReveal();
  // Sets the folder and rescans (the panel's answer).
  void setCacheFolder(const QString& folder);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  ImageCache& cache_;
  DesktopHooks hooks_;
  QTextBrowser* text_;
  Subscription folderChanged_;
};

}  // namespace fw

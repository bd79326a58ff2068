/*
 * Fills each empty member of a DesktopHooks copy with its default and returns that copy; hooks
 * that are already set stay as they are.
 */
#include "fenwarde/browser/desktop/desktop_hooks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace fw {

DesktopHooks DesktopHooks::withDefaults(DesktopHooks hooks) {
  if (!hooks.revealPath)
    hooks.revealPath = [](const QString& path) {
      const QFileInfo info(path);
      // For a file it opens the containing folder; for a folder it opens the folder itself.
      QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
    };
  if (!hooks.playSound) hooks.playSound = [](const QString&) { QApplication::beep(); };
  if (!hooks.informUser) hooks.informUser = [](const QString&) {};
  return hooks;
}

}  // namespace fw

#pragma once
// What the browser's windows ask of the desktop, behind hooks the main window sets and tests
// replace: showing a file in the file manager, named sounds and the status line.
#include <QString>
#include <functional>

namespace fw {

struct DesktopHooks {
  // Shows the file or folder in the desktop's file manager; default: opens its folder.
  std::function<void(const QString& path)> revealPath;
  // Plays the named sound ("drop", "notImageData"); default: the system beep.
  std::function<void(const QString& name)> playSound;
  // Shows a message in the main window's status line; default: nothing.
  std::function<void(const QString& message)> informUser;

  // Hooks left empty take their defaults.
  static DesktopHooks withDefaults(DesktopHooks hooks);
};

}  // namespace fw

#pragma once
// Window snapping and height changes applied to Qt top-level widgets. Qt's y-down screen geometry
// becomes the y-up form of window_snapping.h by y' = H0 - (y + h), H0 the primary screen's height;
// frames include the window decorations.
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

namespace fw {

// The kit's floating panel; only windows of exactly this class attract with panels-only.
class Panel : public QWidget {
 public:
  explicit Panel(QWidget* parent = nullptr) : QWidget(parent, Qt::Tool) {}
};

// Keeps the application's top-level windows in the order they are first shown (the order the
// other windows are tried in). Call once the application exists; snapping calls it too.
void trackWindowOrder();

// Moves the window by the snapping rules against `screen`'s visible frame and the other visible
// windows, unless Option is held. A window on no screen snaps to no screen edge. The move a snap
// makes does not snap again.
void snapToScreen(QWidget* window, QScreen* screen, float tolerance, bool panelsOnly);
// The same on the window's own screen, panels only.
void snapToScreenWithTolerance(QWidget* window, float tolerance);

// Sets the frame's height, keeping its top edge; animated over 0.2 s, ending exactly there.
void changeWindowDepth(QWidget* window, int height, bool animate);
void changeWindowDepth(QWidget* window, int height);
void increaseWindowDepthBy(QWidget* window, int delta);

// The height the window's visible top tool bars take; 0 without one.
int toolbarHeight(const QMainWindow* window);

}  // namespace fw

/*
 * Applies the pure snapping rules to Qt windows: an application-wide event filter records
 * top-level windows in the order first shown, and snapToScreen converts those and the moving frame
 * to y-up rectangles, calls snapFrame and moves the window to the converted result. Height changes
 * derive the client geometry from a frame height, set directly or through a property animation.
 */
#include "fenwarde/kit/widgets/window_frames.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QToolBar>
#include <climits>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "fenwarde/kit/window_snapping.h"

namespace fw {
namespace {

class WindowOrder : public QObject {
 public:
  std::vector<QPointer<QWidget>> windows;

  // Drops destroyed windows first, then appends w only when it is not listed, so the list keeps
  // first-show order without duplicates.
  void note(QWidget* w) {
    std::erase_if(windows, [](const QPointer<QWidget>& p) { return p.isNull(); });
    for (const auto& p : windows)
      if (p == w) return;
    windows.emplace_back(w);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow()) note(w);
    }
    return false;
  }
};

WindowOrder* Order() {
  static QPointer<WindowOrder> order;
  // Created on first use and parented to the application; once that application is gone the
  // QPointer clears and a later one gets a fresh tracker. Already visible windows are seeded in
  // topLevelWidgets order.
  if (!order && QCoreApplication::instance()) {
    order = new WindowOrder;
    order->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(order);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) order->note(w);
  }
  return order;
}

double PrimaryHeight() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->geometry().height() : 0;
}

FrameRect YUp(const QRect& r, double h0) {
  // With h0 = 1080, a rect at y 100 of height 200 gives y' = 1080 - 300 = 780.
  return {float(r.x()), float(h0 - (r.y() + r.height())), float(r.width()), float(r.height())};
}

WindowKind KindOf(QWidget* w) {
  // typeid of the dereferenced widget is its dynamic type, so only exactly Panel matches here.
  if (typeid(*w) == typeid(Panel)) return WindowKind::Panel;
  return dynamic_cast<Panel*>(w) ? WindowKind::PanelSubclass : WindowKind::Document;
}

const char* kSnappedTo = "fwSnappedTo";

}  // namespace

void trackWindowOrder() { Order(); }

void snapToScreen(QWidget* window, QScreen* screen, float tolerance, bool panelsOnly) {
  const QRect current = window->frameGeometry();
  // The property holds the frame this function last moved to; a frame equal to it is not snapped
  // again.
  if (window->property(kSnappedTo).toRect() == current) return;  // our own move coming back
  const double h0 = PrimaryHeight();
  const FrameRect visible = screen ? YUp(screen->availableGeometry(), h0) : FrameRect{};
  std::vector<OtherWindow> others;
  if (WindowOrder* order = Order())
    for (const auto& other : order->windows)
      if (other && other != window)
        others.push_back({KindOf(other), other->isVisible(), YUp(other->frameGeometry(), h0)});
  const bool option = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
  const SnapResult r = snapFrame(visible, YUp(current, h0), others, tolerance, panelsOnly, option);
  // Converted back by the same formula and rounded to whole pixels.
  const QPoint target(int(std::lround(r.frame.x)), int(std::lround(h0 - (r.frame.y + r.frame.h))));
  // Set before the move, so a call triggered by this move already sees it.
  window->setProperty(kSnappedTo, QRect(target, current.size()));
  window->move(target);
  window->update();
}

void snapToScreenWithTolerance(QWidget* window, float tolerance) {
  snapToScreen(window, window->screen(), tolerance, true);
}

void changeWindowDepth(QWidget* window, int height, bool animate) {
  // E.g. frame 500 and client 478 give 22; a height of 600 then asks for a client height of 578.
  const int decoration = window->frameGeometry().height() - window->geometry().height();
  QRect end = window->geometry();
  end.setHeight(std::max(0, height - decoration));
  if (animate) {
    auto* animation = new QPropertyAnimation(window, "geometry", window);
    animation->setDuration(200);
    animation->setEndValue(end);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  } else {
    window->setGeometry(end);
  }
  window->update();
}

void changeWindowDepth(QWidget* window, int height) { changeWindowDepth(window, height, true); }

void increaseWindowDepthBy(QWidget* window, int delta) {
  changeWindowDepth(window, window->frameGeometry().height() + delta, true);
}

int toolbarHeight(const QMainWindow* window) {
  int top = INT_MAX, bottom = INT_MIN;
  for (QToolBar* bar : window->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
    if (bar->isVisible() && window->toolBarArea(bar) == Qt::TopToolBarArea) {
      top = std::min(top, bar->geometry().top());
      bottom = std::max(bottom, bar->geometry().bottom() + 1);
    }
  // Spans from the highest top to the lowest bottom, gaps between bars included; QRect's bottom is
  // inclusive, hence + 1. With no bar top stays above bottom, giving 0.
  return bottom > top ? bottom - top : 0;
}

}  // namespace fw

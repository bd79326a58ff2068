#pragma once
// Application-wide helpers: the modifier keys of the event being handled, print settings,
// the marquee's resize cursors, the stepper's rounding.
#include <QCursor>
#include <QFont>
#include <QPageLayout>
#include <QSizeF>

namespace fw {

// Whether Option (Alt) or Shift was held in the input event being dispatched now; false
// outside any event. Installs its event filter on the application at first use.
bool optionKey();
bool shiftKey();
// Installs the filter that records the modifiers; call once the application exists.
void installModifierTracker();

// The print settings of the image view: margins [pt], pagination, orientation.
struct PrintInfo {
  enum class Pagination { Auto = 0, Fit = 1, Clip = 2 };
  QPageLayout layout{QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(), QPageLayout::Point};
  Pagination horizontalPagination = Pagination::Auto;
  Pagination verticalPagination = Pagination::Auto;

  void setMargin(double m) { layout.setMargins(QMarginsF(m, m, m, m)); }
  void setPagination(Pagination mode) { horizontalPagination = verticalPagination = mode; }
  void setOrientationForSize(QSizeF size) {
    layout.setOrientation(size.width() > size.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
  }
};

// The marquee's diagonal resize cursors (our own 16 x 16 artwork).
QCursor resizeTopRightCursor();
QCursor resizeTopLeftCursor();
QCursor resizeBottomRightCursor();
QCursor resizeBottomLeftCursor();

// The font named like "Verdana Bold Italic": the family when installed, else the system's font,
// with the traits and size kept.
QFont preferredFont(const QString& name, double pointSize);

// A stepper's value rounded to whole increments in single precision (half away from zero);
// an increment of 0 leaves the value.
float roundToIncrement(float value, float increment);

}  // namespace fw

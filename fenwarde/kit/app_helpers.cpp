/*
 * Keyboard modifiers are read through a lazily installed application event filter that records the
 * modifiers of the input event being dispatched on the UI thread, and optionKey and shiftKey read
 * that record. The file also draws double-headed diagonal resize cursors, builds fonts from names
 * with " Bold" or " Italic" suffixes, and rounds values to an increment. The filter is created on
 * the first call after a QCoreApplication exists. Until then, and on any other thread, no
 * modifiers are reported.
 */
#include "fenwarde/kit/app_helpers.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputEvent>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <cmath>
#include <optional>

namespace fw {
namespace {

// Records the modifiers of the input event being dispatched on the UI thread: the application
// filter takes the event, delivers it through notify() itself (the nested pass skips it) and
// restores the previous record afterwards, so an action started by a click sees that click's
// modifiers, and code outside any event sees none.
class ModifierTracker : public QObject {
 public:
  // Only input events are taken, and only on their first pass. When notify() below delivers the
  // same event, it reaches this filter again and passes straight through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* input = dynamic_cast<QInputEvent*>(event);
    if (!input || input == delivering_) return false;
    // The outer record is saved so that an input event delivered during another one does not
    // overwrite the record the outer handler still relies on.
    const QInputEvent* outer = delivering_;
    const std::optional<Qt::KeyboardModifiers> saved = current_;
    delivering_ = input;
    current_ = input->modifiers();
    QCoreApplication::instance()->notify(watched, event);
    delivering_ = outer;
    current_ = saved;
    // True tells Qt the event was handled, because it has already been delivered above.
    return true;
  }
  // Empty outside any input event, so modifiers read there come out as none.
  std::optional<Qt::KeyboardModifiers> current_;

 private:
  const QInputEvent* delivering_ = nullptr;
};

// Created only once an application exists. A call before that returns nullptr and tries again next
// time. The application owns the filter as its child.
ModifierTracker* tracker() {
  static ModifierTracker* instance = nullptr;
  if (!instance && QCoreApplication::instance()) {
    instance = new ModifierTracker;
    instance->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(instance);
  }
  return instance;
}

QCursor diagonalCursor(bool rising, int hotX, int hotY) {
  // A double-headed diagonal arrow, black with a white rim.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // "rising" runs from bottom left to top right, otherwise from top left to bottom right.
  const QPointF a = rising ? QPointF(2.5, 13.5) : QPointF(2.5, 2.5);
  const QPointF b = rising ? QPointF(13.5, 2.5) : QPointF(13.5, 13.5);
  auto head = [](QPointF tip, QPointF toward) {
    // d is the unit vector from the tip along the shaft and n is its normal, so each head is a
    // triangle 5 pixels long and 5 pixels wide.
    const QPointF d = (toward - tip) / std::hypot(toward.x() - tip.x(), toward.y() - tip.y());
    const QPointF n(-d.y(), d.x());
    return QPolygonF({tip, tip + d * 5 + n * 2.5, tip + d * 5 - n * 2.5});
  };
  for (int pass = 0; pass < 2; ++pass) {
    const QColor colour = pass == 0 ? Qt::white : Qt::black;
    p.setPen(QPen(colour, pass == 0 ? 3.5 : 1.5));
    p.setBrush(colour);
    p.drawLine(a, b);
    p.drawPolygon(head(a, b));
    p.drawPolygon(head(b, a));
  }
  p.end();
  return QCursor(pixmap, hotX, hotY);
}

}  // namespace

void installModifierTracker() { tracker(); }

static Qt::KeyboardModifiers currentModifiers() {
  ModifierTracker* t = tracker();
  // current_ is written only on the UI thread, so any other thread reads no modifiers.
  if (!t || QCoreApplication::instance()->thread() != QThread::currentThread()) return {};
  return t->current_.value_or(Qt::KeyboardModifiers());
}

bool optionKey() { return currentModifiers().testFlag(Qt::AltModifier); }
bool shiftKey() { return currentModifiers().testFlag(Qt::ShiftModifier); }

// Each hotspot sits near the corner its name gives. For example, top right is (12, 2) on the 16 ×
// 16 image.
QCursor resizeTopRightCursor() { return diagonalCursor(true, 12, 2); }
QCursor resizeTopLeftCursor() { return diagonalCursor(false, 2, 2); }
QCursor resizeBottomRightCursor() { return diagonalCursor(false, 12, 12); }
QCursor resizeBottomLeftCursor() { return diagonalCursor(true, 2, 12); }

QFont preferredFont(const QString& name, double pointSize) {
  QString family = name;
  bool bold = false, italic = false;
  // Suffixes are stripped in any order until none is left. "Foo Bold Italic" loses " Italic", then
  // " Bold", and becomes family "Foo", bold and italic.
  for (bool stripped = true; stripped;) {
    stripped = false;
    if (family.endsWith(" Bold")) bold = stripped = true, family.chop(5);
    if (family.endsWith(" Italic")) italic = stripped = true, family.chop(7);
  }
  // A family the font database does not list falls back to the application font, which still takes
  // the size and style below.
  QFont font = QFontDatabase::families().contains(family) ? QFont(family) : QGuiApplication::font();
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

float roundToIncrement(float value, float increment) {
  // A zero or non-finite increment returns the value unchanged. Otherwise, 7.3 with increment 0.5
  // gives round(14.6) × 0.5 = 7.5.
  if (increment == 0.0f || !std::isfinite(increment)) return value;
  return std::round(value / increment) * increment;
}

}  // namespace fw

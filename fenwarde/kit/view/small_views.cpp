/*
 * Implements the small views. The image button loads its picture lazily at the first paint. The
 * text view picks a cursor by link as the mouse moves. The flash view paints a blurred dark copy
 * of its text under the normal text.
 */
#include "fenwarde/kit/view/small_views.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

#include "fenwarde/kit/graphics_context.h"

namespace fw {

ActionPopUpButton::ActionPopUpButton(QWidget* parent) : QToolButton(parent) {
  setPopupMode(QToolButton::InstantPopup);
}

// x is fixed at 10, and y is centred less one, then truncated: height 24 and image height 16 give
// y 3.
QPoint ActionPopUpButton::imageOrigin() const { return QPoint(10, int((height() - image_.height()) / 2.0 - 1)); }

void ActionPopUpButton::paintEvent(QPaintEvent* event) {
  // Loading at the first paint lets a title set after construction name the resource.
  if (!loaded_) {
    loaded_ = true;
    const QString name = text();
    image_ = QImage(":/" + name);
    if (image_.isNull()) image_ = QImage(":/" + name + ".png");
    // The title becomes the accessible name before it is cleared, unless one is already set.
    if (!accessibleName().size()) setAccessibleName(name);  // the caption stays reachable
    setText(QString());
  }
  QToolButton::paintEvent(event);
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(imageOrigin(), image_);
}

TextView::TextView(QWidget* parent) : QTextEdit(parent) { viewport()->setMouseTracking(true); }

QCursor TextView::fingerCursor() {
  // Built once on first use, with its hotspot at the top left; without the resource it falls back
  // to the standard pointing hand.
  static const QCursor cursor = [] {
    const QPixmap finger(":/fingerCursor");
    return finger.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(finger, 0, 0);
  }();
  return cursor;
}

QCursor TextView::cursorForLink(const QString& link, int index) const {
  if (cursorForLinkDelegate)
    if (const std::optional<QCursor> cursor = cursorForLinkDelegate(link, index)) return *cursor;
  return fingerCursor();
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
  QTextEdit::mouseMoveEvent(event);
  const QPoint p = event->position().toPoint();
  const QString link = anchorAt(p);
  if (link.isEmpty()) {
    viewport()->setCursor(Qt::IBeamCursor);
    return;
  }
  // The link cursor gets the document position under the mouse as its index.
  viewport()->setCursor(cursorForLink(link, cursorForPosition(p).position()));
}

void FlashTextView::paintEvent(QPaintEvent* event) {
  // The text once more as a shadow: offset (1.5, -1.5) y up, blur 1, black at alpha 0.1.
  QImage shadow(viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  shadow.fill(Qt::transparent);
  {
    QPainter p(&shadow);
    // Subtracting the scroll values keeps the shadow aligned with the scrolled text.
    p.translate(1.5 - horizontalScrollBar()->value(), 1.5 - verticalScrollBar()->value());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    document()->documentLayout()->draw(&p, context);
  }
  blurAlpha(shadow, 0.5);
  {
    QPainter p(&shadow);
    // SourceIn keeps only where the blurred shadow has coverage, recolouring it black at alpha 26
    // of 255 (about 0.1), scaled by that coverage.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(shadow.rect(), QColor(0, 0, 0, 26));
  }
  // Drawn before the base class paints, so the text lies on top of its shadow.
  QPainter(viewport()).drawImage(0, 0, shadow);
  QTextEdit::paintEvent(event);
}

}  // namespace fw

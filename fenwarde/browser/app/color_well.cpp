/*
 * A push button that holds a Colour and shows it as a swatch. A click opens the Qt colour dialog
 * with the alpha channel, stores the picked colour through setColor and then calls onChanged.
 * paintEvent draws the swatch inside the button's frame, over a stippled backdrop.
 */
#include "fenwarde/browser/app/color_well.h"

#include <QColorDialog>
#include <QPainter>

namespace fw {

QColor toQColor(const Colour& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

Colour fromQColor(const QColor& c) { return {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }

ColorWell::ColorWell(const QString& accessibleName, QWidget* parent) : QPushButton(parent) {
  setAccessibleName(accessibleName);
  setToolTip(accessibleName);
  setFixedSize(40, 22);
  connect(this, &QPushButton::clicked, this, [this] {
    const QColor picked = QColorDialog::getColor(toQColor(colour_), this, this->accessibleName(),
                                                 QColorDialog::ShowAlphaChannel);
    // A cancelled dialog returns an invalid colour, so colour_ stays as it was and onChanged is
    // not called.
    if (!picked.isValid()) return;
    setColor(fromQColor(picked));
    if (onChanged) onChanged();
  });
}

void ColorWell::setColor(const Colour& colour) {
  colour_ = colour;
  update();
}

void ColorWell::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  QPainter p(this);
  const QRect inner = rect().adjusted(5, 5, -5, -5);
  // The white fill and the grey stipple show through a translucent colour, which makes its alpha
  // visible. The 5-pixel inset leaves the button's own frame uncovered.
  p.fillRect(inner, QBrush(Qt::white));
  p.fillRect(inner, QBrush(Qt::lightGray, Qt::Dense4Pattern));
  p.fillRect(inner, toQColor(colour_));
  p.setPen(Qt::darkGray);
  p.drawRect(inner.adjusted(0, 0, -1, -1));
}

}  // namespace fw

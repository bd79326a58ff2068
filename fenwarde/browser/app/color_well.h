#pragma once
// A colour well: a button showing its colour (alpha over a checkerboard); a click opens the
// colour dialog with opacity.
#include <QPushButton>

#include "fenwarde/kit/archive.h"

namespace fw {

class ColorWell : public QPushButton {
 public:
  explicit ColorWell(const QString& accessibleName, QWidget* parent = nullptr);
  const Colour& color() const { return colour_; }
  void setColor(const Colour& colour);
  std::function<void()> onChanged;  // after the user picked a colour

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Colour colour_;
};

QColor toQColor(const Colour& colour);
Colour fromQColor(const QColor& colour);

}  // namespace fw

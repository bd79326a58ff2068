#pragma once
// The viewer's drawing: an image of the window's inner size that the window paints, so trails
// survive repaints and printing.
#include <QColor>
#include <QImage>
#include <QSize>

#include "drubelle/plot.h"

namespace drubelle {

class ImageCanvas : public Canvas {
 public:
  explicit ImageCanvas(QColor background) : background_(background) {}
  // A new, cleared drawing of `pixels`.
  void Resize(QSize pixels);
  const QImage& image() const { return image_; }

  InnerSize Size() const override;
  void Clear() override;
  void Discs(const std::vector<StarMark>& marks, Rgb outline, Rgb fill) override;

 private:
  QColor background_;
  QImage image_;
};

}  // namespace drubelle

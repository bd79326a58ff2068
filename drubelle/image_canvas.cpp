#include "drubelle/image_canvas.h"

#include <QPainter>

namespace drubelle {

void ImageCanvas::Resize(QSize pixels) {
  image_ = QImage(pixels, QImage::Format_RGB32);
  Clear();
}

InnerSize ImageCanvas::Size() const {
  return {long(image_.width()) * kTwipsPerPixel, long(image_.height()) * kTwipsPerPixel};
}

void ImageCanvas::Clear() { image_.fill(background_); }

void ImageCanvas::Discs(const std::vector<StarMark>& marks, Rgb outline, Rgb fill) {
  if (image_.isNull()) return;
  QPainter painter(&image_);
  painter.setPen(QColor(outline.r, outline.g, outline.b));
  painter.setBrush(QColor(fill.r, fill.g, fill.b));
  for (const StarMark& mark : marks) {
    QPointF centre(double(mark.x) / kTwipsPerPixel, double(mark.y) / kTwipsPerPixel);
    if (mark.radius > 0) {
      double r = mark.radius / kTwipsPerPixel;
      painter.drawEllipse(centre, r, r);
    } else {
      painter.drawPoint(centre);  // stars of magnitude 7.5 and fainter still show
    }
  }
}

}  // namespace drubelle

#include "drubelle/image_canvas.h"

#include <algorithm>
#include <cmath>

namespace drubelle {

void ImageCanvas::Resize(QSize pixels) {
  image_ = QImage(pixels, QImage::Format_RGB32);
  Clear();
}

InnerSize ImageCanvas::Size() const {
  return {long(image_.width()) * kTwipsPerPixel, long(image_.height()) * kTwipsPerPixel};
}

void ImageCanvas::Clear() { image_.fill(background_); }

// Drawn pixel by pixel rather than through QPainter: most discs are a few pixels wide, and
// thousands of them a frame must stay well within a display frame.
void ImageCanvas::Discs(const std::vector<StarMark>& marks, Rgb outline, Rgb fill) {
  const QRgb edge = qRgb(outline.r, outline.g, outline.b);
  const QRgb inside = qRgb(fill.r, fill.g, fill.b);
  const int width = image_.width();
  const int height = image_.height();
  for (const StarMark& mark : marks) {
    double cx = double(mark.x) / kTwipsPerPixel;  // [pixel]
    double cy = double(mark.y) / kTwipsPerPixel;
    double r = mark.radius / kTwipsPerPixel;
    if (r <= 0) {  // stars of magnitude 7.5 and fainter still show as a dot
      int px = int(std::floor(cx));
      int py = int(std::floor(cy));
      if (px >= 0 && px < width && py >= 0 && py < height)
        reinterpret_cast<QRgb*>(image_.scanLine(py))[px] = edge;
      continue;
    }
    // A pixel belongs to the disc when its centre lies within r + 0.5 of the star's centre,
    // to the one-pixel outline when also at r - 0.5 or beyond.
    double outer = (r + 0.5) * (r + 0.5);
    double inner = r > 0.5 ? (r - 0.5) * (r - 0.5) : 0;
    int y0 = std::max(0, int(std::floor(cy - r - 0.5)));
    int y1 = std::min(height - 1, int(std::ceil(cy + r + 0.5)));
    int x0 = std::max(0, int(std::floor(cx - r - 0.5)));
    int x1 = std::min(width - 1, int(std::ceil(cx + r + 0.5)));
    for (int py = y0; py <= y1; ++py) {
      auto* row = reinterpret_cast<QRgb*>(image_.scanLine(py));
      double dy = py + 0.5 - cy;
      for (int px = x0; px <= x1; ++px) {
        double dx = px + 0.5 - cx;
        double d2 = dx * dx + dy * dy;
        if (d2 < outer) row[px] = d2 >= inner ? edge : inside;
      }
    }
  }
}

}  // namespace drubelle

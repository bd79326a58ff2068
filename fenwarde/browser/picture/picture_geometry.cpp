/*
 * Pure geometry and text helpers for the picture overlay: the placement transform, click offsets,
 * window depth and the info strings. No state is shared.
 */
#include "fenwarde/browser/picture/picture_geometry.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

namespace fw {

bool PicturePlacement::drawable() const { return std::isfinite(scale) && scale != 0; }

QTransform pictureTransform(const PicturePlacement& p, QSizeF viewFrame, double z, QSizeF picture) {
  // The offset turned back by the angle, so that rotating about the picture leaves it unturned.
  const double a = p.angle * M_PI / 180;
  // With angle 90 and offset (10, 0), this gives (px, py) = (0, -10). After the rotation below,
  // that lands 5 points to the right at z 0.5.
  const double px = p.dx * std::cos(-a) - p.dy * std::sin(-a);
  const double py = p.dx * std::sin(-a) + p.dy * std::cos(-a);
  QTransform t;
  t.translate(viewFrame.width() / 2, viewFrame.height() / 2);
  t.rotate(p.angle);
  t.scale(p.scale, p.scale);
  // The shift comes after the scale, so it is divided by the scale: z/scale·p, scaled by scale,
  // moves z·p points. It also moves the picture's centre to the origin.
  t.translate(z / p.scale * px - picture.width() * z / 2, z / p.scale * py - picture.height() * z / 2);
  return t;
}

QPointF offsetForClick(QPointF clicked, QSizeF survey) {
  return {clicked.x() - survey.width() / 2, clicked.y() - survey.height() / 2};
}

int pictureWindowDepth(double dropViewWidth, QSizeF picture, int heightDifference) {
  // A picture of zero width gives 0 here, so the depth falls back to 60.
  const int h = picture.width() > 0 ? int(dropViewWidth / picture.width() * picture.height()) : 0;
  return std::max(h, 60) + heightDifference;
}

QString pictureSizeText(qint64 bytes) {
  const double megabytes = double(bytes) / 1048576;
  // Exactly 1048576 bytes is not over 1 MB, so it reads "1024 KB".
  return megabytes > 1 ? QString::asprintf("%.1f MB", megabytes) : QString::asprintf("%.0f KB", double(bytes) / 1024);
}

QString pictureName(const QString& urlString) {
  const QString last = urlString.section('/', -1);
  return QUrl::fromPercentEncoding(last.toUtf8());
}

QString shortPictureName(const QString& name) {
  // Names of exactly 21 characters are kept whole.
  return name.size() > 21 ? name.left(10) + "..." + name.right(10) : name;
}

QString pictureInfoText(const QString& shownName, const QString& sizeText, QSizeF pixels, double scale) {
  // The pixel dimensions are truncated to integers; the scaled size keeps one decimal.
  return QString::asprintf("%s\rResource Size: %s\rDimensions: %d x %d pixels\r(%.1f x %.1f pixels @ scale)",
                           shownName.toUtf8().constData(), sizeText.toUtf8().constData(), int(pixels.width()),
                           int(pixels.height()), pixels.width() * scale, pixels.height() * scale);
}

}  // namespace fw

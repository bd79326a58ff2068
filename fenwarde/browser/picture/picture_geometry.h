#pragma once
// Where and how the user's picture is laid over the survey image, and the texts about it.
// Survey image pixels and view points are y-up; the picture's offsets are survey pixels from
// the survey image's centre, never rotated or scaled.
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTransform>

namespace fw {

struct PicturePlacement {
  double dx = 0, dy = 0;  // offset of the picture's centre [survey pixels]
  double scale = 1;       // picture pixels per survey pixel
  double angle = 0;       // [deg], counter-clockwise
  double opacity = 1;     // 0..1
  bool isIdentity() const { return dx == 0 && dy == 0 && angle == 0 && scale == 1; }
  // A scale of 0 or not a number draws nothing.
  bool drawable() const;
};

// The transform from the picture's drawing rectangle (0, 0, pw z, ph z) into the survey view
// [pt, y up] whose frame is `viewFrame`, at zoom factor z.
QTransform pictureTransform(const PicturePlacement& placement, QSizeF viewFrame, double zoom, QSizeF picturePixels);

// The offsets that put the picture's centre on the clicked survey pixel.
QPointF offsetForClick(QPointF clickedPixel, QSizeF surveyPixels);

// The picture window's depth for a picture shown `dropViewWidth` wide: the picture's height
// there (at least 60) plus the rest of the window.
int pictureWindowDepth(double dropViewWidth, QSizeF picturePixels, int heightDifference);

QString pictureSizeText(qint64 bytes);  // "1.5 MB", "1024 KB"
// The last path component of a URL text, percent escapes replaced.
QString pictureName(const QString& urlString);
// A name over 21 characters as its first 10, "..." and its last 10.
QString shortPictureName(const QString& name);
QString pictureInfoText(const QString& shownName, const QString& sizeText, QSizeF pixels, double scale);

}  // namespace fw

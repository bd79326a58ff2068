// The graphics context overlays draw into: shadows blurred like a Gaussian of sigma = blur / 2,
// offset in y-up units, saved and restored with the rest of the drawing state.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <utility>

#include "fenwarde/kit/graphics_context.h"

namespace fw {
namespace {

TEST(BlurAlpha, BlursAnEdgeLikeAGaussianOfThatSigma) {
  // An opaque half-plane's edge: the blurred profile is the normal distribution function.
  for (const double sigma : {2.0, 4.4, 11.0}) {
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 50; y < 150; ++y)
      for (int x = 100; x < 200; ++x) image.setPixel(x, y, qRgba(0, 0, 0, 255));
    blurAlpha(image, sigma);
    for (int x = 80; x < 120; ++x) {
      const double want = 255 * 0.5 * std::erfc(-(x + 0.5 - 100) / (sigma * std::sqrt(2.0)));
      EXPECT_NEAR(qAlpha(image.pixel(x, 100)), want, 10) << "sigma " << sigma << " x " << x;
    }
  }
}

TEST(GraphicsContext, ShadowFallsByItsYUpOffsetAndGoesWithRestore) {
  // 64 x 64 pixels, y up: a 10-point square at (20, 30) with a shadow 8 right and 8 down.
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setTransform(QTransform(1, 0, 0, -1, 0, 64));
    GraphicsContext gc(painter, false);
    ASSERT_EQ(GraphicsContext::current(), &gc);
    gc.saveGraphicsState();
    gc.setShadow(shadowWithOffset(QSizeF(8, -8), 2, Qt::black));
    gc.setColor(Qt::red);
    QPainterPath square;
    square.addRect(QRectF(20, 30, 10, 10));
    gc.fill(square);
    gc.restoreGraphicsState();
    EXPECT_FALSE(gc.shadow().has_value());
    EXPECT_EQ(gc.color(), QColor(Qt::black));
  }
  EXPECT_EQ(GraphicsContext::current(), nullptr);
  const auto grey = [&](int x, int yUp) { return qGray(image.pixel(x, 63 - yUp)); };
  EXPECT_EQ(image.pixel(25, 63 - 35), qRgb(255, 0, 0));  // the square itself
  EXPECT_LT(grey(36, 26), 120) << "shadow right of and below the square";
  EXPECT_EQ(grey(14, 44), 255) << "nothing above and left of it";
}

// The shadows of rings and filled tags on a grid, 40 points apart, blurred by `blur` points, in a
// 400 x 300 picture; `each` flushes after every shape, as if each had a mask of its own. The
// shapes are clear: a layer's shadows now lie under all its shapes, where a later shape's
// shadow used to fall on the earlier ones.
QImage shadowedRings(double zoom, double blur, bool each) {
  QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(90, 90, 90));
  QPainter painter(&image);
  painter.setTransform(QTransform(zoom, 0, 0, -zoom, 0, 300));
  GraphicsContext gc(painter, true);
  gc.setShadow(shadowWithOffset(QSizeF(2, -2), blur, Qt::black));
  gc.setColor(Qt::transparent);
  for (double x = 10; x < 400 / zoom; x += 40)
    for (double y = 10; y < 300 / zoom; y += 40) {
      QPainterPath ring;
      ring.addEllipse(QPointF(x, y), 6, 6);
      gc.stroke(ring, 1.5);
      if (each) gc.flush();
      QPainterPath tag;
      tag.addRect(QRectF(x + 8, y - 6, 12, 5));
      gc.fill(tag);
      if (each) gc.flush();
    }
  return image;
}

TEST(GraphicsContext, OneMaskForALayerLooksLikeAMaskPerShape) {
  // Shapes apart from one another: the layer's one mask must give what a mask per shape gave,
  // for a narrow blur and for wide ones drawn from a reduced plane.
  for (const auto& [zoom, blur] : {std::pair{1.0, 2.0}, std::pair{2.0, 8.0}, std::pair{4.0, 16.0}}) {
    const QImage batched = shadowedRings(zoom, blur, false), each = shadowedRings(zoom, blur, true);
    int worst = 0;
    double total = 0;
    for (int y = 0; y < batched.height(); ++y)
      for (int x = 0; x < batched.width(); ++x) {
        const QRgb a = batched.pixel(x, y), b = each.pixel(x, y);
        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        worst = std::max(worst, d);
        total += d;
      }
    EXPECT_LE(worst, 6) << "zoom " << zoom << " blur " << blur;
    // The painter's bilinear enlargement steps in fixed point from each mask's own corner: a few
    // levels apart here and there, under one level on average.
    EXPECT_LT(total / (batched.width() * batched.height()), 0.75) << "zoom " << zoom << " blur " << blur;
    EXPECT_LT(qGray(batched.pixel(int(12 * zoom), 299 - int(2 * zoom))), 86) << "a shadow darkens the grey";
  }
}

TEST(GraphicsContext, AShadowChangeEndsTheBatch) {
  // A red square, then a shadowed white one over half of it: the second shadow falls on the first
  // square, as it did when every shape drew its own shadow at once.
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setTransform(QTransform(1, 0, 0, -1, 0, 64));
    GraphicsContext gc(painter, true);
    QPainterPath first, second;
    first.addRect(QRectF(10, 10, 30, 30));
    second.addRect(QRectF(20, 30, 30, 30));
    gc.setShadow(shadowWithOffset(QSizeF(0, -6), 1, Qt::black));
    gc.setColor(Qt::red);
    gc.fill(first);
    gc.setShadow(shadowWithOffset(QSizeF(0, -6), 1, Qt::blue));
    gc.setColor(Qt::white);
    gc.fill(second);
  }
  const QRgb underSecond = image.pixel(35, 63 - 27);  // on the red square, in the blue shadow
  EXPECT_GT(qBlue(underSecond), qRed(underSecond));
}

TEST(GraphicsContext, RepeatedMarkersLookAsIfStrokedOneByOne) {
  // Markers (a ring with ticks) repeated across the picture, at whole and fractional places, in
  // opaque and translucent colours, under a scale and the y-up flip: what the context draws, reusing
  // its pictures of earlier markers, matches QPainter stroking each one.
  const auto draw = [](bool direct, double scale) {
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 40, 50));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(QTransform(scale, 0, 0, -scale, 0, 200));
    GraphicsContext gc(painter, true);
    for (int i = 0; i < 60; ++i) {
      const QPointF at(10 + (i % 10) * 14 + (i % 3) * 0.25, 10 + (i / 10) * 14 + (i % 4) * 0.5);
      QPainterPath marker;
      marker.addEllipse(at, 4, 4);
      marker.moveTo(at + QPointF(4, 0));
      marker.lineTo(at + QPointF(9, 0));
      const QColor colour = i % 2 ? QColor(255, 220, 40) : QColor(80, 200, 255, 120);
      const double width = i % 5 ? 1.5 : 3;
      if (direct) painter.strokePath(marker, QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
      else {
        gc.setColor(colour);
        gc.stroke(marker, width);
      }
    }
    return image;
  };
  for (const double scale : {1.0, 1.5}) {
    const QImage stamped = draw(false, scale), direct = draw(true, scale);
    int worst = 0;
    for (int y = 0; y < stamped.height(); ++y)
      for (int x = 0; x < stamped.width(); ++x) {
        const QRgb a = stamped.pixel(x, y), b = direct.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      }
    EXPECT_LE(worst, 2) << "scale " << scale;
  }
}

}  // namespace
}  // namespace fw

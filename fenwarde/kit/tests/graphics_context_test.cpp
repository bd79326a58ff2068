// The graphics context overlays draw into: shadows blurred like a Gaussian of sigma = blur / 2,
// offset in y-up units, saved and restored with the rest of the drawing state.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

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

}  // namespace
}  // namespace fw

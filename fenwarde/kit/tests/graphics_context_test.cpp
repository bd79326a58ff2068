// The graphics context overlays draw into: shadows blurred like a Gaussian of sigma = blur / 2,
// offset in y-up units, saved and restored with the rest of the drawing state.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "fenwarde/kit/graphics_context.h"
#include "fenwarde/kit/tests/picture_difference.h"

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

// Three box passes each way in doubles over the picture as if zeros went on round it, rounded once:
// widths d, d and d (odd) or d, d and d + 1 (even, the first two leaning left then right), d from
// sigma by the CSS-shadow rule.
std::vector<double> threeBoxPasses(const std::vector<double>& in, int w, int h, double sigma) {
  const int d = std::max(1, int(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5)));
  const std::pair<int, int> windows[3] = {d % 2 ? std::pair{d / 2, d / 2} : std::pair{d / 2, d / 2 - 1},
                                          d % 2 ? std::pair{d / 2, d / 2} : std::pair{d / 2 - 1, d / 2},
                                          std::pair{d / 2, d / 2}};
  const int m = 2 * d, pw = w + 2 * m, ph = h + 2 * m;  // room for what the passes spread
  std::vector<double> a(size_t(pw * ph), 0.0), b(a.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) a[size_t((y + m) * pw + x + m)] = in[size_t(y * w + x)];
  for (const bool rows : {true, false})
    for (const auto& [left, right] : windows) {
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
          double sum = 0;
          for (int i = -left; i <= right; ++i) {
            const int u = rows ? x + i : x, v = rows ? y : y + i;
            if (u >= 0 && u < pw && v >= 0 && v < ph) sum += a[size_t(v * pw + u)];
          }
          b[size_t(y * pw + x)] = sum / (left + right + 1);
        }
      a.swap(b);
    }
  std::vector<double> out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[size_t(y * w + x)] = a[size_t((y + m) * pw + x + m)];
  return out;
}

TEST(BlurAlpha, OnePassMatchesThreeBoxPasses) {
  // Sparse dots and short lines, some at the edges of the blur's 32-sample blocks and of the
  // picture, some far from all others: blocks with nothing near are passed over, and must be zero.
  QImage image(150, 90, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  uint32_t seed = 99;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int x = int(seed >> 8) % 150, y = int(seed >> 20) % 90, a = 1 + int(seed >> 4) % 255;
    image.setPixel(x, y, qRgba(0, 0, 0, a));
  }
  for (const int x : {0, 31, 32, 63, 64, 149}) image.setPixel(x, 45, qRgba(0, 0, 0, 255));
  for (int y = 0; y < 6; ++y) image.setPixel(96, y, qRgba(0, 0, 0, 200));
  std::vector<double> alpha(size_t(150 * 90));
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 150; ++x) alpha[size_t(y * 150 + x)] = qAlpha(image.pixel(x, y));
  for (const double sigma : {0.5, 1.1, 2.2, 2.9, 4.4, 11.0}) {
    QImage blurred = image;
    blurAlpha(blurred, sigma);
    const std::vector<double> want = threeBoxPasses(alpha, 150, 90, sigma);
    int worst = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 150; ++x)
        worst = std::max(worst, std::abs(qAlpha(blurred.pixel(x, y)) - int(std::lround(want[size_t(y * 150 + x)]))));
    EXPECT_LE(worst, 1) << "sigma " << sigma;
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

TEST(GraphicsContext, AShadowIsTheShapesCoverageBlurred) {
  // Small rings and tags (kept as pictures, one tag twice), an arc of a ring larger than any
  // picture kept (drawn directly) and shapes half outside, under a half-transparent shadow; the
  // shapes are clear. The shadow must be each shape's coverage, painted by QPainter, offset and
  // blurred by three box passes, laid over the others' as coverage over coverage.
  constexpr int kW = 500, kH = 400;
  const auto shapes = [](const std::function<void(const QPainterPath&, bool)>& draw) {
    for (int i = 0; i < 30; ++i) {
      const QPointF at(-4 + 17.3 * i, 12 + 13.1 * i);
      QPainterPath ring, tag;
      ring.addEllipse(at, 6, 6);
      tag.addRect(QRectF(at.x() + 8, at.y() - 6, 12, 5));
      draw(ring, false);
      draw(tag, true);
      if (i == 5) draw(tag, true);
    }
    QPainterPath large;
    large.addEllipse(QPointF(kW / 2.0, -1000), 1200, 1200);
    draw(large, false);
  };
  const QColor grey(90, 90, 90);
  QImage image(kW, kH, QImage::Format_ARGB32_Premultiplied);
  image.fill(grey);
  {
    QPainter painter(&image);
    painter.setTransform(QTransform(1, 0, 0, -1, 0, kH));
    GraphicsContext gc(painter, true);
    gc.setShadow(shadowWithOffset(QSizeF(3, -3), 2.2, QColor(0, 0, 0, 128)));
    gc.setColor(Qt::transparent);
    shapes([&](const QPainterPath& path, bool filled) { filled ? gc.fill(path) : gc.stroke(path, 1.5); });
  }
  // The coverage beyond the picture too: shadows of what lies outside reach in.
  constexpr int kM = 10, kCW = kW + 2 * kM, kCH = kH + 2 * kM;
  std::vector<double> shade(size_t(kCW) * kCH, 0.0);  // [0, 1]
  shapes([&](const QPainterPath& path, bool filled) {
    QImage coverage(kCW, kCH, QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
      QPainter painter(&coverage);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setTransform(QTransform(1, 0, 0, -1, kM + 3, kM + kH + 3));
      filled ? painter.fillPath(path, Qt::black)
             : painter.strokePath(path, QPen(Qt::black, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    }
    std::vector<double> alpha(size_t(kCW) * kCH);
    for (int y = 0; y < kCH; ++y)
      for (int x = 0; x < kCW; ++x) alpha[size_t(y) * kCW + x] = qAlpha(coverage.pixel(x, y));
    const std::vector<double> blurred = threeBoxPasses(alpha, kCW, kCH, 1.1);
    for (size_t i = 0; i < shade.size(); ++i) shade[i] += (1 - shade[i]) * blurred[i] / 255;
  });
  int worst = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double alpha = shade[size_t(y + kM) * kCW + x + kM] * 128.0 / 255;
      worst = std::max(worst, std::abs(qGray(image.pixel(x, y)) - int(std::lround(90 * (1 - alpha)))));
    }
  EXPECT_LE(worst, 2);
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

// Text needs the font database, which needs an application.
QGuiApplication& guiApp() {
  static int argc = 1;
  static char name[] = "graphics_context_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication* instance = new QGuiApplication(argc, argv);  // never torn down
  return *instance;
}

TEST(GraphicsContext, LabelsLookAsQPainterDrawsThem) {
  guiApp();
  // Labels at fractional places, drawn twice (the second time from what the first kept), with a
  // tab and right-to-left text among them, under the y-up flip: the same pixels as drawText. Glyphs
  // of 64 pixels and more, which the painter fills as outlines, come from a picture of the label
  // laid over what lies below: its blending may round a level apart.
  const QString labels[] = {"S1", "NGC 4486", QString::fromUtf8("M 87  9.6 \u00c5"), "a\tb",
                            QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd 12")};
  const struct {
    double points;
    int tolerance;
  } sizes[] = {{10, 0}, {52, 1}};
  for (const auto& size : sizes) {
    QFont font(QStringLiteral("Verdana"));
    font.setPointSizeF(size.points);
    const double scale = size.points / 10;
    const auto draw = [&](bool direct) {
      QImage image(int(300 * scale), int(200 * scale), QImage::Format_RGB32);
      image.fill(QColor(20, 30, 40));
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setTransform(QTransform(1, 0, 0, -1, 0, image.height()));
      GraphicsContext gc(painter, true);
      for (int i = 0; i < 40; ++i) {
        const QPointF origin = QPointF(5 + (i % 4) * 70 + i * 0.37, 10 + (i / 4) * 18 + i * 0.21) * scale;
        const QString& text = labels[i % 5];
        const QColor colour = i % 3 == 2 ? QColor(255, 230, 40, 90) : QColor(255, 230, 40);
        if (!direct) {
          gc.setColor(colour);
          gc.drawText(text, origin, font);
          continue;
        }
        QPainter& p = gc.painter();
        p.save();
        p.setTransform(QTransform(1, 0, 0, -1, origin.x(), origin.y()) * p.worldTransform());
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QPointF(0, 0), text);
        p.restore();
      }
      return image;
    };
    const QImage direct = draw(true);
    for (int pass = 0; pass < 2; ++pass)
      EXPECT_LE(largestDifference(draw(false), direct), size.tolerance) << size.points << " pt, pass " << pass;
  }
}

}  // namespace
}  // namespace fw

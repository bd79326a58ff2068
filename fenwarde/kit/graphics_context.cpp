#include "fenwarde/kit/graphics_context.h"

#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace fw {
namespace {

thread_local GraphicsContext* gCurrent = nullptr;

// Box widths whose three passes make a Gaussian of `sigma` (the usual CSS-shadow rule).
int boxWidth(double sigma) { return std::max(1, int(std::floor(sigma * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5))); }

// One box pass along each row of a w x h alpha plane: window [x - left, x + right], zero outside.
// Dividing by the window's width as a 16-bit fixed-point product (sums stay below 2^16 x 255).
struct Divide {
  explicit Divide(int width) : reciprocal((65536u + unsigned(width) / 2) / unsigned(width)) {}
  uint8_t operator()(int sum) const { return uint8_t(std::min(255u, (unsigned(sum) * reciprocal + 32768u) >> 16)); }
  unsigned reciprocal;
};

void boxRows(uint8_t* plane, int w, int h, int left, int right, std::vector<uint8_t>& scratch) {
  const Divide divide(left + right + 1);
  scratch.resize(size_t(w));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = plane + size_t(y) * size_t(w);
    std::copy(row, row + w, scratch.begin());
    int sum = 0;
    for (int i = 0; i <= std::min(right, w - 1); ++i) sum += scratch[size_t(i)];
    for (int x = 0; x < w; ++x) {
      row[x] = divide(sum);
      if (x + right + 1 < w) sum += scratch[size_t(x + right + 1)];
      if (x - left >= 0) sum -= scratch[size_t(x - left)];
    }
  }
}

// The same down the columns, a row at a time so every step runs over contiguous memory.
void boxColumns(uint8_t* plane, int w, int h, int left, int right, std::vector<uint8_t>& copy,
                std::vector<int>& sums) {
  const Divide divide(left + right + 1);
  copy.assign(plane, plane + size_t(w) * size_t(h));
  sums.assign(size_t(w), 0);
  const auto row = [&](int y) { return copy.data() + size_t(y) * size_t(w); };
  for (int y = 0; y <= std::min(right, h - 1); ++y)
    for (int x = 0; x < w; ++x) sums[size_t(x)] += row(y)[x];
  for (int y = 0; y < h; ++y) {
    uint8_t* out = plane + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) out[x] = divide(sums[size_t(x)]);
    if (y + right + 1 < h)
      for (int x = 0; x < w; ++x) sums[size_t(x)] += row(y + right + 1)[x];
    if (y - left >= 0)
      for (int x = 0; x < w; ++x) sums[size_t(x)] -= row(y - left)[x];
  }
}

}  // namespace

static void blurAlphaPlane(uint8_t* plane, int w, int h, double sigma) {
  if (!(sigma > 0.0) || w <= 0 || h <= 0) return;
  const int d = boxWidth(sigma);
  // Odd widths: three centred passes. Even widths: two passes leaning left then right, then one
  // centred pass a pixel wider, so the whole stays centred.
  struct Window {
    int left, right;
  };
  const bool odd = d % 2 != 0;
  const Window windows[3] = {odd ? Window{d / 2, d / 2} : Window{d / 2, d / 2 - 1},
                             odd ? Window{d / 2, d / 2} : Window{d / 2 - 1, d / 2},
                             Window{d / 2, d / 2}};
  thread_local std::vector<uint8_t> scratch;  // kept: a fresh large block faults in every page
  thread_local std::vector<int> sums;
  for (const Window& win : windows) boxRows(plane, w, h, win.left, win.right, scratch);
  for (const Window& win : windows) boxColumns(plane, w, h, win.left, win.right, scratch, sums);
}

void blurAlpha(QImage& image, double sigma) {
  if (image.isNull()) return;
  const int w = image.width(), h = image.height();
  std::vector<uint8_t> plane(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) plane[size_t(y) * size_t(w) + size_t(x)] = uint8_t(qAlpha(px[x]));
  }
  blurAlphaPlane(plane.data(), w, h, sigma);
  for (int y = 0; y < h; ++y) {
    auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int a = plane[size_t(y) * size_t(w) + size_t(x)], old = qAlpha(px[x]);
      px[x] = old ? qRgba(qRed(px[x]) * a / old, qGreen(px[x]) * a / old, qBlue(px[x]) * a / old, a) : qRgba(0, 0, 0, a);
    }
  }
}

GraphicsContext::GraphicsContext(QPainter& painter, bool drawingToScreen)
    : painter_(painter), toScreen_(drawingToScreen), outer_(gCurrent) {
  const QRectF device = painter.hasClipping()
                            ? painter.worldTransform().mapRect(painter.clipBoundingRect())
                            : QRectF(painter.viewport());
  dirty_ = painter.worldTransform().inverted().mapRect(device);
  painter_.setRenderHint(QPainter::Antialiasing);
  setImageInterpolation(state_.interpolation);
  gCurrent = this;
}

GraphicsContext::~GraphicsContext() { gCurrent = outer_; }

GraphicsContext* GraphicsContext::current() { return gCurrent; }

void GraphicsContext::saveGraphicsState() { saved_.push_back(state_); }

void GraphicsContext::restoreGraphicsState() {
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
  setImageInterpolation(state_.interpolation);
}

void GraphicsContext::setImageInterpolation(Interpolation mode) {
  state_.interpolation = mode;
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, mode == Interpolation::High);
}

template <class Paint>
void GraphicsContext::drawWithShadow(const QRectF& deviceBounds, Paint shape) {
  const QTransform t = painter_.worldTransform();
  const QRectF deviceDirty = t.mapRect(dirty_);
  if (state_.shadow && state_.shadow->color.alpha() > 0) {
    const Shadow& s = *state_.shadow;
    const double scale = std::sqrt(std::abs(t.determinant()));
    const double sigma = std::max(0.0, s.blurRadius) / 2.0 * scale;
    const QPointF offset = t.map(QPointF(s.offset.width(), s.offset.height())) - t.map(QPointF(0, 0));
    const int pad = int(std::ceil(3.0 * sigma)) + 1;
    // Only where the shadow reaches the dirty area, with room for the blur to draw from.
    const QRect reach = deviceBounds.translated(offset).toAlignedRect().adjusted(-pad, -pad, pad, pad);
    const QRect region = reach & deviceDirty.toAlignedRect().adjusted(-pad, -pad, pad, pad);
    if (!region.isEmpty()) {
      // The shape's coverage as an 8-bit plane, blurred, then coloured through a table. A wide
      // blur runs on a plane reduced k times (sigma / k stays 1.5 pixels or more) and is
      // enlarged smoothly: a Gaussian that wide has nothing finer to lose.
      int k = 1;
      while (k < 16 && sigma / (2 * k) >= 1.5) k *= 2;
      const QSize size((region.width() + k - 1) / k, (region.height() + k - 1) / k);
      const int w = size.width(), h = size.height();
      // Buffers kept between shapes: fresh large blocks would fault in every page each time.
      thread_local std::vector<uint8_t> plane;
      thread_local std::vector<QRgb> pixels;
      plane.assign(size_t(w) * size_t(h), 0);
      {
        QImage coverage(plane.data(), w, h, w, QImage::Format_Alpha8);
        QPainter mp(&coverage);
        mp.setRenderHints(painter_.renderHints());
        mp.setTransform(t * QTransform::fromTranslate(offset.x() - region.x(), offset.y() - region.y()) *
                        QTransform::fromScale(1.0 / k, 1.0 / k));
        shape(mp, QColor(0, 0, 0));
      }
      blurAlphaPlane(plane.data(), w, h, sigma / k);
      QRgb colours[256];
      const QColor c = s.color;
      for (int a = 0; a < 256; ++a) {
        const int alpha = a * c.alpha() / 255;
        colours[a] = qRgba(c.red() * alpha / 255, c.green() * alpha / 255, c.blue() * alpha / 255, alpha);
      }
      pixels.resize(plane.size());
      for (size_t i = 0; i < plane.size(); ++i) pixels[i] = colours[plane[i]];
      const QImage mask(reinterpret_cast<const uchar*>(pixels.data()), w, h, w * 4, QImage::Format_ARGB32_Premultiplied);
      painter_.save();
      painter_.resetTransform();
      painter_.setRenderHint(QPainter::SmoothPixmapTransform, k > 1);
      painter_.drawImage(QRectF(region.topLeft(), QSizeF(size * k)), mask);
      painter_.restore();
    }
  }
  if (deviceBounds.intersects(deviceDirty)) shape(painter_, state_.colour);
}

void GraphicsContext::stroke(const QPainterPath& path, double width) {
  const double grow = std::max(width, 1.0) * 2.0;  // miter joins reach past half the width
  const QRectF bounds = painter_.worldTransform().mapRect(path.controlPointRect().adjusted(-grow, -grow, grow, grow));
  drawWithShadow(bounds, [&](QPainter& p, const QColor& colour) {
    p.strokePath(path, QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  });
}

void GraphicsContext::fill(const QPainterPath& path) {
  const QRectF bounds = painter_.worldTransform().mapRect(path.controlPointRect());
  drawWithShadow(bounds, [&](QPainter& p, const QColor& colour) { p.fillPath(path, colour); });
}

void GraphicsContext::drawText(const QString& text, QPointF origin, const QFont& font) {
  // The glyphs stand upright: y is flipped back about the baseline origin.
  const QTransform upright = QTransform(1, 0, 0, -1, origin.x(), origin.y()) * painter_.worldTransform();
  const QRectF glyphs = QFontMetricsF(font).boundingRect(text);
  drawWithShadow(upright.mapRect(glyphs), [&](QPainter& p, const QColor& colour) {
    const QTransform saved = p.worldTransform();
    p.setTransform(QTransform(1, 0, 0, -1, origin.x(), origin.y()) * saved);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QPointF(0, 0), text);
    p.setTransform(saved);
  });
}

QPainterPath toPainterPath(const BezierPath& path) {
  QPainterPath out;
  out.setFillRule(path.windingRule == BezierPath::WindingRule::EvenOdd ? Qt::OddEvenFill : Qt::WindingFill);
  for (const auto& e : path.elements()) {
    const auto at = [&](int i) { return QPointF(e.points[i].x, e.points[i].y); };
    switch (e.kind) {
      case BezierPath::Kind::MoveTo: out.moveTo(at(0)); break;
      case BezierPath::Kind::LineTo: out.lineTo(at(0)); break;
      case BezierPath::Kind::CurveTo: out.cubicTo(at(0), at(1), at(2)); break;
      case BezierPath::Kind::ClosePath: out.closeSubpath(); break;
    }
  }
  return out;
}

void strokeWithColor(BezierPath& path, const QColor& colour, double width) {
  GraphicsContext* context = GraphicsContext::current();
  if (!context) return;
  context->setColor(colour);
  path.lineWidth = width;
  context->stroke(toPainterPath(path), width);
}

void fillStroke(const BezierPath& path) {
  GraphicsContext* context = GraphicsContext::current();
  if (!context) return;
  const QPainterPath p = toPainterPath(path);
  context->stroke(p, path.lineWidth);
  context->fill(p);
}

}  // namespace fw

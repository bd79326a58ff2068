#include "fenwarde/kit/graphics_context.h"

#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace fw {
namespace {

thread_local GraphicsContext* gCurrent = nullptr;

// Box widths whose three passes make a Gaussian of `sigma` (the usual CSS-shadow rule).
int boxWidth(double sigma) { return std::max(1, int(std::floor(sigma * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5))); }

// One box pass over `n` alpha values spaced `stride` bytes apart, window [i - left, i + right].
void boxPass(uint8_t* alpha, int n, int stride, int left, int right, std::vector<uint8_t>& scratch) {
  scratch.resize(size_t(n));
  for (int i = 0; i < n; ++i) scratch[size_t(i)] = alpha[i * stride];
  const int width = left + right + 1;
  int sum = 0;
  for (int i = -left; i <= right; ++i)
    if (i >= 0 && i < n) sum += scratch[size_t(i)];
  for (int i = 0; i < n; ++i) {
    alpha[i * stride] = uint8_t((sum + width / 2) / width);
    const int enter = i + right + 1, leave = i - left;
    if (enter < n) sum += scratch[size_t(enter)];
    if (leave >= 0) sum -= scratch[size_t(leave)];
  }
}

}  // namespace

void blurAlpha(QImage& image, double sigma) {
  if (!(sigma > 0.0) || image.isNull()) return;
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
  const int w = image.width(), h = image.height();
  const qsizetype bpl = image.bytesPerLine();
  uint8_t* bits = image.bits();
  const int a = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 3 : 0;  // alpha byte of ARGB32
  std::vector<uint8_t> scratch;
  for (const Window& win : windows) {
    for (int y = 0; y < h; ++y) boxPass(bits + y * bpl + a, w, 4, win.left, win.right, scratch);
    for (int x = 0; x < w; ++x) boxPass(bits + x * 4 + a, h, int(bpl), win.left, win.right, scratch);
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
      QImage mask(region.size(), QImage::Format_ARGB32_Premultiplied);
      mask.fill(Qt::transparent);
      {
        QPainter mp(&mask);
        mp.setRenderHints(painter_.renderHints());
        mp.setTransform(t * QTransform::fromTranslate(offset.x() - region.x(), offset.y() - region.y()));
        shape(mp, QColor(0, 0, 0));
      }
      blurAlpha(mask, sigma);
      const QColor c = s.color;
      const int cr = c.red(), cg = c.green(), cb = c.blue(), ca = c.alpha();
      for (int y = 0; y < mask.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < mask.width(); ++x) {
          const int alpha = qAlpha(px[x]) * ca / 255;
          px[x] = qRgba(cr * alpha / 255, cg * alpha / 255, cb * alpha / 255, alpha);
        }
      }
      painter_.save();
      painter_.resetTransform();
      painter_.drawImage(region.topLeft(), mask);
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

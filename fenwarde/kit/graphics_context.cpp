#include "fenwarde/kit/graphics_context.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace fw {
namespace {

thread_local GraphicsContext* gCurrent = nullptr;

// True when some byte of `word` is zero.
bool hasZeroByte(uint64_t word) { return ((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0; }

// Box widths whose three passes make a Gaussian of `sigma` (the usual CSS-shadow rule).
int boxWidth(double sigma) { return std::max(1, int(std::floor(sigma * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5))); }

// One box pass along a row of n samples: window [x - left, x + right], zero outside. Dividing by
// the window's width as a 16-bit fixed-point product (sums stay below 2^16 x 255).
struct Divide {
  explicit Divide(int width) : reciprocal((65536u + unsigned(width) / 2) / unsigned(width)) {}
  uint8_t operator()(int sum) const { return uint8_t(std::min(255u, (unsigned(sum) * reciprocal + 32768u) >> 16)); }
  unsigned reciprocal;
};

void boxRow(uint8_t* row, int n, int left, int right, std::vector<uint8_t>& scratch) {
  const Divide divide(left + right + 1);
  // The row with `left` zeros before it and `right` + 1 after, so the sliding loop needs no tests.
  scratch.assign(size_t(left + n + right + 1), 0);
  std::copy_n(row, n, scratch.begin() + left);
  const uint8_t* in = scratch.data() + left;
  int sum = 0;
  for (int i = 0; i <= right; ++i) sum += in[i];
  for (int x = 0; x < n; ++x) {
    row[x] = divide(sum);
    sum += in[x + right + 1] - in[x - left];
  }
}

// The same down the columns of `window` (zero outside it), in strips of 64 columns whose sums
// stay in a local array, so the compiler runs each step over whole vectors.
void boxColumns(uint8_t* plane, int stride, QRect window, int left, int right, std::vector<uint8_t>& copy) {
  constexpr int kStrip = 64;
  const float scale = 1.0f / float(left + right + 1);
  const int w = (window.width() + kStrip - 1) / kStrip * kStrip, h = window.height();
  // A copy padded to whole strips, with `left` zero rows above and `right` + 1 below.
  copy.assign(size_t(w) * size_t(left + h + right + 1), 0);
  for (int y = 0; y < h; ++y)
    std::copy_n(plane + size_t(window.top() + y) * size_t(stride) + window.left(), window.width(),
                copy.data() + size_t(left + y) * size_t(w));
  std::vector<char> holds(size_t(left + h + right + 1));
  for (int x0 = 0; x0 < window.width(); x0 += kStrip) {
    const auto row = [&](int y) { return copy.data() + size_t(left + y) * size_t(w) + size_t(x0); };
    // Rows of the strip that hold something; where the window holds none, the output is zero.
    for (int y = -left; y <= h + right; ++y) {
      uint64_t any = 0;
      for (int i = 0; i < kStrip; i += 8) {
        uint64_t word;
        std::memcpy(&word, row(y) + i, 8);
        any |= word;
      }
      holds[size_t(left + y)] = any != 0;
    }
    const auto held = [&](int y) { return holds[size_t(left + y)] != 0; };
    int sums[kStrip] = {};
    int live = 0;  // rows in the window that hold something
    for (int y = 0; y <= right; ++y) {
      if (!held(y)) continue;
      ++live;
      for (int i = 0; i < kStrip; ++i) sums[i] += row(y)[i];
    }
    uint8_t out[kStrip];
    const int n = std::min(kStrip, window.width() - x0);
    for (int y = 0; y < h; ++y) {
      if (live > 0) {
        for (int i = 0; i < kStrip; ++i) out[i] = uint8_t(std::min(255.0f, float(sums[i]) * scale + 0.5f));
        std::copy_n(out, n, plane + size_t(window.top() + y) * size_t(stride) + window.left() + x0);
      }
      if (held(y + right + 1)) {
        ++live;
        const uint8_t* in = row(y + right + 1);
        for (int i = 0; i < kStrip; ++i) sums[i] += in[i];
      }
      if (held(y - left)) {
        --live;
        const uint8_t* gone = row(y - left);
        for (int i = 0; i < kStrip; ++i) sums[i] -= gone[i];
      }
    }
  }
}

// The first index in [from, n) whose byte is (non-)zero, or n.
int findByte(const uint8_t* row, int from, int n, bool nonZero) {
  while (from < n && (row[from] != 0) != nonZero) {
    if ((from & 7) == 0 && from + 8 <= n) {  // eight bytes at a time while they all qualify to skip
      uint64_t word;
      std::memcpy(&word, row + from, 8);
      if (nonZero ? word == 0 : !hasZeroByte(word)) {
        from += 8;
        continue;
      }
    }
    ++from;
  }
  return from;
}

// Shapes on a raster are kept as small pictures and reused wherever the same shape, pen and colour
// fall at the same sub-pixel place on the device: stroking costs far more than a blit, overlays
// repeat one marker many times, and every paint repeats the last one's (and shadow masks its
// labels). The rasteriser works in fixed point, so a shape moved by whole pixels covers the same
// fractions.
class StampCache {
 public:
  struct Stamp {
    QImage image;
    QPoint offset;  // from the anchor's device pixel
  };
  static constexpr int kLargest = 192 * 192;  // [px]; bigger shapes are drawn directly
  // The stamp under `key`, painted by `paint` into `area` (relative to the anchor's pixel) when new.
  const Stamp& get(const QByteArray& key, QRect area, const QTransform& toArea,
                   const std::function<void(QPainter&)>& paint, QPainter::RenderHints hints) {
    auto found = stamps_.constFind(key);
    if (found != stamps_.constEnd()) return *found;
    if (bytes_ > kBudget) {
      stamps_.clear();
      bytes_ = 0;
    }
    Stamp stamp{QImage(area.size(), QImage::Format_ARGB32_Premultiplied), area.topLeft()};
    stamp.image.fill(Qt::transparent);
    {
      QPainter into(&stamp.image);
      into.setRenderHints(hints);
      into.setTransform(toArea);
      paint(into);
    }
    bytes_ += stamp.image.sizeInBytes();
    return *stamps_.insert(key, std::move(stamp));
  }

 private:
  static constexpr qsizetype kBudget = 48 << 20;
  QHash<QByteArray, Stamp> stamps_;
  qsizetype bytes_ = 0;
};

thread_local StampCache gStamps;

// Coordinates in keys: 1/4096 pixel is far below what the rasteriser resolves (1/256).
void appendKey(QByteArray& key, double v) {
  const qint64 q = qRound64(v * 4096.0);
  key.append(reinterpret_cast<const char*>(&q), sizeof q);
}

// Draws what `paint` draws around `anchor` [user units] within `bounds` [user units], through a
// stamp when the painter rasterises; `shape` describes it relative to the anchor (empty: no stamp).
void drawStamped(QPainter& p, QPointF anchor, const QRectF& bounds, QByteArray shape, const QColor& colour,
                 const std::function<void(QPainter&)>& paint) {
  const QTransform t = p.worldTransform();
  const bool raster = p.paintEngine() && p.paintEngine()->type() == QPaintEngine::Raster;
  const QPointF at = t.map(anchor);
  const QPoint pixel(int(std::floor(at.x())), int(std::floor(at.y())));
  const QRect area = t.mapRect(bounds).toAlignedRect().translated(-pixel);
  if (!raster || shape.isEmpty() || t.type() > QTransform::TxRotate || area.isEmpty() ||
      qint64(area.width()) * area.height() > StampCache::kLargest)
    return paint(p);
  for (double v : {t.m11(), t.m12(), t.m21(), t.m22(), at.x() - pixel.x(), at.y() - pixel.y()}) appendKey(shape, v);
  const QRgba64 rgba = colour.rgba64();
  shape.append(reinterpret_cast<const char*>(&rgba), sizeof rgba);
  shape.append(char(p.renderHints()));
  const auto& stamp = gStamps.get(shape, area, t * QTransform::fromTranslate(-pixel.x() - area.x(), -pixel.y() - area.y()),
                                  paint, p.renderHints());
  p.setTransform(QTransform());
  p.drawImage(pixel + stamp.offset, stamp.image);
  p.setTransform(t);
}

// The ink of `text` in `font` [pt, y down from the baseline origin], kept: measuring shapes the text.
QRectF inkBounds(const QString& text, const QFont& font) {
  thread_local QHash<QString, QRectF> known;
  const QString key = font.key() + QChar(0) + text;
  auto found = known.constFind(key);
  if (found != known.constEnd()) return *found;
  if (known.size() > 16384) known.clear();
  return *known.insert(key, QFontMetricsF(font).boundingRect(text));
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
  int reachLeft = 0, reachRight = 0;  // input at x reaches outputs x - reachRight .. x + reachLeft
  for (const Window& win : windows) reachLeft += win.left, reachRight += win.right;
  thread_local std::vector<uint8_t> scratch;  // kept: a fresh large block faults in every page
  // Zero stays zero under a box pass: each row is blurred only round its runs of non-zero
  // samples (runs closer than the reach blur together), the columns only where rows hold some.
  QRect used;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = plane + size_t(y) * size_t(w);
    for (int x = findByte(row, 0, w, true); x < w;) {
      int end = findByte(row, x, w, false), next = findByte(row, end, w, true);
      while (next < w && next - end <= reachLeft + reachRight) next = findByte(row, end = findByte(row, next, w, false), w, true);
      const int a = std::max(0, x - reachRight), b = std::min(w, end + reachLeft);
      for (const Window& win : windows) boxRow(row + a, b - a, win.left, win.right, scratch);
      used |= QRect(a, y, b - a, 1);
      x = next;
    }
  }
  if (used.isEmpty()) return;
  int columnLeft = 0, columnRight = 0;
  for (const Window& win : windows) columnLeft += win.left, columnRight += win.right;
  used.setTop(std::max(0, used.top() - columnRight));
  used.setBottom(std::min(h - 1, used.bottom() + columnLeft));
  for (const Window& win : windows) boxColumns(plane, w, used, win.left, win.right, scratch);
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

GraphicsContext::~GraphicsContext() {
  flush();
  gCurrent = outer_;
}

GraphicsContext* GraphicsContext::current() { return gCurrent; }

void GraphicsContext::saveGraphicsState() { saved_.push_back(state_); }

void GraphicsContext::restoreGraphicsState() {
  if (saved_.empty()) return;
  flush();
  state_ = saved_.back();
  saved_.pop_back();
  setImageInterpolation(state_.interpolation);
}

void GraphicsContext::setImageInterpolation(Interpolation mode) {
  state_.interpolation = mode;
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, mode == Interpolation::High);
}

void GraphicsContext::draw(const QRectF& deviceBounds, Paint shape) {
  if (state_.shadow && state_.shadow->color.alpha() > 0) {
    pending_.push_back({deviceBounds, painter_.worldTransform(), state_.colour, std::move(shape)});
    return;
  }
  if (deviceBounds.intersects(painter_.worldTransform().mapRect(dirty_))) shape(painter_, state_.colour, false);
}

void GraphicsContext::flush() {
  if (pending_.empty()) return;
  std::vector<Pending> shapes;
  shapes.swap(pending_);
  drawShadowUnder(shapes);
  const QTransform saved = painter_.worldTransform();
  for (const Pending& shape : shapes) {
    if (!shape.deviceBounds.intersects(shape.transform.mapRect(dirty_))) continue;
    painter_.setTransform(shape.transform);
    shape.paint(painter_, shape.colour, false);
  }
  painter_.setTransform(saved);
}

void GraphicsContext::drawShadowUnder(const std::vector<Pending>& shapes) {
  const Shadow& s = *state_.shadow;
  const QTransform t = shapes.front().transform;  // the painter is only changed through painter(), which flushes
  const double scale = std::sqrt(std::abs(t.determinant()));
  const double sigma = std::max(0.0, s.blurRadius) / 2.0 * scale;
  const QPointF offset = t.map(QPointF(s.offset.width(), s.offset.height())) - t.map(QPointF(0, 0));
  const int pad = int(std::ceil(3.0 * sigma)) + 1;
  // One mask over where the shadows reach the dirty area, with room for the blur to draw from.
  const QRect reachable = t.mapRect(dirty_).toAlignedRect().adjusted(-pad, -pad, pad, pad);
  QRect region;
  for (const Pending& shape : shapes)
    region |= shape.deviceBounds.translated(offset).toAlignedRect().adjusted(-pad, -pad, pad, pad) & reachable;
  if (region.isEmpty()) return;
  // The shapes' coverage as an 8-bit plane, blurred, then coloured through a table. A wide blur
  // runs on a plane reduced k times (sigma / k stays 1.5 pixels or more) and is enlarged
  // bilinearly: a Gaussian that wide has nothing finer to lose.
  int k = 1;
  while (k < 16 && sigma / (2 * k) >= 1.5) k *= 2;
  // The reduced plane's samples fall on one grid whatever the region, so a shape's shadow looks
  // the same alone or in company.
  const auto down = [k](int v) { return v >= 0 ? v / k * k : -((-v + k - 1) / k * k); };
  region.setTopLeft(QPoint(down(region.left()), down(region.top())));
  const int w = (region.width() + k - 1) / k, h = (region.height() + k - 1) / k;
  thread_local std::vector<uint8_t> plane;  // kept: a fresh large block faults in every page
  thread_local std::vector<QRgb> argb;
  argb.assign(size_t(w) * size_t(h), 0);
  {
    QImage coverage(reinterpret_cast<uchar*>(argb.data()), w, h, w * 4, QImage::Format_ARGB32_Premultiplied);
    QPainter mp(&coverage);
    mp.setRenderHints(painter_.renderHints());
    const QTransform toPlane = QTransform::fromTranslate(offset.x() - region.x(), offset.y() - region.y()) *
                               QTransform::fromScale(1.0 / k, 1.0 / k);
    for (const Pending& shape : shapes) {
      if (!shape.deviceBounds.translated(offset).toAlignedRect().adjusted(-pad, -pad, pad, pad).intersects(reachable))
        continue;
      mp.setTransform(shape.transform * toPlane);
      shape.paint(mp, QColor(0, 0, 0), true);
    }
  }
  plane.resize(argb.size());
  for (size_t i = 0; i < argb.size(); ++i) plane[i] = uint8_t(argb[i] >> 24);
  blurAlphaPlane(plane.data(), w, h, sigma / k);
  QRgb colours[256];
  const QColor c = s.color;
  for (int a = 0; a < 256; ++a) {
    const int alpha = a * c.alpha() / 255;
    colours[a] = qRgba(c.red() * alpha / 255, c.green() * alpha / 255, c.blue() * alpha / 255, alpha);
  }
  // The plane coloured, enlarged k times by the painter's bilinear filter in one draw (tiles
  // would each repeat their edges), clipped to the tiles that hold something. A printer or PDF
  // takes the whole region as one picture.
  thread_local std::vector<QRgb> pixels;
  pixels.resize(plane.size());
  for (size_t i = 0; i < plane.size(); ++i) pixels[i] = colours[plane[i]];
  const QImage shade(reinterpret_cast<const uchar*>(pixels.data()), w, h, w * 4, QImage::Format_ARGB32_Premultiplied);
  const bool raster = painter_.paintEngine() && painter_.paintEngine()->type() == QPaintEngine::Raster;
  constexpr int kTile = 64;
  QRegion held;
  for (int ty = 0; raster && ty < region.height(); ty += kTile) {
    const int th = std::min(kTile, region.height() - ty);
    for (int tx = 0; tx < region.width(); tx += kTile) {
      const int tw = std::min(kTile, region.width() - tx);
      // The plane's samples that feed this tile.
      const int x0 = std::max(0, tx / k - 1), x1 = std::min(w - 1, (tx + tw) / k + 1);
      const int y0 = std::max(0, ty / k - 1), y1 = std::min(h - 1, (ty + th) / k + 1);
      bool empty = true;
      for (int y = y0; y <= y1 && empty; ++y)
        empty = findByte(plane.data() + size_t(y) * size_t(w) + x0, 0, x1 - x0 + 1, true) > x1 - x0;
      if (!empty) held += QRect(region.x() + tx, region.y() + ty, tw, th);
    }
  }
  if (raster && held.isEmpty()) return;
  painter_.save();
  painter_.resetTransform();
  painter_.setRenderHint(QPainter::SmoothPixmapTransform);
  if (raster) painter_.setClipRegion(held, painter_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  if (k == 1) painter_.drawImage(region.topLeft(), shade);
  else painter_.drawImage(QRectF(region), shade, QRectF(0, 0, region.width() / double(k), region.height() / double(k)));
  painter_.restore();
}

void GraphicsContext::stroke(const QPainterPath& path, double width) {
  if (path.isEmpty()) return;
  const double grow = std::max(width, 1.0) * 2.0;  // miter joins reach past half the width
  const QRectF userBounds = path.controlPointRect().adjusted(-grow, -grow, grow, grow);
  const QRectF deviceBounds = painter_.worldTransform().mapRect(userBounds);
  // The path's shape apart from where it lies, for the stamp's key; none for a large shape.
  const QPointF anchor = path.elementAt(0);
  QByteArray shape;
  const bool small = deviceBounds.width() * deviceBounds.height() <= StampCache::kLargest;
  if (small) {
    shape.reserve(24 * path.elementCount() + 96);
    shape.append('s');
    appendKey(shape, width);
    shape.append(char(path.fillRule()));
  }
  for (int i = 0; small && i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    shape.append(char(e.type));
    appendKey(shape, e.x - anchor.x());
    appendKey(shape, e.y - anchor.y());
  }
  draw(deviceBounds,
       [path, width, anchor, userBounds, shape](QPainter& p, const QColor& colour, bool) {
         drawStamped(p, anchor, userBounds, shape, colour, [&](QPainter& into) {
           into.strokePath(path, QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
         });
       });
}

void GraphicsContext::fill(const QPainterPath& path) {
  const QRectF bounds = painter_.worldTransform().mapRect(path.controlPointRect());
  draw(bounds, [path](QPainter& p, const QColor& colour, bool) { p.fillPath(path, colour); });
}

void GraphicsContext::drawText(const QString& text, QPointF origin, const QFont& font) {
  // The glyphs stand upright: y is flipped back about the baseline origin.
  const QTransform upright = QTransform(1, 0, 0, -1, origin.x(), origin.y()) * painter_.worldTransform();
  const QRectF ink = inkBounds(text, font);
  draw(upright.mapRect(ink), [text, origin, font, ink](QPainter& p, const QColor& colour, bool mask) {
    const auto paint = [&](QPainter& into) {
      const QTransform saved = into.worldTransform();
      into.setTransform(QTransform(1, 0, 0, -1, origin.x(), origin.y()) * saved);
      into.setFont(font);
      into.setPen(colour);
      into.drawText(QPointF(0, 0), text);
      into.setTransform(saved);
    };
    // Glyph edges blend onto what lies below in a way a stamp loses, which a blurred shadow hides.
    if (!mask) return paint(p);
    const QByteArray shape = 't' + (font.key() + QChar(0) + text).toUtf8();
    drawStamped(p, origin, QTransform(1, 0, 0, -1, origin.x(), origin.y()).mapRect(ink.adjusted(-1, -1, 1, 1)), shape,
                colour, paint);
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

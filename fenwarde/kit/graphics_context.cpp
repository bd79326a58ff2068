#include "fenwarde/kit/graphics_context.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QRawFont>
#include <QScopeGuard>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace fw {
namespace {

thread_local GraphicsContext* gCurrent = nullptr;

// True when n bytes from p are all zero.
bool allZero(const uint8_t* p, int n) {
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (word != 0) return false;
  }
  for (; n > 0; ++p, --n)
    if (*p != 0) return false;
  return true;
}

// Box widths whose three passes make a Gaussian of `sigma` (the usual CSS-shadow rule).
int boxWidth(double sigma) { return std::max(1, int(std::floor(sigma * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5))); }

// The three box passes as one symmetric kernel of integer weights: taps -reach .. reach. Odd
// widths make three centred boxes; even ones two boxes leaning left then right and one a pixel
// wider, so the whole stays centred. One pass of it rounds once where three passes rounded thrice.
struct Kernel {
  explicit Kernel(double sigma) {
    const int d = boxWidth(sigma);
    const int widths[3] = {d, d, d % 2 != 0 ? d : d + 1};
    weights = {1};
    for (const int width : widths) {
      std::vector<uint32_t> wider(weights.size() + size_t(width) - 1, 0);
      for (size_t i = 0; i < weights.size(); ++i)
        for (int j = 0; j < width; ++j) wider[i + size_t(j)] += weights[i];
      weights.swap(wider);
    }
    reach = int(weights.size() / 2);
    for (const uint32_t weight : weights) sum += weight;
  }
  std::vector<uint32_t> weights;
  int reach = 0;
  uint32_t sum = 0;
};

// Samples are convolved in blocks of this many, which the compiler turns into whole vectors.
constexpr int kBlock = 32;

// round(acc / sum) for acc up to 255 x sum. 16-bit sums take a 16-bit high multiply by a rounded-up
// reciprocal (exact up to a sum of 16, within a level beyond); wider ones a 64-bit product.
template <typename Acc>
struct Divide;
template <>
struct Divide<uint16_t> {
  explicit Divide(uint32_t sum) : half(uint16_t(sum / 2)), reciprocal(uint16_t((65536u + sum - 1) / sum)) {}
  uint8_t operator()(uint16_t acc) const { return uint8_t((uint32_t(uint16_t(acc + half)) * reciprocal) >> 16); }
  uint16_t half, reciprocal;
};
template <>
struct Divide<uint32_t> {
  explicit Divide(uint32_t sum) : reciprocal(((uint64_t(1) << 24) + sum / 2) / sum) {}
  uint8_t operator()(uint32_t acc) const { return uint8_t((uint64_t(acc) * reciprocal + (uint64_t(1) << 23)) >> 24); }
  uint64_t reciprocal;
};

// out[i] = sum over taps of weight[t] x rows[t][x + i], for the block at x.
template <typename Acc>
void convolveBlock(const uint8_t* const* rows, const Acc* weights, size_t taps, const Divide<Acc>& divide, int x,
                   uint8_t* out) {
  Acc acc[kBlock] = {};
  for (size_t t = 0; t < taps; ++t) {
    const uint8_t* row = rows[t] + x;
    const Acc weight = weights[t];
    for (int i = 0; i < kBlock; ++i) acc[i] += Acc(weight * row[i]);
  }
  uint8_t result[kBlock];  // local, so the compiler need not fear `out` overlapping the sums
  const Divide<Acc> local = divide;
  for (int i = 0; i < kBlock; ++i) result[i] = local(acc[i]);
  std::memcpy(out, result, kBlock);
}

// Which blocks of kBlock samples may hold something: a byte per block, rows of `blocks` bytes.
struct BlockMap {
  int blocks = 0;
  std::vector<uint8_t> held;
  void reset(int w, int h) {
    blocks = (w + kBlock - 1) / kBlock;
    held.assign(size_t(blocks) * size_t(h), 0);
  }
  uint8_t* row(int y) { return held.data() + size_t(y) * size_t(blocks); }
  // Any block held in rows [y0, y1] and columns [x0, x1]?
  bool any(int x0, int x1, int y0, int y1) const {
    for (int y = y0; y <= y1; ++y)
      for (int b = x0 / kBlock; b <= x1 / kBlock; ++b)
        if (held[size_t(y) * size_t(blocks) + size_t(b)]) return true;
    return false;
  }
};

void markHeld(const uint8_t* plane, int w, int h, qsizetype stride, BlockMap& map) {
  map.reset(w, h);
  for (int y = 0; y < h; ++y)
    for (int b = 0; b < map.blocks; ++b)
      map.row(y)[b] = !allZero(plane + y * stride + b * kBlock, std::min(kBlock, w - b * kBlock));
}

// The kernel along the rows, then down the columns, by blocks. Zero stays zero under it, so a block
// is convolved only when its input reaches a non-zero sample; `map` tells which blocks hold any.
template <typename Acc>
void convolvePlane(uint8_t* plane, int w, int h, qsizetype stride, const Kernel& kernel, BlockMap& map) {
  const int r = kernel.reach;
  const size_t taps = kernel.weights.size();
  const std::vector<Acc> weights(kernel.weights.begin(), kernel.weights.end());
  const Divide<Acc> divide(kernel.sum);
  const int blocks = (w + kBlock - 1) / kBlock, padded = blocks * kBlock;
  // The rows along into `across` (zero where nothing reaches), blocks that hold any in `along`;
  // `line` is one row with r zeros before it and enough after for a whole last block.
  thread_local std::vector<uint8_t> across, line, rowHeld;
  thread_local std::vector<const uint8_t*> rows;
  thread_local BlockMap along;
  across.resize(size_t(padded) * size_t(h));
  line.assign(size_t(padded + 2 * r), 0);
  rowHeld.assign(size_t(h), 0);
  along.reset(w, h);
  rows.resize(taps);
  for (size_t t = 0; t < taps; ++t) rows[t] = line.data() + t;
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = plane + y * stride;
    if (allZero(in, w)) continue;
    std::copy_n(in, w, line.begin() + r);
    uint8_t* out = across.data() + size_t(y) * size_t(padded);
    for (int b = 0; b < blocks; ++b) {
      const int x = b * kBlock;
      if (allZero(line.data() + x, kBlock + 2 * r)) {
        std::memset(out + x, 0, kBlock);
        continue;
      }
      convolveBlock(rows.data(), weights.data(), taps, divide, x, out + x);
      along.row(y)[b] = 1;
      rowHeld[size_t(y)] = 1;
    }
  }
  // Down the columns, from the rows that hold something. A block no tap reaches is left alone: its
  // own row's block would have reached it, so it is zero already.
  map.reset(w, h);
  std::vector<Acc> rowWeights(taps);
  std::vector<const uint8_t*> rowHolds(taps);
  uint8_t block[kBlock];
  for (int y = 0; y < h; ++y) {
    size_t n = 0;
    for (int t = 0; t < int(taps); ++t) {
      const int source = y + t - r;
      if (source < 0 || source >= h || !rowHeld[size_t(source)]) continue;
      rows[n] = across.data() + size_t(source) * size_t(padded);
      rowHolds[n] = along.row(source);
      rowWeights[n++] = weights[size_t(t)];
    }
    uint8_t* out = plane + y * stride;
    for (int b = 0; n > 0 && b < blocks; ++b) {
      bool reached = false;
      for (size_t i = 0; i < n; ++i) reached |= rowHolds[i][b] != 0;
      if (!reached) continue;
      const int x = b * kBlock;
      convolveBlock(rows.data(), rowWeights.data(), n, divide, x, block);
      std::copy_n(block, std::min(kBlock, w - x), out + x);
      map.row(y)[b] = 1;
    }
  }
}

// Blurs the plane; `map` tells afterwards which blocks may hold something.
void blurAlphaPlane(uint8_t* plane, int w, int h, qsizetype stride, double sigma, BlockMap& map) {
  const Kernel kernel(std::max(0.0, sigma));
  if (w <= 0 || h <= 0 || kernel.weights.size() == 1) return markHeld(plane, w, h, stride, map);  // one tap of weight one
  // 16-bit sums while the widest, rounded, stays below 2^16.
  if (kernel.sum <= 256) convolvePlane<uint16_t>(plane, w, h, stride, kernel, map);
  else convolvePlane<uint32_t>(plane, w, h, stride, kernel, map);
}

// Coverage `in` over `out`, n samples: out + in - out x in.
void addOver(uint8_t* out, const uint8_t* in, int n) {
  int i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  // The product divided by 255, rounded, as (t + (t >> 8)) >> 8 of t = a x b + 128.
  const auto product = [&](__m128i a, __m128i b) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), half);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(b, zero)) == 0xFFFF) continue;  // a blur's wide margins are mostly clear
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
    const __m128i low = product(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i high = product(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    // ab/255, rounded, is at most a, and a - ab/255 + b at most 255: neither step saturates.
    const __m128i sum = _mm_adds_epu8(_mm_subs_epu8(a, _mm_packus_epi16(low, high)), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), sum);
  }
#endif
  for (; i < n; ++i) {
    const unsigned t = unsigned(out[i]) * in[i] + 128u;
    out[i] = uint8_t(out[i] + in[i] - ((t + (t >> 8)) >> 8));
  }
}

// Shapes on a raster, up to a megapixel, are kept as pictures and reused wherever the same
// shape, pen and colour fall at the same sub-pixel place on the device: stroking costs far more than
// a blit, overlays repeat one marker many times, and every paint repeats the last one's. Shadows
// keep their shapes' coverage blurred. The rasteriser works in fixed point, so a shape moved by
// whole pixels covers the same fractions.
class StampCache {
 public:
  struct Stamp {
    QImage image;
    QPoint offset;  // from the anchor's device pixel
  };
  // [bytes]: a megapixel in colour, four as a shadow's alpha; bigger shapes are drawn directly.
  static constexpr qint64 kLargest = 4 << 20;
  // The stamp under `key`, painted by `paint` into `area` (relative to the anchor's pixel) when new.
  const Stamp& get(const QByteArray& key, QRect area, const QTransform& toArea,
                   const std::function<void(QPainter&)>& paint, QPainter::RenderHints hints) {
    if (const Stamp* found = find(key)) return *found;
    return keep(key, {render(area.size(), toArea, paint, hints), area.topLeft()});
  }
  // The same for a shadow: the coverage alone (Format_Alpha8), blurred by `sigma` [px], and so
  // grown by the blur's reach.
  const Stamp& shadow(const QByteArray& key, QRect area, const QTransform& toArea,
                      const std::function<void(QPainter&)>& paint, QPainter::RenderHints hints, double sigma) {
    if (const Stamp* found = find(key)) return *found;
    const int reach = Kernel(std::max(0.0, sigma)).reach;
    const QRect grown = area.adjusted(-reach, -reach, reach, reach);
    QImage coverage = render(grown.size(), toArea * QTransform::fromTranslate(reach, reach), paint, hints);
    coverage.convertTo(QImage::Format_Alpha8);
    BlockMap held;
    blurAlphaPlane(coverage.bits(), coverage.width(), coverage.height(), coverage.bytesPerLine(), sigma, held);
    return keep(key, {std::move(coverage), grown.topLeft()});
  }

 private:
  static QImage render(QSize size, const QTransform& transform, const std::function<void(QPainter&)>& paint,
                       QPainter::RenderHints hints) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter into(&image);
      into.setRenderHints(hints);
      into.setTransform(transform);
      paint(into);
    }
    return image;
  }
  static constexpr qsizetype kBudget = 48 << 20;
  struct Kept {
    Stamp stamp;
    quint64 used;  // when last asked for
  };
  const Stamp* find(const QByteArray& key) {
    auto found = stamps_.find(key);
    if (found == stamps_.end()) return nullptr;
    found->used = ++clock_;
    return &found->stamp;
  }
  const Stamp& keep(const QByteArray& key, Stamp stamp) {
    if (bytes_ > kBudget) {
      // The less recently used half goes: what the last paints drew is likely drawn again.
      std::vector<quint64> ages;
      for (const Kept& kept : stamps_) ages.push_back(kept.used);
      const auto middle = ages.begin() + std::ptrdiff_t(ages.size() / 2);
      std::nth_element(ages.begin(), middle, ages.end());
      for (auto it = stamps_.begin(); it != stamps_.end();) {
        if (it->used >= *middle) {
          ++it;
          continue;
        }
        bytes_ -= it->stamp.image.sizeInBytes();
        it = stamps_.erase(it);
      }
    }
    bytes_ += stamp.image.sizeInBytes();
    return stamps_.insert(key, {std::move(stamp), ++clock_})->stamp;
  }
  QHash<QByteArray, Kept> stamps_;
  qsizetype bytes_ = 0;
  quint64 clock_ = 0;
};

thread_local StampCache gStamps;

// Where a shadow's coverage is gathered, as 8-bit planes. A stamped shape lays its blurred stamp,
// kept like the stamp, over `blurred`: blurring is linear, so where shapes lie apart this is the
// blur of their coverage, and where they overlap, their shadows deepen one another as each shape's
// own shadow would. Only what the painter draws directly (shapes too large to stamp) lands in
// `raw`, to be blurred once when all are drawn.
struct MaskPlane {
  uint8_t* blurred;
  uint8_t* raw;
  qsizetype stride;
  int w, h;
  double sigma;  // of the blur [plane pixels]
  bool rawUsed = false;
  // Called before the painter draws into `raw`: it holds the last shadow's coverage until then.
  void useRaw() {
    if (!rawUsed) std::memset(raw, 0, size_t(stride) * size_t(h));
    rawUsed = true;
  }
  void add(QPoint at, const QImage& alpha) const {
    const QRect r = QRect(at, alpha.size()) & QRect(0, 0, w, h);
    for (int y = r.top(); y <= r.bottom(); ++y)
      addOver(blurred + y * stride + r.left(), alpha.constScanLine(y - at.y()) + (r.left() - at.x()), r.width());
  }
};
thread_local MaskPlane* gMaskPlane = nullptr;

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
      qint64(area.width()) * area.height() * (gMaskPlane ? 1 : 4) > StampCache::kLargest) {
    if (gMaskPlane) gMaskPlane->useRaw();
    return paint(p);
  }
  for (double v : {t.m11(), t.m12(), t.m21(), t.m22(), at.x() - pixel.x(), at.y() - pixel.y()}) appendKey(shape, v);
  const QRgba64 rgba = colour.rgba64();
  shape.append(reinterpret_cast<const char*>(&rgba), sizeof rgba);
  shape.append(char(p.renderHints()));
  shape.append(gMaskPlane ? 'm' : 'c');
  const QTransform toArea = t * QTransform::fromTranslate(-pixel.x() - area.x(), -pixel.y() - area.y());
  if (gMaskPlane) {
    appendKey(shape, gMaskPlane->sigma);
    const auto& shadow = gStamps.shadow(shape, area, toArea, paint, p.renderHints(), gMaskPlane->sigma);
    return gMaskPlane->add(pixel + shadow.offset, shadow.image);
  }
  const auto& stamp = gStamps.get(shape, area, toArea, paint, p.renderHints());
  p.setTransform(QTransform());
  p.drawImage(pixel + stamp.offset, stamp.image);
  p.setTransform(t);
}

// A path's shape apart from where it lies (relative to its first point), for a stamp's key;
// empty for a shape too large to stamp even in a shadow's mask reduced eight times.
QByteArray shapeKey(char kind, const QPainterPath& path, double width, const QRectF& deviceBounds) {
  QByteArray key;
  if (deviceBounds.width() * deviceBounds.height() > 64.0 * StampCache::kLargest) return key;
  const QPointF anchor = path.elementAt(0);
  // Written in place: appending piece by piece costs more than the rest of a small shape's draw.
  key.resize(2 + 8 + 17 * qsizetype(path.elementCount()));
  char* out = key.data();
  const auto put = [&out](double v) {
    const qint64 q = qRound64(v * 4096.0);  // as appendKey
    std::memcpy(out, &q, sizeof q);
    out += sizeof q;
  };
  *out++ = kind;
  put(width);
  *out++ = char(path.fillRule());
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    *out++ = char(e.type);
    put(e.x - anchor.x());
    put(e.y - anchor.y());
  }
  return key;
}

// The key of a font, kept: QFont::key() writes out every property.
const QString& fontKey(const QFont& font) {
  thread_local QFont last;
  thread_local QString key = last.key();
  if (!(font == last)) {
    last = font;
    key = font.key();
  }
  return key;
}

// A label's glyphs as laid out for `device`, with its baseline at y 0 and their ink as each run's
// bounding rect, kept: shaping costs more than drawing. Null where drawText would lay it out otherwise (controls, right-to-left) or off a raster.
const std::vector<QGlyphRun>* glyphRuns(const QString& text, const QFont& font, QPainter& p) {
  QPaintDevice* device = p.device();
  if (!device || !p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster || text.isRightToLeft())
    return nullptr;
  for (const QChar c : text) {
    const QChar::Direction d = c.direction();
    if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
        c.category() == QChar::Separator_Paragraph || d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN ||
        (d >= QChar::DirLRE && d <= QChar::DirPDF) || (d >= QChar::DirLRI && d <= QChar::DirPDI))
      return nullptr;
  }
  thread_local QHash<QString, std::vector<QGlyphRun>> known;
  const QString key = fontKey(font) + QChar(0) + QString::number(device->logicalDpiY()) + QChar(0) + text;
  auto found = known.constFind(key);
  if (found != known.constEnd()) return &*found;
  if (known.size() > 16384) known.clear();
  QTextLayout layout(text, font, device);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setPosition(QPointF(0, 0));
  layout.endLayout();
  std::vector<QGlyphRun> runs;
  for (QGlyphRun& run : layout.glyphRuns()) {
    QList<QPointF> positions = run.positions();
    for (QPointF& at : positions) at.ry() -= line.ascent();
    run.setPositions(positions);
    // The run's box is its line's; a label's picture needs its ink.
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    QRectF ink;
    for (qsizetype i = 0; i < glyphs.size(); ++i) ink |= font.boundingRect(glyphs[i]).translated(positions[i]);
    run.setBoundingRect(ink);
    runs.push_back(std::move(run));
  }
  return &*known.insert(key, std::move(runs));
}

// Whether the raster engine fills these glyphs as outlines rather than from its glyph cache: it
// does from 64 pixels (QT_MAX_CACHED_GLYPH_SIZE) up.
bool drawnAsOutlines(const std::vector<QGlyphRun>& runs, const QTransform& toDevice) {
  static const double largest = [] {
    const int set = qEnvironmentVariableIntValue("QT_MAX_CACHED_GLYPH_SIZE");
    return set > 0 ? set : 64.0;
  }();
  for (const QGlyphRun& run : runs) {
    const double size = run.rawFont().pixelSize();
    if (size * size * std::abs(toDevice.determinant()) >= largest * largest) return true;
  }
  return false;
}

// The ink of `text` in `font` [pt, y down from the baseline origin], kept: measuring shapes the text.
QRectF inkBounds(const QString& text, const QFont& font) {
  thread_local QHash<QString, QRectF> known;
  const QString key = fontKey(font) + QChar(0) + text;
  auto found = known.constFind(key);
  if (found != known.constEnd()) return *found;
  if (known.size() > 16384) known.clear();
  return *known.insert(key, QFontMetricsF(font).boundingRect(text));
}

}  // namespace

void blurAlpha(QImage& image, double sigma) {
  if (image.isNull()) return;
  const int w = image.width(), h = image.height();
  std::vector<uint8_t> plane(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) plane[size_t(y) * size_t(w) + size_t(x)] = uint8_t(qAlpha(px[x]));
  }
  BlockMap map;
  blurAlphaPlane(plane.data(), w, h, w, sigma, map);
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
  // The reduced plane's samples fall on one grid whatever the region, fixed to the document, so a
  // shape's shadow looks the same alone or in company, and after a scroll by whole pixels.
  const QPointF fixed = t.map(QPointF(0, 0));
  const auto down = [k](int v, double anchor) {
    const int a = int(std::floor(anchor));
    v -= a;
    return a + (v >= 0 ? v / k * k : -((-v + k - 1) / k * k));
  };
  region.setTopLeft(QPoint(down(region.left(), fixed.x()), down(region.top(), fixed.y())));
  const int w = (region.width() + k - 1) / k, h = (region.height() + k - 1) / k;
  // The shapes' blurred coverage (rows 32-bit aligned, as QImage wants).
  const qsizetype stride = (w + 3) / 4 * 4;
  thread_local std::vector<uint8_t> plane, raw;  // kept: a fresh large block faults in every page
  plane.assign(size_t(stride) * size_t(h), 0);
  raw.resize(plane.size());
  MaskPlane sink{plane.data(), raw.data(), stride, w, h, sigma / k};
  {
    QImage coverage(raw.data(), w, h, stride, QImage::Format_Alpha8);
    QPainter mp(&coverage);
    mp.setRenderHints(painter_.renderHints());
    gMaskPlane = &sink;
    const auto done = qScopeGuard([] { gMaskPlane = nullptr; });
    const QTransform toPlane = QTransform::fromTranslate(offset.x() - region.x(), offset.y() - region.y()) *
                               QTransform::fromScale(1.0 / k, 1.0 / k);
    for (const Pending& shape : shapes) {
      if (!shape.deviceBounds.translated(offset).toAlignedRect().adjusted(-pad, -pad, pad, pad).intersects(reachable))
        continue;
      mp.setTransform(shape.transform * toPlane);
      shape.paint(mp, QColor(0, 0, 0), true);
    }
  }
  thread_local BlockMap map;
  if (sink.rawUsed) {
    blurAlphaPlane(raw.data(), w, h, stride, sigma / k, map);
    for (int y = 0; y < h; ++y) addOver(plane.data() + y * stride, raw.data() + y * stride, w);
  }
  markHeld(plane.data(), w, h, stride, map);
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
  pixels.resize(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = plane.data() + y * stride;
    QRgb* out = pixels.data() + size_t(y) * size_t(w);
    for (int b = 0; b < map.blocks; ++b) {
      const int x = b * kBlock, n = std::min(kBlock, w - x);
      if (!map.row(y)[b]) std::fill_n(out + x, n, 0);
      else
        for (int i = x; i < x + n; ++i) out[i] = colours[in[i]];
    }
  }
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
      if (map.any(x0, x1, y0, y1)) held += QRect(region.x() + tx, region.y() + ty, tw, th);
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
  const QPointF anchor = path.elementAt(0);
  draw(deviceBounds, [path, width, anchor, userBounds, shape = shapeKey('s', path, width, deviceBounds)](
                         QPainter& p, const QColor& colour, bool) {
    drawStamped(p, anchor, userBounds, shape, colour, [&](QPainter& into) {
      into.strokePath(path, QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    });
  });
}

void GraphicsContext::fill(const QPainterPath& path) {
  if (path.isEmpty()) return;
  const QRectF userBounds = path.controlPointRect();
  const QRectF deviceBounds = painter_.worldTransform().mapRect(userBounds);
  const QPointF anchor = path.elementAt(0);
  draw(deviceBounds, [path, anchor, userBounds, shape = shapeKey('f', path, 0, deviceBounds)](
                         QPainter& p, const QColor& colour, bool) {
    drawStamped(p, anchor, userBounds, shape, colour, [&](QPainter& into) { into.fillPath(path, colour); });
  });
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
    if (!mask) {
      const std::vector<QGlyphRun>* runs = glyphRuns(text, font, p);
      if (!runs) return paint(p);
      const auto drawRuns = [&](QPainter& into) {
        const QTransform saved = into.worldTransform();
        into.setTransform(QTransform(1, 0, 0, -1, origin.x(), origin.y()) * saved);
        into.setPen(colour);
        for (const QGlyphRun& run : *runs) into.drawGlyphRun(QPointF(0, 0), run);
        into.setTransform(saved);
      };
      // Small glyphs come from the painter's glyph cache, and their edges blend onto what lies
      // below in a way a stamp loses. Large ones it fills as outlines on every paint: a stamp of
      // the label keeps that fill. Turned outlines land a fraction of a pixel apart in a stamp.
      if (!drawnAsOutlines(*runs, p.worldTransform()) || p.worldTransform().type() > QTransform::TxScale)
        return drawRuns(p);
      QRectF glyphs;
      for (const QGlyphRun& run : *runs) glyphs |= run.boundingRect();
      const QByteArray shape = 'g' + (fontKey(font) + QChar(0) + QString::number(p.device()->logicalDpiY()) +
                                      QChar(0) + text).toUtf8();
      return drawStamped(p, origin,
                         QTransform(1, 0, 0, -1, origin.x(), origin.y()).mapRect(glyphs.adjusted(-1, -1, 1, 1)), shape,
                         colour, drawRuns);
    }
    const QByteArray shape = 't' + (fontKey(font) + QChar(0) + text).toUtf8();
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

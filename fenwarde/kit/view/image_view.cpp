/*
 * Shows an image in a scroll area whose document is the image scaled by the zoom, with document y
 * running up from the bottom. origin_ is the document point at the viewport's lower left, and
 * frame_ is the document's size. zoomChange resizes the frame and rescrolls around the old centre;
 * scrollPoint clamps the origin and keeps the scroll bars in step. paintEvent fills the
 * background, then drawDocument draws a halved copy of the image suited to the zoom and posts the
 * render notifications so overlays draw over it; offscreen bands and printing reuse drawDocument
 * with other transforms. Mouse input goes by tool mode: the hand scrolls, the crosshair broadcasts
 * image pixels, and the marquee edits zoomRect_ in document pixels with marqueeRect_ in image
 * pixels kept alongside.
 */
#include "fenwarde/kit/view/image_view.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <cmath>

#include "common/atomic_file.h"
#include "fenwarde/kit/app_helpers.h"
#include "fenwarde/kit/graphics_context.h"
#include "fenwarde/kit/view/save_image_controller.h"
#include "fenwarde/kit/view/user_feedback.h"

namespace fw {
namespace {

// The ends of kZoomPercentTable bound every zoom: zoomChange clamps zoomPercent_ into this range,
// and the step buttons beep at either end.
constexpr double kZoomMin = kZoomPercentTable[0], kZoomMax = kZoomPercentTable[kZoomMaxIndex];

// The application's icon, made once; the view recognises it by identity.
const Image& placeholderImage() {
  // A function-local static, so it is built on the first call only and the same BitmapRep is
  // returned ever after; hasImage depends on that identity to tell the placeholder from a real
  // image.
  static const Image placeholder = [] {
    QImage icon = QApplication::windowIcon().pixmap(128).toImage();
    if (icon.isNull()) {  // no icon set: a plain framed disc of our own
      icon = QImage(128, 128, QImage::Format_RGBA8888);
      icon.fill(Qt::transparent);
      QPainter p(&icon);
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(QColor(40, 60, 110));
      p.setPen(QPen(QColor(200, 200, 220), 4));
      p.drawEllipse(QRectF(8, 8, 112, 112));
    }
    // Converted so each row is 8-bit RGBA, matching the four-sample layout with alpha that the rep
    // is given below.
    icon = icon.convertToFormat(QImage::Format_RGBA8888);
    BitmapLayout layout;
    layout.pixelsWide = icon.width();
    layout.pixelsHigh = icon.height();
    layout.samplesPerPixel = 4;
    layout.hasAlpha = true;
    auto rep = std::make_shared<BitmapRep>(layout);
    for (int y = 0; y < icon.height(); ++y)
      std::memcpy(rep->rowData(0, y), icon.constScanLine(y), size_t(rep->bytesPerRow()));
    return Image(rep);
  }();
  return placeholder;
}

// NSIntersectionRect: an empty or inverted operand gives the zero rectangle.
QRectF intersection(const QRectF& a, const QRectF& b) {
  // Any operand with a zero or negative side yields QRectF(). For example, (0,0,10,10) and
  // (5,5,10,10) give (5,5,5,5), whereas rectangles that only share an edge fail the test below and
  // also give the zero rectangle.
  if (!(a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0)) return QRectF();
  const double x0 = std::max(a.left(), b.left()), x1 = std::min(a.right(), b.right());
  const double y0 = std::max(a.top(), b.top()), y1 = std::min(a.bottom(), b.bottom());
  if (x1 <= x0 || y1 <= y0) return QRectF();
  return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// NSPointInRect of an unflipped view: minimum edges inside, maximum edges outside.
bool pointInRect(QPointF p, const QRectF& r) {
  // Half-open on both axes: for r = (0,0,100,100), x = 99.9 is inside and x = 100 is outside.
  return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

QRectF roundedRect(const QRectF& r, double scale) {
  // Each component is scaled and rounded on its own, so the width is not derived from rounded
  // edges: (1.3, 0, 2.4, 1) at scale 1 becomes (1, 0, 2, 1).
  return QRectF(std::round(r.x() * scale), std::round(r.y() * scale), std::round(r.width() * scale),
                std::round(r.height() * scale));
}

// The window background of the clip view: the palette's, faded toward grey 0.92 at alpha 0.3.
QColor fadedBackground(const QPalette& palette) {
  const QColor w = palette.color(QPalette::Window);
  const double g = 0.92 * 255;
  // Each channel is 0.7 of the palette value plus 0.3 of 234.6. A white window gives about 0.976
  // per channel, and a black one about 0.276.
  return QColor::fromRgbF(float((w.red() * 0.7 + g * 0.3) / 255), float((w.green() * 0.7 + g * 0.3) / 255),
                          float((w.blue() * 0.7 + g * 0.3) / 255));
}

// The marquee's "%.0f pixels" label: the number at full size, " pixels" at 0.7 of it.
struct PixelsLabel {
  QString number;
  QFont font, small;
  // The full width is the number's advance in font plus the suffix's advance in small, so callers
  // can centre or right-align the whole label.
  double width() const {
    return QFontMetricsF(font).horizontalAdvance(number) + QFontMetricsF(small).horizontalAdvance(" pixels");
  }
  double height() const { return QFontMetricsF(font).height(); }
  void draw(GraphicsContext& gc, QPointF bottomLeft) const {
    // In the view's y-up coordinates the baseline sits one descent above the box's bottom edge, so
    // descenders stay inside the box.
    const QPointF baseline(bottomLeft.x(), bottomLeft.y() + QFontMetricsF(font).descent());
    gc.drawText(number, baseline, font);
    gc.drawText(" pixels", baseline + QPointF(QFontMetricsF(font).horizontalAdvance(number), 0), small);
  }
};

void drawPlainLabel(GraphicsContext& gc, const QString& text, const QFont& font, QPointF bottomLeft) {
  gc.drawText(text, QPointF(bottomLeft.x(), bottomLeft.y() + QFontMetricsF(font).descent()), font);
}

// The clip view's shadow under the document [device px]: offset 1.5 down, blur 4.5, black at
// alpha 0.5, drawn only outside the document, which the image covers. A rectangle blurred by a
// Gaussian is the product of two edge profiles, so no blur pass is needed.
void drawShadowAround(QPainter& painter, const QRectF& document) {
  // sigma is 2.25 px, so pad = ceil(6.75) + 1 = 8 px; beyond that margin the blurred edge has
  // faded to almost nothing.
  const double sigma = 4.5 / 2, alpha = 0.5;
  const QRectF shadow = document.translated(0, 1.5);
  const int pad = int(std::ceil(3 * sigma)) + 1;
  // Clipped to the viewport so that a document scrolled far off screen builds no bands at all.
  const QRect area = shadow.adjusted(-pad, -pad, pad, pad).toAlignedRect() & painter.viewport();
  if (area.isEmpty()) return;
  // The coverage of the interval [from, to] blurred by a Gaussian, taken as the difference of two
  // normal CDFs written with erfc: about 1 well inside the interval, 0.5 on an edge, and near 0
  // past the pad.
  const auto profile = [sigma](double at, double from, double to) {
    const auto phi = [sigma](double u) { return 0.5 * std::erfc(-u / (sigma * std::sqrt(2.0))); };
    return phi(at - from) - phi(at - to);
  };
  // Only the strips round the document are worked out and drawn: it hides the rest.
  for (const QRect& strip : QRegion(area) - QRegion(document.toAlignedRect())) {
    // The horizontal profile is the same for every row of a strip, so it is computed once per
    // column and multiplied by each row's vertical profile.
    std::vector<double> fx(size_t(strip.width()));
    for (int i = 0; i < strip.width(); ++i)
      fx[size_t(i)] = profile(strip.x() + i + 0.5, shadow.left(), shadow.right());
    QImage band(strip.size(), QImage::Format_ARGB32_Premultiplied);
    for (int j = 0; j < strip.height(); ++j) {
      const double fy = alpha * profile(strip.y() + j + 0.5, shadow.top(), shadow.bottom());
      auto* px = reinterpret_cast<QRgb*>(band.scanLine(j));
      // Pure black premultiplied pixels only need an alpha, rounded to the nearest of 0 to 255.
      for (int i = 0; i < strip.width(); ++i) px[i] = qRgba(0, 0, 0, int(255 * fy * fx[size_t(i)] + 0.5));
    }
    painter.drawImage(strip.topLeft(), band);
  }
}

}  // namespace

// The image in a paint-ready format, made once per image, with halved copies for small zooms.
struct TavrelImageView::PaintImage {
  // render8 supplies 8-bit samples. One sample means grey, two grey and alpha, three RGB, and four
  // or more are read as RGBA from their first four. An odd count carries no alpha, so it gets the
  // opaque RGB32 format; an even count gets premultiplied ARGB.
  explicit PaintImage(const Image& image) {
    const auto rep = image.render8();
    const int w = rep->pixelsWide(), h = rep->pixelsHigh(), n = rep->samplesPerPixel();
    QImage base(w, h, n % 2 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = rep->rowData(0, y);
      auto* d = reinterpret_cast<QRgb*>(base.scanLine(y));
      for (int x = 0; x < w; ++x, s += n) {
        switch (n) {
          case 1: d[x] = qRgb(s[0], s[0], s[0]); break;
          case 2: d[x] = qPremultiply(qRgba(s[0], s[0], s[0], s[1])); break;
          case 3: d[x] = qRgb(s[0], s[1], s[2]); break;
          default: d[x] = qPremultiply(qRgba(s[0], s[1], s[2], s[3])); break;
        }
      }
    }
    levels.push_back(std::move(base));
    opaque = n % 2 != 0;
  }
  // Level k is the image halved k times.
  const QImage& level(int k) {
    // Levels are made lazily, each from the previous one with odd sizes rounded up: 5×3, then 3×2,
    // then 2×1, then 1×1.
    while (int(levels.size()) <= k) {
      const QImage& last = levels.back();
      // Once a level is 1×1 no smaller one exists, so any higher k returns that smallest level.
      if (last.width() == 1 && last.height() == 1) return last;
      levels.push_back(last.scaled((last.width() + 1) / 2, (last.height() + 1) / 2, Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation));
    }
    return levels[size_t(k)];
  }
  std::vector<QImage> levels;
  bool opaque = true;  // no alpha: the image hides what lies under it
};

QVariantMap renderDictionary(int context, double zoomFactor) {
  const float z = float(zoomFactor);
  // Offscreen work always uses 4z. Otherwise, when 4z exceeds 1, the screen uses 4z and other
  // contexts use 2z; at smaller zooms the line is 1 on screen and 0.5 elsewhere. At z = 0.1 the
  // screen gets 1, and at z = 1 it gets 4 while print gets 2.
  const float lineWidth = context == kRenderOffscreen ? 4 * z
                          : 4 * z > 1                 ? (context == kRenderScreen ? 4 * z : 2 * z)
                                                      : (context == kRenderScreen ? 1.0f : 0.5f);
  QVariantMap d;
  d["renderContext"] = context;
  d["RenderContext"] = context;
  d["ZoomFactor"] = z;
  d["DeviceFactor"] = 4 * z;
  d["LineWidth"] = lineWidth;
  // Only screen and offscreen rendering get a shadow. On screen at z = 1 this gives s = 1.1 and a
  // line of 4, so the offset is (4.4, −4.4) and the blur is 8.8.
  if (context != kRenderNotScreen) {
    const float s = context == kRenderScreen ? 1.1f : 1.1f * z;
    d["Shadow"] = QVariant::fromValue(shadowWithOffset(QSizeF(lineWidth * s, -(lineWidth * s)),
                                                       2 * lineWidth * s, Qt::black));
  }
  return d;
}

double constrainScrollCoordinate(double proposed, double document, double visible) {
  // When the document is smaller than the view, the origin goes negative to centre it: a 400
  // document in a 600 view gives −100. Otherwise the proposal is clamped to [0, document −
  // visible] and rounded; a proposal of 500 with a 1000 document and a 600 view gives 400.
  const double v = visible > document ? (document - visible) / 2
                                      : std::max(0.0, std::min(proposed, document - visible));
  return std::round(v);
}

TavrelImageView::TavrelImageView(QWidget* parent) : QAbstractScrollArea(parent) {
  installModifierTracker();
  setFrameShape(QFrame::NoFrame);
  viewport()->setAcceptDrops(true);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent covers every pixel itself
  viewport()->setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  // The image is set before loadMarqueeRect, which clips the marquee to image_'s size, so the
  // marquee starts empty against a real frame.
  setImage(Image());
  loadMarqueeRect(QRectF());
  setToolMode(kHandTool);
  auto& center = NotificationCenter::defaultCenter();
  // A null sender receives zoom changes from any view; the marquee is reloaded so that zoomRect_
  // follows the new zoom.
  zoomSubscription_ = center.subscribe(kViewZoomChangedNotification, nullptr, [this](const Notification&) {
    if (toolMode_ == kMarqueeTool) loadMarqueeRect(marqueeRect_);
  });
  // Only render notifications posted by this view call render(), as
  // overlayGraphicsForRenderContext does while a document is being drawn.
  renderSubscription_ = center.subscribe(kRenderNotification, this, [this](const Notification&) { render(); });
}

TavrelImageView::~TavrelImageView() = default;

DocumentMapping TavrelImageView::mapping() const {
  return DocumentMapping{origin_, frame_, QSizeF(viewport()->size())};
}

QRectF TavrelImageView::documentVisibleRect() const { return QRectF(origin_, QSizeF(viewport()->size())); }

QRectF TavrelImageView::visibleRect() const {
  // The part of the frame in view, or the zero rectangle when none is visible.
  return intersection(documentVisibleRect(), QRectF(QPointF(0, 0), frame_));
}

// ---- zoom and scrolling ----

void TavrelImageView::setZoomPercent(double percent) {
  // A NaN keeps the current percent, but the clamp, reflow and notifications still run.
  if (!std::isnan(percent)) zoomPercent_ = percent;
  zoomChange();
}

void TavrelImageView::zoomChange() {
  zoomPercent_ = std::min(kZoomMax, std::max(kZoomMin, zoomPercent_));
  const QRectF v = documentVisibleRect();
  const double z = getZoomFactor();
  // The frame is the image size times the zoom factor, rounded to whole points.
  const QSizeF size(std::round(image_.size().width() * z), std::round(image_.size().height() * z));
  QPointF origin((size.width() - v.width()) / 2, (size.height() - v.height()) / 2);
  // Keeps the point at the view's centre at the same relative place. Say the frame goes from 1000
  // to 2000 wide, so r = 2; with v.x = 200 and a width of 400, the centre at 400 maps to 800 and
  // the new origin x is 600.
  if (frame_.width() > 0) {  // a zero width gives no ratio: the image is centred instead
    const float r = float(size.width() / frame_.width());
    origin = QPointF((v.x() + v.width() / 2) * r - v.width() / 2, (v.y() + v.height() / 2) * r - v.height() / 2);
  }
  // The frame must change before scrollPoint, which clamps the origin against frame_.
  setFrameSize(size);
  scrollPoint(origin);
  queueRepaint();
  broadcastMessage(this, kViewZoomChangedNotification, zoomPercent_);
  broadcastMessage(this, kViewGeometryChangedNotification);
}

void TavrelImageView::zoom(const ZoomSender& sender) {
  if (!hasImage()) return;
  // The scroll area shrunk by 2 points on every side; at least a point each way.
  const double W = std::max(1.0, width() - 4.0), H = std::max(1.0, height() - 4.0);
  const auto fitRatio = [&] {
    // The larger of the image-to-area ratios, so 100 divided by it is the largest percent that
    // fits both ways. A 2000×1000 image with W = 1000 and H = 800 gives ratios 2 and 1.25, so tag
    // −4 gives 50 % and tag −7 gives 47.5 %.
    return std::max(double(float(image_.size().width()) / float(W)), double(float(image_.size().height()) / float(H)));
  };
  // Scans the table from the top for the first entry strictly below the limit, and falls back to
  // the smallest entry when none is.
  const auto largestBelow = [](double limit) {
    for (int i = kZoomMaxIndex; i >= 0; --i)
      if (kZoomPercentTable[i] < limit) return kZoomPercentTable[i];
    return kZoomPercentTable[0];
  };
  double z = zoomPercent_;
  switch (sender.tag) {
    // Tags: −7 fits at 95 %, −6 takes the sender's value when it has one, −5 fits the marquee, −4
    // fits the image, −3 sets actual size, −2 steps down and −1 steps up the table. Any other tag
    // keeps the percent but still reruns zoomChange.
    case -7: z = 95 / fitRatio(); break;
    case -6:
      if (sender.doubleValue) z = *sender.doubleValue;
      break;
    case -5: {
      if (!hasMarqueeSelection()) return beep();
      // A 500×250 marquee with W = 1000 and H = 800 gives ratios 0.5 and 0.3125, so t = 200. The
      // strict search below then picks the table entry under 200, even if 200 is itself in the
      // table.
      const double t = 100 / std::max(marqueeRect_.width() / W, marqueeRect_.height() / H);
      z = t <= kZoomMin ? kZoomMin : largestBelow(t);
      break;
    }
    case -4: z = 100 / fitRatio(); break;
    case -3: z = 100; break;
    case -2:
      if (z <= kZoomMin) {
        beep();
        z = kZoomMin;
      } else {
        z = largestBelow(z);
      }
      break;
    case -1:
      if (z >= kZoomMax) {
        beep();
        z = kZoomMax;
      } else {
        // The first entry above the current percent.
        for (double step : kZoomPercentTable)
          if (step > zoomPercent_) {
            z = step;
            break;
          }
      }
      break;
    default: break;
  }
  setZoomPercent(z);
}

void TavrelImageView::scroll(int tag) {
  if (!hasImage()) return;
  // Spare width and height; they are negative when the document is smaller, and scrollPoint then
  // centres it regardless.
  const double dx = frame_.width() - viewport()->width(), dy = frame_.height() - viewport()->height();
  // Tags 1 to 9 pick column (tag−1)%3 and row (tag−1)/3, so tag 5 scrolls to (dx/2, dy/2) and tag
  // 1 to (0, 0). Row 0 is the bottom because document y runs up. Any other tag goes to (0, 0).
  const int column = tag >= 1 && tag <= 9 ? (tag - 1) % 3 : 0;
  const int row = tag >= 1 && tag <= 9 ? (tag - 1) / 3 : 0;  // keypad: 1-3 bottom, 7-9 top
  scrollPoint(QPointF(dx * column / 2, dy * row / 2));
}

void TavrelImageView::scrollPoint(QPointF origin) {
  const QSizeF visible(viewport()->size());
  const QPointF before = origin_;
  // Clamping follows constrainScrollCoordinate, so the stored origin is always whole points.
  origin_ = QPointF(constrainScrollCoordinate(origin.x(), frame_.width(), visible.width()),
                    constrainScrollCoordinate(origin.y(), frame_.height(), visible.height()));
  syncScrollBars();
  // A move by whole points copies what stays in view and paints only the strips it uncovers, as a
  // clip view copies on scroll: everything the view draws is fixed to the document.
  const QPointF moved = origin_ - before;
  // A fractional move, or one of a full view or more, leaves nothing to copy, so the whole
  // viewport is repainted instead.
  const bool whole = moved != QPointF() && moved.x() == std::round(moved.x()) && moved.y() == std::round(moved.y()) &&
                     std::abs(moved.x()) < visible.width() && std::abs(moved.y()) < visible.height();
  if (whole) viewport()->scroll(int(-moved.x()), int(moved.y()));  // y up in the document, down on screen
  else queueRepaint();
  broadcastMessage(this, kViewGeometryChangedNotification);
}

void TavrelImageView::setFrameSize(QSizeF size) {
  // An unchanged size sends no geometry notification.
  if (size == frame_) return;
  frame_ = size;
  broadcastMessage(this, kViewGeometryChangedNotification);
}

void TavrelImageView::syncScrollBars() {
  // Setting range and value can make Qt call scrollContentsBy and resizeEvent; this flag makes
  // both return at once, so the bars never feed back into scrollPoint while being set.
  syncingBars_ = true;
  const QSize visible = viewport()->size();
  // The range is the overhang, or 0 when the document fits, with one page being the view.
  horizontalScrollBar()->setRange(0, std::max(0, int(frame_.width()) - visible.width()));
  horizontalScrollBar()->setPageStep(visible.width());
  verticalScrollBar()->setRange(0, std::max(0, int(frame_.height()) - visible.height()));
  verticalScrollBar()->setPageStep(visible.height());
  // mapping() converts the origin to bar values; vertical bars run down while the document's y
  // runs up.
  const QPoint values = mapping().scrollBarValues();
  horizontalScrollBar()->setValue(values.x());
  verticalScrollBar()->setValue(values.y());
  syncingBars_ = false;
}

void TavrelImageView::scrollContentsBy(int, int) {
  // The deltas are ignored: the absolute bar values are read back, with the vertical one turned
  // into a y-up origin by the mapping.
  if (syncingBars_) return;
  const DocumentMapping m = mapping();
  scrollPoint(QPointF(horizontalScrollBar()->value(), m.originYForVerticalBar(verticalScrollBar()->value())));
}

void TavrelImageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (syncingBars_) return;
  // The clip view keeps a smaller document centred and a larger one within its edges.
  const QSizeF visible(viewport()->size());
  // Assigned directly rather than through scrollPoint, so no pixels are copied and no geometry
  // notification is sent on a resize.
  origin_ = QPointF(constrainScrollCoordinate(origin_.x(), frame_.width(), visible.width()),
                    constrainScrollCoordinate(origin_.y(), frame_.height(), visible.height()));
  syncScrollBars();
}

// ---- the image ----

void TavrelImageView::setImage(const Image& image) {
  // A null image is replaced by the placeholder and the histograms are told to clear.
  if (image.isNull()) {
    image_ = placeholderImage();
    broadcastMessage(this, kClearHistogramsNotification);
  } else {
    image_ = image;
  }
  // The paint copy is rebuilt before zoomChange, which queues a repaint that must draw the new
  // image.
  paintImage_ = std::make_unique<PaintImage>(image_);
  zoomPercent_ = 100;
  zoomChange();
  scrollToPosition(5);
}

bool TavrelImageView::hasImage() const {
  // Identity of the rep, not its content, tells a real image from the placeholder.
  return !image_.isNull() && image_.bitmapImageRep() != placeholderImage().bitmapImageRep();
}

std::shared_ptr<BitmapRep> TavrelImageView::bitmapImageRep() const {
  // A set paramsBitmap_ takes precedence over the image's own rep.
  return paramsBitmap_ ? paramsBitmap_ : image_.bitmapImageRep();
}

void TavrelImageView::setImageUsingBitmapImageRep(std::shared_ptr<BitmapRep> rep) {
  // A null rep becomes an empty Image, which setImage turns into the placeholder.
  setImage(rep ? Image(std::move(rep)) : Image());
}

void TavrelImageView::setImageUsingBitmapImageRepData(QByteArrayView data) {
  setImageUsingBitmapImageRep(decodeBitmap(data));
}

// ---- drawing ----

void TavrelImageView::drawDocument(QPainter& painter, const QTransform& toDevice, const QRectF& dirty, int context) {
  // dirty is in document coordinates; only its part inside the frame is drawn.
  const QRectF area = intersection(dirty, QRectF(QPointF(0, 0), frame_));
  if (area.isEmpty()) return;
  painter.save();
  painter.setClipRect(toDevice.mapRect(area), Qt::IntersectClip);
  // Up to 200 % the image is filtered; above that, pixels are drawn unfiltered at their enlarged
  // size.
  const bool smooth = zoomPercent_ <= 200;
  // Below 50 % a halved copy drawn at a scale of 0.5 or more keeps every source pixel counted.
  int level = 0;
  if (smooth)
    while (level < 30 && getZoomFactor() * double(1 << (level + 1)) <= 1.0) ++level;
  const QImage& source = paintImage_->level(level);
  // Maps source pixels onto the frame and flips y, so source row 0 lands at the document's top (y
  // = frame height). The scale absorbs both the level's halving and the frame's rounding.
  const QTransform toDocument(frame_.width() / source.width(), 0, 0, -frame_.height() / source.height(), 0,
                              frame_.height());
  // A source pixel beyond the area on every side: the smoothing filter reads the neighbours of the
  // pixels at its edge, which a paint of the whole view or of a strip beside it must agree on.
  QRectF pixels = toDocument.inverted().mapRect(area);
  pixels = QRectF(QPointF(std::floor(pixels.left()) - 1, std::floor(pixels.top()) - 1),
                  QPointF(std::ceil(pixels.right()) + 1, std::ceil(pixels.bottom()) + 1))
               .intersected(QRectF(source.rect()));
  painter.setTransform(toDocument * toDevice);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  // The same rectangle serves as target and source, because the painter's transform maps source
  // pixels to the device.
  painter.drawImage(pixels, source, pixels);
  painter.setTransform(toDevice);
  {
    // Overlay listeners draw while context2 exists; it is destroyed inside this scope, before
    // painter.restore() undoes the clip and the transform.
    GraphicsContext context2(painter, context == kRenderScreen);
    context2.setImageInterpolation(smooth ? GraphicsContext::Interpolation::High : GraphicsContext::Interpolation::None);
    overlayGraphicsForRenderContext(context);
  }
  painter.restore();
}

void TavrelImageView::drawCenteringBackground(QPainter& painter) {
  // The document in device pixels; an opaque image hides the background under it.
  const DocumentMapping m = mapping();
  // The y flip of paintEvent applied to the frame. With a view 600 high, a frame 400 high and
  // origin.y = −100, the top is 600 − 100 − 400 = 100, so the document fills rows 100 to 500,
  // centred.
  const QRectF document(-m.origin.x(), m.visible.height() + m.origin.y() - frame_.height(), frame_.width(),
                        frame_.height());
  QRegion background(viewport()->rect());
  // Background behind an opaque image would be painted over at once; a transparent image keeps it
  // showing through.
  if (paintImage_->opaque) background -= QRegion(document.toAlignedRect());
  for (const QRect& r : background)
    painter.fillRect(r, fadedBackground(palette()));
  if (!centeringViewShouldDrawBorder()) return;
  // Framed by a black line just outside it, lifted by a shadow.
  painter.save();
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  // Pushed out by half a pixel so that the one-pixel line covers the pixels just outside the
  // document.
  painter.drawRect(document.adjusted(-0.5, -0.5, 0.5, 0.5));
  painter.restore();
  drawShadowAround(painter, document);
}

void TavrelImageView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  drawCenteringBackground(painter);
  const DocumentMapping m = mapping();
  // Device y = visible height + origin.y − document y. The inverse maps the dirty rectangle back
  // to document coordinates.
  const QTransform toDevice(1, 0, 0, -1, -m.origin.x(), m.visible.height() + m.origin.y());
  drawDocument(painter, toDevice, toDevice.inverted().mapRect(QRectF(event->rect())), kRenderScreen);
}

void TavrelImageView::overlayGraphicsForRenderContext(int context) {
  const QVariantMap dictionary = renderDictionary(context, getZoomFactor());
  auto& center = NotificationCenter::defaultCenter();
  // Posted in this order, so each listener draws over the layers before it.
  for (const QString& name : {kPrimaryRenderNotification, kSecondaryRenderNotification,
                              kTertiaryRenderNotification, kRenderNotification}) {
    center.postNotificationName(name, this, dictionary);
    if (GraphicsContext* gc = GraphicsContext::current()) gc->flush();  // each layer over the one before
  }
}

void TavrelImageView::renderOffscreenBand(QImage& band, int top) {
  QPainter painter(&band);
  // top is the band's first row counted down from the document's top. With a frame 1000 high and
  // top = 200, document y = 800 maps to the band's row 0.
  const QTransform toDevice(1, 0, 0, -1, 0, frame_.height() - top);
  drawDocument(painter, toDevice, toDevice.inverted().mapRect(QRectF(band.rect())), kRenderOffscreen);
}

void TavrelImageView::printView(QPrinter& printer) {
  PrintInfo info;
  info.setMargin(20);
  info.setPagination(PrintInfo::Pagination::Fit);
  info.setOrientationForSize(image_.size());
  printer.setPageLayout(info.layout);
  QPainter painter(&printer);
  const double resolution = printer.resolution() / 72.0;  // device pixels a point
  // The printable area in points, which fit compares against the frame.
  const QSizeF page = printer.pageLayout().paintRect(QPageLayout::Point).size();
  // Down to fit inside the margins, never up.
  const double fit = frame_.isEmpty() ? 1.0
                                      : std::min({1.0, page.width() / frame_.width(), page.height() / frame_.height()});
  const double s = resolution * fit;
  // Scaled to printer pixels and flipped so that the document's top lands at the page's top.
  const QTransform toDevice(s, 0, 0, -s, 0, frame_.height() * s);
  drawDocument(painter, toDevice, QRectF(QPointF(0, 0), frame_), kRenderNotScreen);
}

// ---- saving ----

void TavrelImageView::saveViewWithDefaultName(const QString& name) {
  if (!hasImage() || !saveImageController_) return;
  // The lambda keeps its own copy, so it encodes the image as it was when the save began, even if
  // the view changes in the meantime.
  const Image image = image_;
  saveImageController_->saveImage(
      SavePicture{QSize(image.pixelsWide(), image.pixelsHigh()),
                  [image](const QString& path, const SaveFormat& format) {
                    QString error;
                    const QByteArray bytes = image.representation(format.tag, format.factor, format.tiff, &error);
                    // An empty encoding throws, with the encoder's message when it gave one;
                    // otherwise the bytes are written atomically.
                    if (bytes.isEmpty()) throw ImageError(error.isEmpty() ? "the encoder gave no data" : error.toStdString());
                    sky::WriteFileAtomically(path.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
                  }},
      QString(), name, window());
}

void TavrelImageView::saveOverlaidViewWithDefaultName(const QString& name) {
  if (!hasImage() || !saveImageController_) return;
  // The frame is truncated to whole pixels and rendered band by band through renderOffscreenBand,
  // using the view's state when the callback runs.
  const QSize size(int(frame_.width()), int(frame_.height()));
  saveImageController_->saveImage(
      SavePicture{size,
                  [this, size](const QString& path, const SaveFormat& format) {
                    writeBanded(path, format, size, [this](QImage& band, int top) { renderOffscreenBand(band, top); });
                  }},
      QString(), name, window());
}

void TavrelImageView::saveViewAs() {
  if (!hasImage()) return;
  // The zoom is rounded and zero-padded to three digits: 50 % gives "view_050" and 1600 % gives
  // "view_1600".
  saveOverlaidViewWithDefaultName(QString::asprintf("view_%03d", int(std::lround(zoomPercent_))));
}

// ---- tools and marquee ----

void TavrelImageView::setToolMode(int mode) {
  toolMode_ = mode;
  // Leaving crosshair mode clears mouseInside_, so a later crosshair session starts with an entry
  // that takes focus.
  if (mode != kCrossHairTool) mouseInside_ = false;
  updateCursor(viewport()->mapFromGlobal(QCursor::pos()));
  queueRepaint();
}

void TavrelImageView::toolChange(int segmentTag) {
  // Only tags from kHandTool to kMarqueeTool inclusive change the mode; any other tag is ignored.
  if (segmentTag >= kHandTool && segmentTag <= kMarqueeTool) setToolMode(segmentTag);
}

bool TavrelImageView::validateMenuItem(QAction* item) const {
  // Every item is disabled without a real image; items are matched by their visible title.
  if (!hasImage()) return false;
  const QString title = item->text();
  const bool checks = title == "Hand Tool" || title == "Marquee Tool" || title == "CrossHair Tool" || title == "Actual Size";
  if (checks) {
    item->setCheckable(true);
    item->setChecked((title == "Hand Tool" && toolMode_ == kHandTool) || (title == "Marquee Tool" && toolMode_ == kMarqueeTool) ||
                     (title == "CrossHair Tool" && toolMode_ == kCrossHairTool) ||
                     (title == "Actual Size" && zoomPercent_ == 100));
  }
  return true;
}

QRectF TavrelImageView::selectionRect() const {
  // With no selection, the whole image counts as the selection.
  return hasMarqueeSelection() ? marqueeRect_ : QRectF(QPointF(0, 0), image_.size());
}

void TavrelImageView::loadMarqueeRect(QRectF imagePixels) {
  // Clipped to the image, then scaled to document points: (10, 20, 30, 40) at z = 1.5 becomes (15,
  // 30, 45, 60).
  marqueeRect_ = intersection(imagePixels, QRectF(QPointF(0, 0), image_.size()));
  zoomRect_ = roundedRect(marqueeRect_, getZoomFactor());
  // zoomSelectingRect_ is the base from which each later drag is computed.
  zoomSelectingRect_ = zoomRect_;
  queueRepaint();
}

int TavrelImageView::marqueeToolModeForLocation(QPointF p) const {
  const QRectF r = zoomRect_;
  // Outside an 8-point band around the marquee, a press starts a new marquee (1). Inside the
  // 8-point inset it moves the marquee (6). Otherwise the codes follow a keypad in y-up terms: 2,
  // 3 and 4 along the top, 5 and 7 on the sides, 8, 9 and 10 along the bottom.
  if (!pointInRect(p, r.adjusted(-8, -8, 8, 8))) return 1;
  const QRectF inner = r.adjusted(8, 8, -8, -8);
  if (inner.width() > 0 && inner.height() > 0 && pointInRect(p, inner)) return 6;
  const QPointF c = r.center();
  // Bounding the limits by the centre keeps the split sensible for small marquees. For (0,0,10,10)
  // the inner rectangle is inverted (left 8, right 2), so both limits become the centre at 5, and
  // the point is classed by which side of the centre it falls on.
  const double left = std::min(inner.left(), c.x()), right = std::max(inner.right(), c.x());
  // In y-up coordinates QRectF's top() is the lower edge, so "bottom" takes the inner top() and
  // "top" takes the inner bottom().
  const double bottom = std::min(inner.top(), c.y()), top = std::max(inner.bottom(), c.y());
  if (p.x() <= left) return p.y() >= top ? 2 : p.y() <= bottom ? 8 : 5;
  if (p.x() < right) return p.y() >= top ? 3 : 9;
  return p.y() >= top ? 4 : p.y() <= bottom ? 10 : 7;
}

void TavrelImageView::marqueeRectForLocation(QPointF p, bool option) {
  // The offset is measured from the press point, and the edits start from zoomSelectingRect_, so
  // each move recomputes the rectangle instead of accumulating onto it.
  const QPointF s = documentFromWindow(downPt_);
  const double dx = p.x() - s.x(), dy = p.y() - s.y();
  double x = zoomSelectingRect_.x(), y = zoomSelectingRect_.y();
  double w = zoomSelectingRect_.width(), h = zoomSelectingRect_.height();
  QRectF r;
  if (marqueeToolMode_ == 1) {
    // Mode 1 draws a new marquee from the press to the mouse, or from the press as its centre when
    // Option is held.
    r = option ? NSMakeRectFromCenter(s, p) : NSMakeRectFromCorner(s, p);
  } else {
    // Without Option the opposite edges stay; with it the marquee changes about its centre.
    const double k = option ? 2 : 1;
    const bool moveLeft = marqueeToolMode_ == 2 || marqueeToolMode_ == 5 || marqueeToolMode_ == 8;
    const bool moveRight = marqueeToolMode_ == 4 || marqueeToolMode_ == 7 || marqueeToolMode_ == 10;
    const bool moveTop = marqueeToolMode_ >= 2 && marqueeToolMode_ <= 4;
    const bool moveBottom = marqueeToolMode_ >= 8 && marqueeToolMode_ <= 10;
    if (marqueeToolMode_ == 6) {
      x += dx;
      y += dy;
    }
    if (moveLeft) {
      x += dx;
      // Take x = 10 and w = 100 with the left edge dragged by dx = 5. Without Option, x becomes 15
      // and w 95, so the right edge stays at 110. With Option, w becomes 90, so the right edge
      // moves in to 105.
      w -= k * dx;
    }
    if (moveRight) {
      if (option) x -= dx;
      w += k * dx;
    }
    if (moveTop) {
      if (option) y -= dy;
      // The top edge is y + h in y-up coordinates, so it moves by growing h; with Option, y moves
      // the opposite way to keep the centre fixed.
      h += k * dy;
    }
    if (moveBottom) {
      y += dy;
      h -= k * dy;
    }
    r = QRectF(x, y, w, h);
  }
  // Clipped to the frame; only a new marquee also moves the base during the drag.
  zoomRect_ = intersection(r, QRectF(QPointF(0, 0), frame_));
  if (marqueeToolMode_ == 1) zoomSelectingRect_ = zoomRect_;
  // Converted back to image pixels by dividing by the zoom and rounding each component.
  marqueeRect_ = roundedRect(zoomRect_, 1.0 / getZoomFactor());
}

QPointF TavrelImageView::imagePixel(QPointF document) const {
  const double z = getZoomFactor();
  // Rounded to the nearest image pixel, then narrowed to float.
  return QPointF(float(std::round(document.x() / z)), float(std::round(document.y() / z)));
}

QPointF TavrelImageView::windowPoint(QPointF viewport) const {
  // Viewport y runs down and window y runs up from the viewport's bottom; documentFromWindow
  // undoes the flip before mapping.
  return QPointF(viewport.x(), this->viewport()->height() - viewport.y());
}

QPointF TavrelImageView::documentFromWindow(QPointF window) const {
  return mapping().toDocument(QPointF(window.x(), viewport()->height() - window.y()));
}

void TavrelImageView::broadcastPoint(QPointF point, const QString& name) {
  NotificationCenter::defaultCenter().postNotificationName(
      name, this, QVariantMap{{"point.x", float(point.x())}, {"point.y", float(point.y())}});
}

void TavrelImageView::crossHairExited() {
  mouseInside_ = false;
  clearFocus();
  // (−1, −1) tells listeners that the pointer has left the image.
  broadcastPoint(QPointF(-1, -1), kCrossHairMouseMovedNotification);
}

bool TavrelImageView::viewportEvent(QEvent* event) {
  // Qt reports leaving the viewport here rather than as a mouse event, so the crosshair exit must
  // be caught in this handler.
  if (event->type() == QEvent::Leave && toolMode_ == kCrossHairTool && mouseInside_) crossHairExited();
  return QAbstractScrollArea::viewportEvent(event);
}

void TavrelImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const bool option = optionKey();
  // The press is kept in window coordinates, with the origin at that moment, for hand drags and
  // marquee edits to measure from.
  downPt_ = windowPoint(event->position());
  const QPointF p = mapping().toDocument(event->position());
  viewOriginLoc_ = origin_;
  if (toolMode_ == kCrossHairTool) {
    // A crosshair press is reported only with Option held and only over the visible document.
    if (pointInRect(p, visibleRect()) && option) broadcastPoint(imagePixel(p), kCrossHairMouseDownNotification);
  } else if (toolMode_ == kHandTool) {
    // Shows the closed hand until release resets it to 0.
    handToolMode_ = 1;
    if (option) broadcastPoint(imagePixel(p), kHandMouseDownNotification);
  } else if (toolMode_ == kMarqueeTool) {
    // The handle is chosen at the press and held for the whole drag.
    marqueeToolMode_ = marqueeToolModeForLocation(p);
    marqueeRectForLocation(p, option);
  }
  updateCursor(event->position());
  queueRepaint();
}

void TavrelImageView::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = mapping().toDocument(event->position());
  const bool option = optionKey();
  if (!(event->buttons() & Qt::LeftButton)) {  // a plain move: the crosshair reports it
    if (toolMode_ == kCrossHairTool) {
      if (pointInRect(p, visibleRect())) {
        if (!mouseInside_) {
          mouseInside_ = true;
          setFocus();
        }
        broadcastPoint(imagePixel(p), kCrossHairMouseMovedNotification);
      } else if (mouseInside_) {
        crossHairExited();
      }
    }
    updateCursor(event->position());
    return;
  }
  if (toolMode_ == kHandTool) {
    if (option) {
      broadcastPoint(imagePixel(p), kHandMouseDraggedNotification);
    } else {
      const QPointF location = windowPoint(event->position());
      // Both window and document y run up, so subtracting the mouse's travel moves the origin
      // opposite to it: dragging 10 to the right lowers origin x by 10, and the image follows the
      // mouse.
      scrollPoint(viewOriginLoc_ - (location - downPt_));
    }
  } else if (toolMode_ == kMarqueeTool) {
    if (pointInRect(p, visibleRect())) {
      // While the mouse is over the view the reference is refreshed; once it leaves, the view
      // scrolls by however far the mouse now is past the last point seen inside.
      originLoc_ = origin_;
      refLoc_ = p;
    } else {  // outside: scroll as far as the mouse has left the visible area
      scrollPoint(originLoc_ + (p - refLoc_));
    }
    marqueeRectForLocation(p, option);
  }
  queueRepaint();
}

void TavrelImageView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  if (toolMode_ == kHandTool) {
    handToolMode_ = 0;
    broadcastMessage(this, kViewGeometryChangedNotification);
  } else if (toolMode_ == kMarqueeTool) {
    // The release position gives the final rectangle, which becomes the base for the next drag.
    marqueeRectForLocation(mapping().toDocument(event->position()), optionKey());
    marqueeToolMode_ = 0;
    zoomSelectingRect_ = zoomRect_;
  }
  updateCursor(event->position());
  queueRepaint();
}

void TavrelImageView::updateCursor(QPointF viewportPoint) {
  const QPointF p = mapping().toDocument(viewportPoint);
  QCursor cursor(Qt::ArrowCursor);
  // Outside the visible document the arrow stays whatever the tool.
  if (!pointInRect(p, visibleRect())) {
  } else if (toolMode_ == kCrossHairTool) {
    cursor = QCursor(Qt::CrossCursor);
  } else if (toolMode_ == kHandTool) {
    cursor = QCursor(handToolMode_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
  } else if (toolMode_ == kMarqueeTool && !zoomRect_.isEmpty()) {
    // The handle codes from marqueeToolModeForLocation map to the matching resize cursors; inside
    // the marquee a hand shows, closed while it is being moved.
    switch (marqueeToolModeForLocation(p)) {
      case 2: cursor = resizeTopLeftCursor(); break;
      case 4: cursor = resizeTopRightCursor(); break;
      case 8: cursor = resizeBottomLeftCursor(); break;
      case 10: cursor = resizeBottomRightCursor(); break;
      case 3: case 9: cursor = QCursor(Qt::SizeVerCursor); break;
      case 5: case 7: cursor = QCursor(Qt::SizeHorCursor); break;
      case 6: cursor = QCursor(marqueeToolMode_ == 6 ? Qt::ClosedHandCursor : Qt::OpenHandCursor); break;
      default: cursor = QCursor(Qt::CrossCursor); break;
    }
  }
  viewport()->setCursor(cursor);
}

void TavrelImageView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TavrelImageView::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TavrelImageView::dropEvent(QDropEvent* event) {
  // Only the first local file is passed on; if there is none, the drop is left unaccepted.
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    NotificationCenter::defaultCenter().postNotificationName(kFileOpenRequestNotification, this,
                                                             QVariantMap{{"path", url.toLocalFile()}});
    event->acceptProposedAction();
    return;
  }
}

// ---- the marquee ----

void TavrelImageView::render() {
  // Called during this view's render pass, so the marquee draws over the image only in marquee
  // mode with a selection.
  if (toolMode_ == kMarqueeTool && hasMarqueeSelection()) drawMarquee();
  if (hasImage()) broadcastMessage(this, kImageMarqueeChangingNotification);
}

void TavrelImageView::drawMarquee() {
  GraphicsContext* gc = GraphicsContext::current();
  if (!gc) return;
  // The zoom as a factor; line widths never go below one point.
  const double z = zoomPercent_ / 100;
  const QRectF R = zoomRect_;
  const QPointF c = R.center();
  const double line = std::max(z, 1.0);
  gc->saveGraphicsState();

  QPainterPath surround;
  // Even-odd fill of the frame and the marquee together dims everything outside the marquee.
  surround.setFillRule(Qt::OddEvenFill);
  surround.addRect(QRectF(QPointF(0, 0), frame_));
  surround.addRect(R);
  gc->setColor(QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3, 0.2f));
  gc->fill(surround);

  QFont font(QStringLiteral("Verdana"));
  // The label font is 12 points scaled by the zoom, but never smaller than 12.
  font.setPointSizeF(std::max(12 * z, 12.0));
  QFont small = font;
  small.setPointSizeF(font.pointSizeF() * 0.7);
  const QColor label = QColor::fromRgbF(1, 1, 1, 0.7f);
  const auto segment = [](QPainterPath& path, QPointF a, QPointF b) {
    path.moveTo(a);
    path.lineTo(b);
  };

  // The reticle only shows when the marquee is at least 50 image pixels on each side.
  if (marqueeRect_.width() >= 50 && marqueeRect_.height() >= 50) {
    gc->saveGraphicsState();
    gc->setShadow(shadowWithOffset(QSizeF(0, 0), 3, Qt::black));
    gc->setColor(label);
    QPainterPath reticle;
    for (const QPointF d : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
      segment(reticle, c + d * 10 * z, c + d * 16 * z);
    reticle.addEllipse(c, 10 * z, 10 * z);
    reticle.addEllipse(c, 0.5 * z, 0.5 * z);
    segment(reticle, QPointF(c.x(), R.bottom()), QPointF(c.x(), R.bottom() - 6 * z));
    segment(reticle, QPointF(c.x(), R.top()), QPointF(c.x(), R.top() + 6 * z));
    segment(reticle, QPointF(R.left(), c.y()), QPointF(R.left() + 6 * z, c.y()));
    segment(reticle, QPointF(R.right(), c.y()), QPointF(R.right() - 6 * z, c.y()));
    gc->stroke(reticle, line);
    gc->restoreGraphicsState();
  }

  gc->setColor(label);
  // Measurement arrows and pixel counts show only at zooms of about 50 % or more.
  if (z >= 0.499) {
    const auto arrow = [&](QPointF a, QPointF b) {
      BezierPath path = BezierPath::arrowLineStart({float(a.x()), float(a.y())}, {float(b.x()), float(b.y())}, 10 * z, 15);
      path.lineWidth = line;
      fillStroke(path);
    };
    QPainterPath extensions;
    if (marqueeRect_.width() >= 50) {
      // Arrows sit 7z beyond the lower and upper edges, with extension lines from 2.1z to 12.6z
      // out at each side, and the width label is drawn above and below.
      for (const double y : {R.top() - 7 * z, R.bottom() + 7 * z})
        arrow(QPointF(R.left() + 2.1 * z, y), QPointF(R.right() - 2.1 * z, y));
      for (const double x : {R.left(), R.right()}) {
        segment(extensions, QPointF(x, R.top() - 2.1 * z), QPointF(x, R.top() - 12.6 * z));
        segment(extensions, QPointF(x, R.bottom() + 2.1 * z), QPointF(x, R.bottom() + 12.6 * z));
      }
      const PixelsLabel width{QString::number(marqueeRect_.width(), 'f', 0), font, small};
      width.draw(*gc, QPointF(c.x() - width.width() / 2, R.top() - 9 * z - width.height()));
      width.draw(*gc, QPointF(c.x() - width.width() / 2, R.bottom() + 13 * z));
    }
    if (marqueeRect_.height() >= 50) {
      for (const double x : {R.left() - 7 * z, R.right() + 7 * z})
        arrow(QPointF(x, R.top() + 2.1 * z), QPointF(x, R.bottom() - 2.1 * z));
      for (const double y : {R.top(), R.bottom()}) {
        segment(extensions, QPointF(R.left() - 2.1 * z, y), QPointF(R.left() - 12.6 * z, y));
        segment(extensions, QPointF(R.right() + 2.1 * z, y), QPointF(R.right() + 12.6 * z, y));
      }
      const PixelsLabel height{QString::number(marqueeRect_.height(), 'f', 0), font, small};
      // The height labels sit beside the left and right edges, about level with the centre.
      const double bottom = c.y() + 3 * z - height.height() / 2;
      height.draw(*gc, QPointF(R.left() - 13 * z - height.width(), bottom));
      height.draw(*gc, QPointF(R.right() + 13 * z, bottom));
    }
    if (!extensions.isEmpty()) gc->stroke(extensions, line);
  }

  const QRectF m = marqueeRect_;
  const auto corner = [](double x, double y) {
    return QStringLiteral("(%1,%2)").arg(QString::number(x, 'f', 0), QString::number(y, 'f', 0));
  };
  const QFontMetricsF metrics(font);
  // R.top() is the lower edge in y-up coordinates, so the lower labels go below the marquee and
  // the upper labels above it.
  const double lowerBottom = R.top() - 7 * z - metrics.height() / 2, upperBottom = R.bottom() + 4 * z;
  // The corners are inclusive pixel indices. For m = (10, 20, 100, 50) the labels read (10,20),
  // (10,69), (109,20) and (109,69).
  const QString lowerLeft = corner(m.x(), m.y()), upperLeft = corner(m.x(), m.y() + m.height() - 1);
  drawPlainLabel(*gc, lowerLeft, font, QPointF(R.left() - 3 * z - metrics.horizontalAdvance(lowerLeft), lowerBottom));
  drawPlainLabel(*gc, upperLeft, font, QPointF(R.left() - 3 * z - metrics.horizontalAdvance(upperLeft), upperBottom));
  drawPlainLabel(*gc, corner(m.x() + m.width() - 1, m.y()), font, QPointF(R.right() + 4 * z, lowerBottom));
  drawPlainLabel(*gc, corner(m.x() + m.width() - 1, m.y() + m.height() - 1), font, QPointF(R.right() + 4 * z, upperBottom));

  // The white outline is stroked last, over the dimming, reticle and labels.
  gc->setColor(Qt::white);
  QPainterPath outline;
  outline.addRect(R);
  gc->stroke(outline, line);
  gc->restoreGraphicsState();
}

}  // namespace fw

#include <QPaintEngine>

#include "fenwarde/browser/overlays/fitser_overlays.h"
#include "fenwarde/kit/graphics_context.h"

namespace fw {

NGCFITSerGrid::NGCFITSerGrid(OverlayContext& context) : context_(context) {
  auto& center = NotificationCenter::defaultCenter();
  subscriptions_.push_back(center.subscribe(kImageLoadedNotification, nullptr, [this](const Notification&) { generateGrid(); }));
  subscriptions_.push_back(center.subscribe(kSecondaryRenderNotification, context.renderSender(),
                                            [this](const Notification& note) { renderGrid(note); }));
}

namespace {

std::vector<QPainterPath> polylines(const BezierPath& path) {
  std::vector<QPainterPath> lines;
  for (const BezierPath::Element& e : path.elements()) {
    const QPointF p(e.points[0].x, e.points[0].y);
    if (e.kind == BezierPath::Kind::MoveTo || lines.empty()) lines.emplace_back(p);
    else lines.back().lineTo(p);
  }
  return lines;
}

// The parts of the lines near `area` [image pixels], scaled to view units: whole segments, so
// every join inside the area stays as it was.
std::vector<QPainterPath> visibleParts(const std::vector<QPainterPath>& lines, const QRectF& area, double zoom) {
  std::vector<QPainterPath> parts;
  for (const QPainterPath& line : lines) {
    if (!line.controlPointRect().intersects(area)) continue;
    bool open = false;
    for (int i = 1; i < line.elementCount(); ++i) {
      const QPointF a = line.elementAt(i - 1), b = line.elementAt(i);
      if (!QRectF(a, b).normalized().adjusted(-1, -1, 1, 1).intersects(area)) {
        open = false;
        continue;
      }
      if (!open) parts.emplace_back(a * zoom);
      parts.back().lineTo(b * zoom);
      open = true;
    }
  }
  return parts;
}

}  // namespace

void NGCFITSerGrid::generateGrid() {
  paths_ = fw::generateGrid(*context_.fitser, numericValue(context_.minorGridText()),
                            numericValue(context_.majorGridText()));
  fineLines_ = polylines(paths_.fine);
  coarseLines_ = polylines(paths_.coarse);
  layer_.drawn = false;
}

void NGCFITSerGrid::renderGrid(const Notification& note) {
  const auto in = renderInputs(context_, note);
  GraphicsContext* gc = GraphicsContext::current();
  if (!in || !gc || !context_.params->boolForKey("Show Grid BOOL")) return;
  const QColor colour = context_.color("Grid Color");
  const double z = in->zoom, margin = in->lineWidth + 1;
  // Strokes the lines near `area` [view units].
  const auto stroke = [&](GraphicsContext& into, const QColor& c, const QRectF& area) {
    const QRectF near = area.adjusted(-margin, -margin, margin, margin);
    const QRectF pixels(near.topLeft() / z, near.bottomRight() / z);
    into.saveGraphicsState();
    into.setShadow(std::nullopt);
    into.setColor(c);
    // One polyline at a time: a path of crossing lines would be filled as one shape.
    for (const QPainterPath& part : visibleParts(fineLines_, pixels, z)) into.stroke(part, in->lineWidth);
    for (const QPainterPath& part : visibleParts(coarseLines_, pixels, z)) into.stroke(part, in->lineWidth * 0.5);
    into.restoreGraphicsState();
  };
  QPainter& painter = gc->painter();
  // Printing and PDF keep vectors (and a page-sized layer would be huge).
  if (colour.alpha() == 255 || painter.paintEngine()->type() != QPaintEngine::Raster)
    return stroke(*gc, colour, gc->dirtyRect());
  // A translucent stroke of long polylines is many times slower than an opaque one on a raster:
  // the lines go opaque into a layer laid down at the colour's alpha (overlaps blend once).
  const QRectF area = gc->dirtyRect().adjusted(-margin, -margin, margin, margin);
  const QRect device = painter.worldTransform().mapRect(area).toAlignedRect() &
                       QRect(0, 0, painter.device()->width(), painter.device()->height());
  if (device.isEmpty()) return;
  QColor opaque = colour;
  opaque.setAlpha(255);
  const QTransform toLayer = painter.worldTransform() * QTransform::fromTranslate(-device.x(), -device.y());
  // The last layer serves where it overlaps this one when only whole pixels apart (a scroll):
  // the rasteriser places a shape moved by whole pixels on the same fractions.
  const QTransform& last = layer_.toLayer;
  const QPoint shift(qRound(toLayer.dx() - last.dx()), qRound(toLayer.dy() - last.dy()));
  const bool reuse = layer_.drawn && layer_.colour == opaque.rgba() && layer_.lineWidth == in->lineWidth &&
                     layer_.zoom == z && movedByWholePixels(last, toLayer);
  QImage& next = layer_.spare;
  if (next.size() != device.size()) next = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
  next.fill(Qt::transparent);
  QRegion fresh(next.rect());
  if (reuse) {
    QPainter copy(&next);
    copy.setCompositionMode(QPainter::CompositionMode_Source);
    copy.drawImage(shift, layer_.pixels);
    fresh -= QRect(shift, layer_.pixels.size());
  }
  if (!fresh.isEmpty()) {
    QPainter into(&next);
    into.setClipRegion(fresh);
    into.setTransform(toLayer);
    GraphicsContext layerContext(into, gc->isDrawingToScreen());
    stroke(layerContext, opaque, layerContext.dirtyRect());
  }
  std::swap(layer_.pixels, layer_.spare);
  layer_.toLayer = toLayer;
  layer_.colour = opaque.rgba();
  layer_.lineWidth = in->lineWidth;
  layer_.zoom = z;
  layer_.drawn = true;
  painter.save();
  painter.resetTransform();
  painter.setOpacity(painter.opacity() * colour.alphaF());
  painter.drawImage(device.topLeft(), layer_.pixels);
  painter.restore();
}

}  // namespace fw

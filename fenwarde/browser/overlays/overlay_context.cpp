/*
 * Supplies the overlay controllers' shared helpers: default colours and settings, the drawing
 * values carried by a render notification, measured lines of text, and a device-pixel layer that
 * saves redrawing. Text widths and font heights are cached per thread, so labels laid out every
 * paint are measured once. KeptLayer::paint compares each paint's recipe and transform with the
 * last one. A changed recipe or a fractional move draws directly, while a repeat or a whole-pixel
 * move reuses or rebuilds its image and copies out the visible part. ShownMarkers writes its
 * recipe as markers are added, then draws them all through a KeptLayer, and strokeMarker splits a
 * marker's leader on a device pixel edge.
 */
#include "fenwarde/browser/overlays/overlay_context.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPaintEngine>
#include <cmath>

#include "fenwarde/kit/graphics_context.h"

namespace fw {

// The table is built on the first call; any key it lacks falls back to white.
QColor OverlayContext::defaultOverlayColor(const QString& key) {
  static const QMap<QString, QColor> kColours = {
      {"Grid Color", QColor::fromRgbF(0.4f, 0.6f, 1.0f, 0.6f)},
      {"NGC Label Color", QColor::fromRgbF(1.0f, 0.85f, 0.2f, 1)},
      {"Messier Label Color", QColor::fromRgbF(1.0f, 0.3f, 0.3f, 1)},
      {"IC Label Color", QColor::fromRgbF(0.3f, 1.0f, 0.4f, 1)},
      {"Star Label Color", QColor::fromRgbF(0.5f, 0.8f, 1.0f, 1)},
      {"Camera Stroke Color", QColor::fromRgbF(1.0f, 1.0f, 1.0f, 1)},
      {"Camera Fill Color", QColor::fromRgbF(0.2f, 0.4f, 1.0f, 0.25f)}};
  return kColours.value(key, Qt::white);
}

std::optional<RenderInputs> renderInputs(const OverlayContext& context, const Notification& note) {
  // Past these checks each field is overwritten with what the dictionary holds, not left at the
  // struct's defaults.
  if (note.userInfo.isEmpty() || !context.view || !context.view->hasImage()) return std::nullopt;
  const ParamDict info(note.userInfo);
  RenderInputs in;
  in.zoom = info.floatForKey("ZoomFactor");
  in.lineWidth = info.floatForKey("LineWidth");
  in.deviceFactor = info.floatForKey("DeviceFactor");
  in.renderContext = info.intForKey("renderContext");
  const QVariant shadow = note.userInfo.value("Shadow");
  // The shadow is taken only when the variant really holds a Shadow; any other value leaves it
  // empty, so the drawing goes without one.
  if (shadow.userType() == qMetaTypeId<Shadow>()) in.shadow = shadow.value<Shadow>();
  return in;
}

ParamDict overlaySettingDefaults() {
  ParamDict d;
  d.setFloat(60, "DSS Image Width arcmin");
  d.setFloat(60, "DSS Image Height arcmin");
  // The four camera placement values start at zero.
  for (const char* key : {"Camera Vert Offset", "Camera Horz Offset", "Camera Angle", "Camera Reference Angle"})
    d.setFloat(0, key);
  d.insert("Camera ID", QStringLiteral("SBIG ST-2000XM TC237"));
  d.setFloat(2500, "Camera Focal Length mm");
  // These flags, "Magnitudes" and "Hipparcos" included, start as 1; opacity by magnitude starts at
  // 0.
  for (const char* key : {"Show Labels BOOL", "Show Grid BOOL", "Camera Overlay BOOL",
                          "Camera Angle Correction BOOL", "Magnitudes", "Hipparcos"})
    d.setInt(1, key);
  d.setInt(0, "Opacity Using Magnitude");
  return d;
}

namespace {

// Text metrics, kept: measuring lays the text out, and the same labels come back every paint.
struct FontSpan {
  double ascent, descent;
};
// Entries are never dropped: one per distinct font key for the life of the thread.
FontSpan span(const QFont& font) {
  thread_local QHash<QString, FontSpan> known;
  const QString key = font.key();
  auto found = known.constFind(key);
  if (found != known.constEnd()) return *found;
  const QFontMetricsF m(font);
  return *known.insert(key, {m.ascent(), m.descent()});
}

double advance(const QString& text, const QFont& font) {
  thread_local QHash<QString, double> known;
  // The NUL keeps the font key and the text apart in the combined key.
  const QString key = font.key() + QChar(0) + text;
  auto found = known.constFind(key);
  if (found != known.constEnd()) return *found;
  // Past 16384 entries the whole table is dropped rather than single entries, which bounds memory
  // while labels keep changing.
  if (known.size() > 16384) known.clear();
  return *known.insert(key, QFontMetricsF(font).horizontalAdvance(text));
}

}  // namespace

TextLine::TextLine(std::vector<TextRun> laidOut) : runs(std::move(laidOut)) {
  double ascent = 0;
  for (const TextRun& run : runs) {
    const FontSpan m = span(run.font);
    // Each run starts where the earlier ones end: widths 30 and 12 give starts 0 and 30 and a
    // width of 42.
    starts.push_back(box.width);
    box.width += advance(run.text, run.font);
    ascent = std::max(ascent, m.ascent);
    box.descent = std::max(box.descent, m.descent);
  }
  // The height stacks the tallest ascent over the deepest descent, even when they come from
  // different runs.
  box.height = ascent + box.descent;
}

void TextLine::draw(QPointF origin) const {
  GraphicsContext* gc = GraphicsContext::current();
  // Without a current context there is nowhere to draw.
  if (!gc) return;
  for (size_t i = 0; i < runs.size(); ++i)
    if (!runs[i].text.isEmpty())
      gc->drawText(runs[i].text, QPointF(origin.x() + starts[i], origin.y() + box.descent), runs[i].font);
}

// Builds a fresh line on each call; the per-thread caches keep repeated measuring cheap.
TextBox measure(const std::vector<TextRun>& runs) { return TextLine(runs).box; }

void drawText(const std::vector<TextRun>& runs, QPointF origin) { TextLine(runs).draw(origin); }

double drawingRoom(double lineWidth, const std::optional<Shadow>& shadow) {
  // Example: offset (2, -3) and blur 4 give 2 + 3 + 12 + 2 = 19; with line width 1 the room is 2 +
  // 2 + 19 = 23. A negative blur counts as 0.
  const double blur = shadow ? std::abs(shadow->offset.width()) + std::abs(shadow->offset.height()) +
                                   3 * std::max(0.0, shadow->blurRadius) + 2
                             : 0;
  return 2 * lineWidth + 2 + blur;
}

bool movedByWholePixels(const QTransform& before, const QTransform& now) {
  const double dx = now.dx() - before.dx(), dy = now.dy() - before.dy();
  // A shift of 3.0 device pixels passes and 2.5 does not; any change of scale, rotation or shear
  // fails.
  return now.isAffine() && before.isAffine() && now.m11() == before.m11() && now.m12() == before.m12() &&
         now.m21() == before.m21() && now.m22() == before.m22() && dx == std::round(dx) && dy == std::round(dy);
}

void KeptLayer::paint(GraphicsContext& gc, const QRectF& reach, const QByteArray& recipe,
                      const std::function<void(GraphicsContext&)>& draw) {
  QPainter& painter = gc.painter();
  // Any other paint engine gets the drawing itself.
  if (painter.paintEngine()->type() != QPaintEngine::Raster) return draw(gc);
  const QTransform toDevice = painter.worldTransform();
  const QRect screen(0, 0, painter.device()->width(), painter.device()->height());
  // Only the dirty part of the reach, in device pixels and clipped to the device, is ever copied
  // out.
  const QRect visible = toDevice.mapRect(reach & gc.dirtyRect()).toAlignedRect() & screen;
  if (visible.isEmpty()) return;
  if (recipe != recipe_ || !movedByWholePixels(toDevice_, toDevice)) {
    // A drawing that changes from paint to paint gains nothing from a layer.
    recipe_ = recipe;
    toDevice_ = toDevice;
    // Clearing the flag makes the next paint with the same recipe and transform build the layer.
    layered_ = false;
    return draw(gc);
  }
  // Updated even when the layer is reused, so the next comparison is with this paint.
  toDevice_ = toDevice;
  // The layer's place on the device now: it moves with the view.
  QPoint at = (toDevice.map(QPointF(0, 0)) - toLayer_.map(QPointF(0, 0))).toPoint();
  // Rebuilt when there is no layer yet, or when the view has moved so the visible part falls
  // outside it.
  if (!layered_ || !QRect(at, pixels_.size()).contains(visible)) {
    // The whole reach when that is not much more than the device, so that later moves by whole
    // pixels find it drawn. The layer starts on a 16-pixel grid of the device, the grid the
    // shadow masks sample on, so its shadows come out as they would drawn directly.
    QRect area = toDevice.mapRect(reach).toAlignedRect();
    // When the reach covers more than four device areas, only the visible part is layered.
    if (qint64(area.width()) * area.height() > 4 * qint64(screen.width()) * screen.height()) area = visible;
    // Masking rounds down, negatives too: left 37 becomes 32 and top -5 becomes -16. setTopLeft
    // then grows the area so it still covers.
    at = QPoint(area.left() & ~15, area.top() & ~15);
    area.setTopLeft(at);
    // The image is reallocated only on a size change; the fill clears the previous drawing.
    if (pixels_.size() != area.size()) pixels_ = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    pixels_.fill(Qt::transparent);
    toLayer_ = toDevice * QTransform::fromTranslate(-at.x(), -at.y());
    QPainter into(&pixels_);
    into.setTransform(toLayer_);
    // A context of its own sends the drawing into the layer and keeps whether the target is the
    // screen.
    GraphicsContext layer(into, gc.isDrawingToScreen());
    draw(layer);
    layered_ = true;
  }
  painter.save();
  // The copy is in device pixels, so the world transform is set aside and restored afterwards.
  painter.resetTransform();
  // Copies only the visible rectangle, taken from the layer at its offset `at`.
  painter.drawImage(visible.topLeft(), pixels_, visible.translated(-at));
  painter.restore();
}

void ShownMarkers::paint(
    KeptLayer& layer, GraphicsContext& gc,
    const std::function<void(GraphicsContext& into, const QTransform& toDevice, const Marker&)>& draw) const {
  // Reaches only the dirty rectangle; the recipe built by the constructor, depend and add decides
  // whether the layer is reused.
  layer.paint(gc, gc.dirtyRect(), recipe_, [&](GraphicsContext& into) {
    into.saveGraphicsState();
    into.setShadow(shadow_);
    // The layer painter's transform, not gc's, so strokeMarker's pixel-edge cuts match the pixels
    // being drawn.
    const QTransform toDevice = into.painter().worldTransform();
    for (const Marker& marker : markers_) {
      into.setColor(marker.shade);
      draw(into, toDevice, marker);
    }
    into.restoreGraphicsState();
  });
}

void appendShadow(QDataStream& recipe, const std::optional<Shadow>& shadow) {
  // The flag comes first, so "no shadow" and a shadow never write the same recipe.
  recipe << shadow.has_value();
  if (shadow) recipe << shadow->offset << shadow->blurRadius << shadow->color;
}

void strokeMarker(GraphicsContext& gc, const QTransform& toDevice, const std::function<QPainterPath(double until)>& marker,
                  double y, double clear, double end, double width) {
  // A pixel edge in x is a line in view units only while the device neither turns nor mirrors x.
  if (toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0) {
    // The first pixel edge past the marks' ink (`clear` and the stroke's half width).
    const double edge = std::ceil(toDevice.map(QPointF(clear + width / 2, y)).x());
    // Back to view units. With m11 2, dx 10, clear 5.2 and width 1: device x 21.4, edge 22, cut
    // (22 - 10) / 2 = 6.
    const double cut = (edge - toDevice.dx()) / toDevice.m11();
    if (cut < end) {
      gc.stroke(marker(cut), width);
      QPainterPath leader(QPointF(cut, y));  // from the edge: the same length, the same picture
      leader.lineTo(end, y);
      gc.stroke(leader, width);
      return;
    }
  }
  // Rotated, sheared or x-mirrored devices, and cuts at or past `end`, take a single stroke.
  gc.stroke(marker(end), width);
}

}  // namespace fw

#include "fenwarde/browser/overlays/overlay_context.h"

#include <QFontMetricsF>
#include <QHash>

#include "fenwarde/kit/graphics_context.h"

namespace fw {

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
  if (note.userInfo.isEmpty() || !context.view || !context.view->hasImage()) return std::nullopt;
  const ParamDict info(note.userInfo);
  RenderInputs in;
  in.zoom = info.floatForKey("ZoomFactor");
  in.lineWidth = info.floatForKey("LineWidth");
  in.deviceFactor = info.floatForKey("DeviceFactor");
  in.renderContext = info.intForKey("renderContext");
  const QVariant shadow = note.userInfo.value("Shadow");
  if (shadow.userType() == qMetaTypeId<Shadow>()) in.shadow = shadow.value<Shadow>();
  return in;
}

ParamDict overlaySettingDefaults() {
  ParamDict d;
  d.setFloat(60, "DSS Image Width arcmin");
  d.setFloat(60, "DSS Image Height arcmin");
  for (const char* key : {"Camera Vert Offset", "Camera Horz Offset", "Camera Angle", "Camera Reference Angle"})
    d.setFloat(0, key);
  d.insert("Camera ID", QStringLiteral("SBIG ST-2000XM TC237"));
  d.setFloat(2500, "Camera Focal Length mm");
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
  const QString key = font.key() + QChar(0) + text;
  auto found = known.constFind(key);
  if (found != known.constEnd()) return *found;
  if (known.size() > 16384) known.clear();
  return *known.insert(key, QFontMetricsF(font).horizontalAdvance(text));
}

}  // namespace

TextBox measure(const std::vector<TextRun>& runs) {
  TextBox box;
  double ascent = 0;
  for (const TextRun& run : runs) {
    const FontSpan m = span(run.font);
    box.width += advance(run.text, run.font);
    ascent = std::max(ascent, m.ascent);
    box.descent = std::max(box.descent, m.descent);
  }
  box.height = ascent + box.descent;
  return box;
}

void drawText(const std::vector<TextRun>& runs, QPointF origin) {
  GraphicsContext* gc = GraphicsContext::current();
  if (!gc) return;
  const TextBox box = measure(runs);
  double x = origin.x();
  for (const TextRun& run : runs) {
    if (run.text.isEmpty()) continue;
    gc->drawText(run.text, QPointF(x, origin.y() + box.descent), run.font);
    x += advance(run.text, run.font);
  }
}

}  // namespace fw

#include <cmath>

#include "fenwarde/browser/overlays/fitser_overlays.h"
#include "fenwarde/kit/graphics_context.h"

namespace fw {

namespace {

const std::vector<NGCEmbellishedCoord>& builtinObjects() {
  static const std::vector<NGCEmbellishedCoord> objects = NGCCatalog::shared().catalogueObjects();
  return objects;
}

}  // namespace

NGCFITSerDSOs::NGCFITSerDSOs(OverlayContext& context, const std::vector<NGCEmbellishedCoord>* catalogue)
    : context_(context), catalogue_(catalogue ? *catalogue : builtinObjects()) {
  auto& center = NotificationCenter::defaultCenter();
  subscriptions_.push_back(center.subscribe(kImageLoadedNotification, nullptr, [this](const Notification&) { generateDSOs(); }));
  subscriptions_.push_back(center.subscribe(kRenderNotification, context.renderSender(),
                                            [this](const Notification& note) { renderDSOs(note); }));
}

void NGCFITSerDSOs::generateDSOs() { lists_ = fw::generateDSOs(*context_.fitser, catalogue_); }

void NGCFITSerDSOs::renderDSOs(const Notification& note) {
  const auto in = renderInputs(context_, note);
  GraphicsContext* gc = GraphicsContext::current();
  const ParamDict& params = *context_.params;
  if (!in || !gc || !params.boolForKey("Show Labels BOOL")) return;
  gc->saveGraphicsState();
  gc->setShadow(in->shadow);
  const float f = in->deviceFactor, c = 0.70710677f;
  const QFont nameFont = preferredFont(in->renderContext == 1 ? "Verdana Italic" : "Verdana Bold Italic",
                                       std::max(16 * f, 9.0f));
  const QFont magnitudeFont = preferredFont("Verdana Bold", std::max(9 * f, 9.0f));
  const bool fade = params.boolForKey("Opacity Using Magnitude");
  const std::pair<const std::vector<NGCEmbellishedCoord>*, QString> walk[] = {
      {&lists_.ics, "IC Label Color"}, {&lists_.ngcs, "NGC Label Color"}, {&lists_.messiers, "Messier Label Color"}};
  for (const auto& [list, colourKey] : walk) {
    const QColor colour = context_.color(colourKey);
    for (const NGCEmbellishedCoord& object : *list) {
      double x = 0, y = 0;
      context_.fitser->covertRADeg(object.ra(), object.dec(), x, y);
      const float px = std::floor(in->zoom * float(x)) + 0.5f, py = std::floor(in->zoom * float(y)) + 0.5f;
      if (!mayShow(gc->dirtyRect(), px, py, 40 * f)) continue;
      QColor shade = colour;
      shade.setAlphaF(fade ? std::clamp((15 - float(object.magnitude)) / 9, 0.3f, 1.0f) : 1.0f);
      gc->setColor(shade);
      const QString shown = prettify(object.name);
      std::vector<TextRun> label{{shown, nameFont}};
      if (object.magnitude < 29) label.push_back({QString::asprintf("[%.1f]", object.magnitude), magnitudeFont});
      const double w = measure(label).width;
      QPainterPath marks;
      const auto segment = [&](double x0, double y0, double x1, double y1) {
        marks.moveTo(px + x0, py + y0);
        marks.lineTo(px + x1, py + y1);
      };
      double radius = 0;
      if (shown.startsWith('M')) {
        drawText(label, QPointF(px + 18 * f, py));
        segment(-14 * f, 0, -12 * f, 0);
        segment(0, -14 * f, 0, -12 * f);
        segment(0, 14 * f, 0, 12 * f);
        segment(18 * f + w, 0, 12 * f, 0);
        radius = 12 * f;
      } else {
        // NGC labels above to the right, IC labels below to the right.
        const bool ngc = shown.startsWith('N');
        if (!ngc && !shown.startsWith('I')) continue;
        const float s = ngc ? 1 : -1, inner = ngc ? 11 : 10;
        drawText(label, QPointF(px + 18 * f, py - s * 18 * f));
        segment(-14 * f * c, -14 * f * c, -inner * f * c, -inner * f * c);
        segment(-14 * f * c, 14 * f * c, -inner * f * c, inner * f * c);
        segment(14 * f * c, s * 14 * f * c, inner * f * c, s * inner * f * c);
        marks.moveTo(px + 18 * f + w, py - s * 18 * f);
        marks.lineTo(px + 18 * f, py - s * 18 * f);
        marks.lineTo(px + inner * f * c, py - s * inner * f * c);
        radius = inner * f;
      }
      marks.addEllipse(QPointF(px, py), radius, radius);
      gc->stroke(marks, in->lineWidth);
    }
  }
  gc->restoreGraphicsState();
}

}  // namespace fw

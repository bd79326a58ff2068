/*
 * Draws labelled markers for the catalogue objects the plate solution places on the image. Each
 * image load rebuilds the IC, NGC and Messier lists from the catalogue and forgets their cached
 * labels. Each plain render notification from this context converts every object's position to
 * view units, culls those that cannot reach the dirty area, and hands the rest to ShownMarkers,
 * which paints them into a kept layer. Messiers get a circle with ticks and a label to the right;
 * NGCs and ICs get a smaller circle with a leader to a label above or below.
 */
#include <cmath>
#include <tuple>

#include "fenwarde/browser/overlays/fitser_overlays.h"
#include "fenwarde/kit/graphics_context.h"

namespace fw {

namespace {

// Built from the shared catalogue on first use and kept for the program's life, so catalogue_ may
// refer to it.
const std::vector<NGCEmbellishedCoord>& builtinObjects() {
  static const std::vector<NGCEmbellishedCoord> objects = NGCCatalog::shared().catalogueObjects();
  return objects;
}

}  // namespace

NGCFITSerDSOs::NGCFITSerDSOs(OverlayContext& context, const std::vector<NGCEmbellishedCoord>* catalogue)
    : context_(context), catalogue_(catalogue ? *catalogue : builtinObjects()) {
  auto& center = NotificationCenter::defaultCenter();
  // Image loads are subscribed with no sender; renders come only from this context's sender.
  subscriptions_.push_back(center.subscribe(kImageLoadedNotification, nullptr, [this](const Notification&) { generateDSOs(); }));
  subscriptions_.push_back(center.subscribe(kRenderNotification, context.renderSender(),
                                            [this](const Notification& note) { renderDSOs(note); }));
}

void NGCFITSerDSOs::generateDSOs() {
  lists_ = fw::generateDSOs(*context_.fitser, catalogue_);
  // The labels are cached by index into the lists, so rebuilding the lists must drop them.
  for (LabelCache& labels : labels_) labels.forget();
}

void NGCFITSerDSOs::renderDSOs(const Notification& note) {
  const auto in = renderInputs(context_, note);
  GraphicsContext* gc = GraphicsContext::current();
  const ParamDict& params = *context_.params;
  if (!in || !gc || !params.boolForKey("Show Labels BOOL")) return;
  const float f = in->deviceFactor, c = 0.70710677f;
  const QFont nameFont = preferredFont(in->renderContext == 1 ? "Verdana Italic" : "Verdana Bold Italic",
                                       std::max(16 * f, 9.0f));
  const QFont magnitudeFont = preferredFont("Verdana Bold", std::max(9 * f, 9.0f));
  const bool fade = params.boolForKey("Opacity Using Magnitude");
  // What can reach the area: the marks, the label right of them (its height does not depend on
  // its text), italic ink past the label's advance, the stroke and the shadow.
  const double reach = 18 * f, high = measure({{QString(), nameFont}, {QString(), magnitudeFont}}).height;
  const double room = drawingRoom(in->lineWidth, in->shadow) + high;
  // The dirty rect grows by the stroke and shadow room plus one label height.
  const QRectF area = gc->dirtyRect().adjusted(-room, -room, room, room);
  ShownMarkers shown(*in);
  const std::tuple<const std::vector<NGCEmbellishedCoord>*, QString, LabelCache*> walk[] = {
      {&lists_.ics, "IC Label Color", &labels_[0]},
      {&lists_.ngcs, "NGC Label Color", &labels_[1]},
      {&lists_.messiers, "Messier Label Color", &labels_[2]}};
  for (const auto& [list, colourKey, labels] : walk) {
    const QColor colour = context_.color(colourKey);
    // Sizes the cache to the list and keys it by device factor and by whether the render context
    // is 1, which also picks the name's font.
    labels->layOut(list->size(), {f, float(in->renderContext == 1)});
    shown.depend(labels->generation());
    for (size_t i = 0; i < list->size(); ++i) {
      const NGCEmbellishedCoord& object = (*list)[i];
      double x = 0, y = 0;
      context_.fitser->covertRADeg(object.ra(), object.dec(), x, y);
      // Flooring and adding 0.5 puts each marker on the middle of a view unit.
      const float px = std::floor(in->zoom * float(x)) + 0.5f, py = std::floor(in->zoom * float(y)) + 0.5f;
      // This early cull needs no label; the left-edge test needs the label's width, so it waits
      // until after get.
      if (px - reach > area.right() || py + reach + high < area.top() || py - reach > area.bottom()) continue;
      const TextLine& label = labels->get(i, [&] {
        std::vector<TextRun> runs{{prettify(object.name), nameFont}};
        // Magnitudes of 29 and above get no bracket; 8.4 gives "[8.4]".
        if (object.magnitude < 29) runs.push_back({QString::asprintf("[%.1f]", object.magnitude), magnitudeFont});
        return TextLine(std::move(runs));
      });
      const QString& name = label.runs.front().text;
      if (px + reach + label.box.width < area.left() || !(name.startsWith('M') || name.startsWith('N') || name.startsWith('I')))
        continue;
      QColor shade = colour;
      // Magnitude 9 gives (15 - 9)/9 ≈ 0.67; 6 or brighter gives 1, and 12.3 or fainter is clamped
      // to 0.3.
      shade.setAlphaF(fade ? std::clamp((15 - float(object.magnitude)) / 9, 0.3f, 1.0f) : 1.0f);
      shown.add(i, label, px, py, shade);
    }
  }
  shown.paint(layer_, *gc, [&](GraphicsContext& into, const QTransform& toDevice, const ShownMarkers::Marker& m) {
    const TextLine* label = m.label;
    const float px = m.px, py = m.py;
    const auto segment = [&](QPainterPath& marks, double x0, double y0, double x1, double y1) {
      marks.moveTo(px + x0, py + y0);
      marks.lineTo(px + x1, py + y1);
    };
    const double w = label->box.width;
    if (label->runs.front().text.startsWith('M')) {
      // For a Messier, the label sits 18 units right on the centre line; strokeMarker calls the
      // builder with `until`, the x where the leader toward the 12-unit circle starts.
      label->draw(QPointF(px + 18 * f, py));
      strokeMarker(into, toDevice, [&](double until) {
        QPainterPath marks;
        segment(marks, -14 * f, 0, -12 * f, 0);
        segment(marks, 0, -14 * f, 0, -12 * f);
        segment(marks, 0, 14 * f, 0, 12 * f);
        marks.moveTo(until, py);
        marks.lineTo(px + 12 * f, py);
        marks.addEllipse(QPointF(px, py), 12 * f, 12 * f);
        return marks;
      }, py, px + 12 * f, px + 18 * f + w, in->lineWidth);
      return;
    }
    // NGC labels above to the right, IC labels below to the right.
    const bool ngc = label->runs.front().text.startsWith('N');
    // s flips label and leader: +1 raises an NGC's label 18 units, -1 lowers an IC's; the circle's
    // radius is 11 or 10 units.
    const float s = ngc ? 1 : -1, inner = ngc ? 11 : 10;
    label->draw(QPointF(px + 18 * f, py - s * 18 * f));
    // The leader's corner is mitred: the cut keeps a stroke's width clear of it.
    strokeMarker(into, toDevice, [&](double until) {
      QPainterPath marks;
      // There are ticks on three diagonals only; the fourth, toward (+x, -s·y), is where the
      // leader leaves the circle.
      segment(marks, -14 * f * c, -14 * f * c, -inner * f * c, -inner * f * c);
      segment(marks, -14 * f * c, 14 * f * c, -inner * f * c, inner * f * c);
      segment(marks, 14 * f * c, s * 14 * f * c, inner * f * c, s * inner * f * c);
      marks.moveTo(until, py - s * 18 * f);
      marks.lineTo(px + 18 * f, py - s * 18 * f);
      marks.lineTo(px + inner * f * c, py - s * inner * f * c);
      marks.addEllipse(QPointF(px, py), inner * f, inner * f);
      return marks;
    }, py - s * 18 * f, px + 18 * f + in->lineWidth, px + 18 * f + w, in->lineWidth);
  });
}

}  // namespace fw

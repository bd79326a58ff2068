#include "fenwarde/browser/overlays/fitser_overlays.h"
#include "fenwarde/kit/graphics_context.h"

namespace fw {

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

NGCFITSerGrid::NGCFITSerGrid(OverlayContext& context) : context_(context) {
  auto& center = NotificationCenter::defaultCenter();
  subscriptions_.push_back(center.subscribe(kImageLoadedNotification, nullptr, [this](const Notification&) { generateGrid(); }));
  subscriptions_.push_back(center.subscribe(kSecondaryRenderNotification, context.renderSender(),
                                            [this](const Notification& note) { renderGrid(note); }));
}

void NGCFITSerGrid::generateGrid() {
  paths_ = fw::generateGrid(*context_.fitser, numericValue(context_.minorGridText()),
                            numericValue(context_.majorGridText()));
}

void NGCFITSerGrid::renderGrid(const Notification& note) {
  const auto in = renderInputs(context_, note);
  GraphicsContext* gc = GraphicsContext::current();
  if (!in || !gc || !context_.params->boolForKey("Show Grid BOOL")) return;
  const QTransform zoom = QTransform::fromScale(in->zoom, in->zoom);
  gc->saveGraphicsState();
  gc->setColor(context_.color("Grid Color"));
  gc->stroke(zoom.map(toPainterPath(paths_.fine)), in->lineWidth);
  gc->stroke(zoom.map(toPainterPath(paths_.coarse)), in->lineWidth * 0.5);
  gc->restoreGraphicsState();
}

}  // namespace fw

/*
 * Draws the catalogue stars that fall in the loaded image as marked, labelled points, and turns a
 * chosen Tycho-2 file into the star catalogue on a worker thread. When an image is loaded, the
 * star list is reloaded and the cached labels are dropped. On each render, stars outside the dirty
 * area are culled, labels are built only when needed, and the rest go to a kept layer to be
 * painted. The conversion's messages and its end are passed back to the UI thread, where the
 * converting flag is cleared and the caller's callback runs.
 */
#include <QFileDialog>
#include <QFileInfo>
#include <cmath>

#include "fenwarde/browser/overlays/fitser_overlays.h"
#include "fenwarde/browser/overlays/star_catalog.h"
#include "fenwarde/kit/graphics_context.h"
#include "fenwarde/kit/worker_thread.h"

namespace fw {

// caller_ is the object handed to spawnThread as the worker's caller. The image-loaded
// subscription accepts any sender; the render one listens only to the context's render sender.
NGCFITSerStars::NGCFITSerStars(OverlayContext& context) : context_(context), caller_(std::make_shared<QObject>()) {
  auto& center = NotificationCenter::defaultCenter();
  subscriptions_.push_back(center.subscribe(kImageLoadedNotification, nullptr, [this](const Notification&) { generateStars(); }));
  subscriptions_.push_back(center.subscribe(kRenderNotification, context.renderSender(),
                                            [this](const Notification& note) { renderStars(note); }));
}

NGCFITSerStars::~NGCFITSerStars() = default;

// A converted catalogue in the application support folder takes precedence over the one shipped in
// the bundle.
QString NGCFITSerStars::starFolder() const {
  return QFileInfo::exists(context_.appSupportFolder + "/" + kStarCatalogFile) ? context_.appSupportFolder
                                                                               : context_.bundleFolder;
}

void NGCFITSerStars::generateStars() {
  // The cached labels are looked up by star index, so they are dropped whenever the list is
  // replaced.
  stars_ = readStars(*context_.fitser, starFolder(), context_.showStatus);
  labels_.forget();
}

void NGCFITSerStars::renderStars(const Notification& note) {
  const auto in = renderInputs(context_, note);
  GraphicsContext* gc = GraphicsContext::current();
  const ParamDict& params = *context_.params;
  if (!in || !gc || !params.boolForKey("Show Labels BOOL")) return;
  const float f = in->deviceFactor;
  // Fonts grow with the device factor but never go below 9 points: at factor 0.5 both the 12 and
  // the 9 become 9.
  const QFont nameFont = preferredFont("Verdana Bold Italic", std::max(12 * f, 9.0f));
  const QFont magnitudeFont = preferredFont("Verdana Bold", std::max(9 * f, 9.0f));
  const bool fade = params.boolForKey("Opacity Using Magnitude"), hip = params.boolForKey("Hipparcos"),
             magnitudes = params.boolForKey("Magnitudes");
  labels_.layOut(stars_.size(), {f, float(hip), float(magnitudes)});
  const QColor colour = context_.color("Star Label Color");
  // What can reach the area: the marks, the label right of them (its height does not depend on
  // its text), italic ink past the label's advance, the stroke and the shadow.
  const double reach = 7.5 * f, high = 1.5 * f + measure({{QString(), nameFont}, {QString(), magnitudeFont}}).height;
  // reach is how far the marks extend, 7.5·f; high is how far the label rises above py. Growing
  // the dirty rect by room keeps stars just outside it whose marks or labels still cross into it.
  const double room = drawingRoom(in->lineWidth, in->shadow) + high;
  const QRectF area = gc->dirtyRect().adjusted(-room, -room, room, room);
  ShownMarkers shown(*in);
  shown.depend(labels_.generation());
  for (size_t i = stars_.size(); i-- > 0;) {
    const NGCEmbellishedCoord& star = stars_[i];
    double x = 0, y = 0;
    context_.fitser->covertRADeg(star.ra(), star.dec(), x, y);
    // Snaps the position to a pixel centre: zoom 2 and x 10.3 give floor(20.6) + 0.5 = 20.5.
    const float px = std::floor(in->zoom * float(x)) + 0.5f, py = std::floor(in->zoom * float(y)) + 0.5f;
    // The left-side test needs the label's width, so the three cheap tests come first and labels
    // are built only for stars that pass them; the label extends up to py + high, hence the larger
    // of reach and high on that side.
    if (px - reach > area.right() || py + std::max(reach, high) < area.top() || py - reach > area.bottom()) continue;
    const TextLine& label = labels_.get(i, [&] {
      // TYC-named stars, and every star when Hipparcos is off, get an empty name, leaving only the
      // magnitude if asked.
      std::vector<TextRun> runs{{hip && !star.name.startsWith("TYC") ? star.name : QString(), nameFont}};
      if (magnitudes) runs.push_back({QString::asprintf("[%.1f]", star.magnitude), magnitudeFont});
      return TextLine(std::move(runs));
    });
    if (px + reach + label.box.width < area.left()) continue;
    QColor shade = colour;
    // Fading maps magnitude 6 or brighter to full opacity and 15 or fainter to none: magnitude
    // 10.5 gives (15 − 10.5) / 9 = 0.5.
    shade.setAlphaF(fade ? std::clamp((15 - float(star.magnitude)) / 9, 0.0f, 1.0f) : 1.0f);
    shown.add(i, label, px, py, shade);
  }
  shown.paint(layer_, *gc, [&](GraphicsContext& into, const QTransform& toDevice, const ShownMarkers::Marker& m) {
    const float px = m.px, py = m.py;
    // The circle and three short ticks are fixed; the right-hand leader runs from the circle's
    // edge to until, which strokeMarker picks between px + 5·f and the label's far end.
    strokeMarker(into, toDevice, [&](double until) {
      QPainterPath marks;
      marks.addEllipse(QPointF(px, py), 5 * f, 5 * f);
      const auto segment = [&](double x0, double y0, double x1, double y1) {
        marks.moveTo(px + x0, py + y0);
        marks.lineTo(px + x1, py + y1);
      };
      marks.moveTo(px + 5 * f, py);
      marks.lineTo(until, py);
      segment(-5 * f, 0, -7.5 * f, 0);
      segment(0, 5 * f, 0, 7.5 * f);
      segment(0, -5 * f, 0, -7.5 * f);
      return marks;
    }, py, px + 5 * f, px + 7.5 * f + m.label->box.width, in->lineWidth);
    m.label->draw(QPointF(px + 7.5 * f, py + 1.5 * f));
  });
}

void NGCFITSerStars::processTychoCatalog(std::function<void()> finished) {
  if (converting_) return;  // one conversion at a time writes the two files
  const QString input = context_.chooseTychoFile
                            ? context_.chooseTychoFile()
                            : QFileDialog::getOpenFileName(context_.view, QStringLiteral("Tycho-2 catalogue"), QString(),
                                                           QStringLiteral("Tycho-2 catalogue (*.txt)"));
  // Tested again with exchange after the dialog, so only one call that got a file starts a worker;
  // an empty name means the choice was cancelled.
  if (input.isEmpty() || converting_.exchange(true)) return;
  // Text that does not read as a number gives limit 0, so only stars brighter than VT 0 would be
  // kept.
  const double limit = numericValue(context_.magnitudeText()).value_or(0);
  const QString folder = context_.appSupportFolder;
  spawnThread(caller_.get(), {input}, [this, limit, folder, finished](WorkerArguments& args) {
    const CallerProxy& proxy = args.callerProxy();
    // Everything that touches the window runs on the UI thread, through the proxy.
    const auto status = [&](const QString& message) { proxy.call([&] { context_.showStatus(message); }); };
    // Any exception becomes one last status message instead of leaving the worker.
    try {
      convertTychoCatalog(args.params.value(0).toString(), limit, folder, status);
    } catch (const std::exception& e) {
      status(QString::fromStdString(e.what()));
    }
    // Runs on the UI thread whether or not the conversion threw, so the flag is always cleared and
    // finished is called.
    proxy.call([&] {
      converting_ = false;
      if (finished) finished();
    });
  });
}

}  // namespace fw

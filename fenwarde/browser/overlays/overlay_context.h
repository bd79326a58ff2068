#pragma once
// What the overlay controllers need of the main window: the image view they draw on, the plate
// solution, the settings they read, and the few calls they make back. The window fills one
// context, keeps it alive as long as the controllers, and keeps `params` in step with its controls.
#include <QColor>
#include <QDataStream>
#include <QFont>
#include <QIODevice>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QTransform>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

#include "fenwarde/browser/core/notifications.h"
#include "fenwarde/browser/core/plate_solution.h"
#include "fenwarde/kit/app_helpers.h"
#include "fenwarde/kit/notification_center.h"
#include "fenwarde/kit/param_dict.h"
#include "fenwarde/kit/view/image_view.h"

namespace fw {

class GraphicsContext;

struct OverlayContext {
  TavrelImageView* view = nullptr;
  // The sender of the render notifications the overlays draw on; null: the view.
  const void* renderSource = nullptr;
  const void* renderSender() const { return renderSource ? renderSource : view; }
  NGCFITSer* fitser = nullptr;      // re-anchored on the displayed image
  // The settings keys ("Show Grid BOOL", "Camera Angle", ... "DSS Image Width arcmin") and
  // "Camera Info", which the camera overlay keeps there.
  ParamDict* params = nullptr;
  // The colour well saved under a settings key ("Grid Color", "NGC Label Color", ...).
  std::function<QColor(const QString& key)> color = defaultOverlayColor;
  // Text fields that are not settings: grid lines per degree and factor, the conversion's
  // faintest magnitude, and the object's display name.
  std::function<QString()> minorGridText = [] { return QStringLiteral("4"); };
  std::function<QString()> majorGridText = [] { return QStringLiteral("0.25"); };
  std::function<QString()> magnitudeText = [] { return QStringLiteral("10"); };
  std::function<QString()> prettyName = [] { return QString(); };
  // The status line (the window shows it as "[ message ]"), on the UI thread.
  std::function<void(const QString& message)> showStatus = [](const QString&) {};
  // Opens a web page in the user's browser.
  std::function<void(const QUrl& url)> openURL = [](const QUrl&) {};
  // Asks for the Tycho-2 file; empty when the user cancels. Unset: a file dialog over the view.
  std::function<QString()> chooseTychoFile;
  // Folders: the user's (stars, "Cameras") and the bundle's resources ("Cameras", perhaps stars).
  QString appSupportFolder, bundleFolder = QStringLiteral(":/fenwarde");
  QString userCameraFolder;  // the user's camera definitions: "Cameras" in appSupportFolder

  static QColor defaultOverlayColor(const QString& key);
};

// The render dictionary's values one drawing needs.
struct RenderInputs {
  float zoom = 1, lineWidth = 1, deviceFactor = 1;
  std::optional<Shadow> shadow;
  int renderContext = 0;
};
// Nothing when the notification carries no dictionary or the view shows no image.
std::optional<RenderInputs> renderInputs(const OverlayContext& context, const Notification& note);

// The settings the overlays read, at their defaults (colours through `color`).
ParamDict overlaySettingDefaults();


// Runs of text in their fonts, drawn one after the other on a common baseline.
struct TextRun {
  QString text;
  QFont font;
};
struct TextBox {
  double width = 0, height = 0, descent = 0;
};
// Runs laid out once: where each starts and the box they make, for labels drawn every paint.
struct TextLine {
  TextLine() = default;
  explicit TextLine(std::vector<TextRun> runs);
  // Draws with the box's lower left at `origin` [pt, y up] in the current colour.
  void draw(QPointF origin) const;

  std::vector<TextRun> runs;
  std::vector<double> starts;  // [pt] from the box's left
  TextBox box;
};
TextBox measure(const std::vector<TextRun>& runs);
// Draws with the text box's lower left at `origin` [pt, y up] in the current colour.
void drawText(const std::vector<TextRun>& runs, QPointF origin);

// The labels of a list's entries, laid out when first drawn and kept while the list and what
// they were laid out with (device factor, fonts, which parts show) stay the same.
class LabelCache {
 public:
  void forget() {  // the list changed
    labels_.clear();
    ++generation_;
  }
  void layOut(size_t entries, std::vector<float> with) {
    if (entries == labels_.size() && with == with_) return;
    labels_.assign(entries, std::nullopt);
    with_ = std::move(with);
    ++generation_;
  }
  // Changes whenever the labels may change.
  quint64 generation() const { return generation_; }
  template <class Make>
  const TextLine& get(size_t entry, Make make) {
    if (!labels_[entry]) labels_[entry] = make();
    return *labels_[entry];
  }

 private:
  std::vector<std::optional<TextLine>> labels_;
  std::vector<float> with_;
  quint64 generation_ = 0;
};

// Room [view units] around a drawing within which it can still darken the drawn area: its
// line width and its shadow's offset and blur.
double drawingRoom(double lineWidth, const std::optional<Shadow>& shadow);

// A drawing kept as a layer of device pixels between paints: drawn again only when what it draws
// (its recipe, which must hold every value the drawing depends on) or the device's scale changes,
// or the view moves to where the layer does not reach. The layer is made when a paint repeats the
// last one, or moves it by whole pixels; a changed drawing is drawn directly.
class KeptLayer {
 public:
  // Lays down the layer that `draw` makes into the context it is given over the area `reach`
  // [view units] (drawing directly on a printer or PDF, which keep vectors).
  void paint(GraphicsContext& gc, const QRectF& reach, const QByteArray& recipe,
             const std::function<void(GraphicsContext&)>& draw);

 private:
  QImage pixels_;
  QByteArray recipe_;
  QTransform toDevice_;  // view units to the device in the last paint
  QTransform toLayer_;   // view units to the layer's pixels
  bool layered_ = false;  // the pixels hold the recipe's drawing
};
// Whether `now` draws what `before` drew, moved by whole device pixels.
bool movedByWholePixels(const QTransform& before, const QTransform& now);
// Adds a shadow, or that there is none, to a recipe.
void appendShadow(QDataStream& recipe, const std::optional<Shadow>& shadow);

// The labelled markers that show in a paint, in drawing order, and the recipe of their drawing.
class ShownMarkers {
 public:
  struct Marker {
    const TextLine* label;  // kept by a LabelCache
    float px, py;           // [view units]
    QColor shade;
  };
  explicit ShownMarkers(const RenderInputs& in) : shadow_(in.shadow) {
    write_ << in.lineWidth;
    appendShadow(write_, in.shadow);
  }
  // Adds to the recipe what the labels depend on.
  void depend(quint64 labelsGeneration) { write_ << labelsGeneration; }
  void add(quint64 entry, const TextLine& label, float px, float py, const QColor& shade) {
    markers_.push_back({&label, px, py, shade});
    write_ << entry << px << py << shade;
  }
  const std::vector<Marker>& markers() const { return markers_; }
  const QByteArray& recipe() const { return recipe_; }
  // Draws the markers over the drawn area through `layer`, under the shadow, each in its shade;
  // `draw` strokes one, given the painter's transform while the layer draws.
  void paint(KeptLayer& layer, GraphicsContext& gc,
             const std::function<void(GraphicsContext& into, const QTransform& toDevice, const Marker&)>& draw) const;

 private:
  std::optional<Shadow> shadow_;
  std::vector<Marker> markers_;
  QByteArray recipe_;
  QDataStream write_{&recipe_, QIODevice::WriteOnly};
};

// Strokes a marker whose leader runs right along `y` from the marks to `end` [view units].
// `marker(until)` is the marker with its leader up to `until`; every other mark lies left of
// `clear`. Where the device allows, the leader is cut at the first device pixel edge past
// `clear`: the two parts share no pixel, so the picture is that of one stroke, and the marker,
// the same for every label, comes from the kit's reused pictures. `toDevice` is the painter's
// transform while the layer draws.
void strokeMarker(GraphicsContext& gc, const QTransform& toDevice, const std::function<QPainterPath(double until)>& marker,
                  double y, double clear, double end, double width);

}  // namespace fw

// view: the image view driven by a list of actions, offscreen, as a user would drive it.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QTimer>
#include <QUrl>
#include <iostream>
#include <stdexcept>

#include "../command.h"
#include "demo_overlay.h"
#include "fenwarde/kit/view/image_view.h"
#include "fenwarde/kit/view/save_image_controller.h"
#include "fenwarde/kit/user_defaults.h"
#include "fenwarde/kit/view/user_feedback.h"

namespace fwtool {
namespace {

// --trace echoes these notifications, one line each: note=NAME, followed by ;KEY=VALUE for every
// userInfo entry.
const QString kTracedNotifications[] = {
    fw::kViewZoomChangedNotification,      fw::kViewGeometryChangedNotification,
    fw::kClearHistogramsNotification,      fw::kPrimaryRenderNotification,
    fw::kSecondaryRenderNotification,      fw::kTertiaryRenderNotification,
    fw::kRenderNotification,               fw::kCrossHairMouseMovedNotification,
    fw::kCrossHairMouseDownNotification,   fw::kHandMouseDownNotification,
    fw::kHandMouseDraggedNotification,     fw::kImageMarqueeChangingNotification,
    fw::kFileOpenRequestNotification};

// Shadows print as offset width, offset height and blur radius. Floats and doubles go through
// Shortest, ints are printed in decimal, and any other type uses QVariant's string conversion,
// which is empty for types it cannot convert.
std::string TraceValue(const QVariant& v) {
  if (v.canConvert<fw::Shadow>() && v.userType() == qMetaTypeId<fw::Shadow>()) {
    const auto s = v.value<fw::Shadow>();
    return Shortest(float(s.offset.width())) + "," + Shortest(float(s.offset.height())) + "," +
           Shortest(float(s.blurRadius));
  }
  switch (v.userType()) {
    case QMetaType::Float: return Shortest(v.toFloat());
    case QMetaType::Double: return Shortest(v.toDouble());
    case QMetaType::Int: return std::to_string(v.toInt());
    default: return v.toString().toStdString();
  }
}

// N separators give N+1 parts, with empty parts kept. So "" gives one empty part and "a,,b" gives
// three parts.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

// Expects WxH with exactly one 'x', so "800x600" gives 800 by 600. Sign and range checks are left
// to callers such as RunView.
QSize ParseSize(const std::string& text) {
  const auto parts = Split(text, 'x');
  if (parts.size() != 2) throw std::invalid_argument("bad size: " + text);
  return QSize(int(ParseInt(parts[0], "width")), int(ParseInt(parts[1], "height")));
}

// Parses every comma-separated piece, then refuses a count outside min..max. marquee demands
// exactly 4.
std::vector<double> Numbers(const std::string& text, size_t min, size_t max, const char* what) {
  std::vector<double> values;
  for (const std::string& part : Split(text, ',')) values.push_back(ParseDouble(part, what));
  if (values.size() < min || values.size() > max) throw std::invalid_argument(std::string("bad ") + what + ": " + text);
  return values;
}

// Applies one action word at a time to the view and its save panel. pressed_ carries the button
// state from a press to later moves, and imagePath must be set before any save action.
class Session {
 public:
  Session(fw::TavrelImageView& view, fw::SaveImageController& panel) : view_(view), panel_(panel) {}

  // The name is the text before the first '='. The value is the rest, or empty when there is no
  // '='.
  void Run(const std::string& action) {
    const size_t eq = action.find('=');
    const std::string name = action.substr(0, eq), value = eq == std::string::npos ? "" : action.substr(eq + 1);
    // Each of these names maps to one view zoom code, passed unchanged to zoomUsingCode.
    static const std::map<std::string, int> kZoomCodes = {{"zoom-in", -1},    {"zoom-out", -2},   {"fit", -4},
                                                          {"fit-margin", -7}, {"actual", -3},     {"fit-marquee", -5}};
    if (kZoomCodes.count(name)) return view_.zoomUsingCode(kZoomCodes.at(name));
    if (name == "zoom") {
      std::optional<double> percent;
      // A bare zoom sends no percent. zoom=nan sends a NaN percent without going through
      // ParseDouble.
      if (eq != std::string::npos) percent = value == "nan" ? std::nan("") : ParseDouble(value, "zoom");
      return view_.zoom(fw::ZoomSender{-6, percent});
    }
    if (name == "scroll") return view_.scrollToPosition(int(ParseInt(value, "scroll position")));
    if (name == "tool") return view_.setToolMode(int(ParseInt(value, "tool")));
    if (name == "marquee") {
      const auto r = Numbers(value, 4, 4, "marquee");
      return view_.loadMarqueeRect(QRectF(r[0], r[1], r[2], r[3]));
    }
    if (name == "press" || name == "move" || name == "release") return Mouse(name, value);
    if (name == "leave") {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(view_.viewport(), &leave);
      return;
    }
    if (name == "drop") return Drop(value);
    if (name == "resize") {
      view_.resize(ParseSize(value));
      // processEvents lets the events queued by the resize run before the next action.
      QApplication::processEvents();
      return;
    }
    // none leaves the view with an empty Image.
    if (name == "none") return view_.setImage(fw::Image());
    if (name == "paint") {
      // repaint paints at once, rather than queueing an update for the event loop.
      view_.viewport()->repaint();
      return;
    }
    if (name == "grab") {
      // grab renders the viewport alone, at its own size, into an RGB32 image and writes it as
      // PNG.
      QImage shot(view_.viewport()->size(), QImage::Format_RGB32);
      view_.viewport()->render(&shot);
      if (!shot.save(QString::fromStdString(value), "PNG")) throw std::runtime_error("cannot write " + value);
      return;
    }
    if (name == "save" || name == "save-overlaid") return Save(name == "save-overlaid", value);
    if (name == "save-cancel") {
      // Opens the overlaid-save panel and prints its proposed file name, then rejects the panel if
      // it is showing.
      view_.saveViewAs();
      PrintPanelName();
      if (panel_.panel()->isVisible()) panel_.panel()->done(QDialog::Rejected);
      return;
    }
    if (name == "print") {
      QPrinter printer(QPrinter::HighResolution);
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(value));
      view_.printView(printer);
      return;
    }
    if (name == "wait") {  // keeps the window up, for screenshots from outside
      // Runs the event loop until a single-shot timer of the given milliseconds quits it, so
      // wait=500 keeps the window up for half a second.
      QTimer::singleShot(int(ParseInt(value, "wait")), qApp, &QApplication::quit);
      QApplication::exec();
      return;
    }
    throw std::invalid_argument("unknown action " + action);
  }

 private:
  // The value is X,Y or X,Y,alt. A third word other than alt is refused.
  void Mouse(const std::string& name, const std::string& value) {
    const auto parts = Split(value, ',');
    if (parts.size() < 2 || parts.size() > 3 || (parts.size() == 3 && parts[2] != "alt"))
      throw std::invalid_argument("bad point: " + value);
    const QPointF p(ParseDouble(parts[0], "x"), ParseDouble(parts[1], "y"));
    const Qt::KeyboardModifiers modifiers = parts.size() == 3 ? Qt::AltModifier : Qt::NoModifier;
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    if (name == "press") {
      type = QEvent::MouseButtonPress;
      button = Qt::LeftButton;
      pressed_ = true;
    } else if (name == "release") {
      type = QEvent::MouseButtonRelease;
      button = Qt::LeftButton;
      pressed_ = false;
    }
    // Buttons held: after a press, move events carry the left button, so press, move, release
    // forms a drag. After a release they carry no button.
    QMouseEvent event(type, p, view_.viewport()->mapToGlobal(p), button,
                      pressed_ ? Qt::LeftButton : Qt::NoButton, modifiers);
    QApplication::sendEvent(view_.viewport(), &event);
  }

  // Every file becomes an absolute file URL. The drag-enter and drop are both sent at the viewport
  // centre with the same mime data, which is deleted only after both events return.
  void Drop(const std::string& value) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& file : Split(value, ','))
      urls.push_back(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(file)).absoluteFilePath()));
    mime->setUrls(urls);
    const QPointF centre = QRectF(view_.viewport()->rect()).center();
    QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.viewport(), &enter);
    QDropEvent drop(centre, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.viewport(), &drop);
    delete mime;
  }

  // Prints the panel's first selected file name, or an empty value when the panel is not visible.
  void PrintPanelName() {
    const bool open = panel_.panel()->isVisible();
    Print("panel_name", open ? QFileInfo(panel_.fileDialog()->selectedFiles().value(0)).fileName().toStdString() : "");
  }

  // The value holds 2 to 4 parts: OUT,TAG[,QUALITY[,TIFF]]. If no panel shows after opening,
  // nothing more happens. Otherwise tags and quality are selected, the settings refreshed, OUT
  // made absolute and selected, and the panel accepted.
  void Save(bool overlaid, const std::string& value) {
    const auto parts = Split(value, ',');
    if (parts.size() < 2 || parts.size() > 4) throw std::invalid_argument("bad save: " + value);
    if (overlaid)
      view_.saveViewAs();
    else
      view_.saveViewWithDefaultName(QFileInfo(imagePath).completeBaseName());
    PrintPanelName();
    if (!panel_.panel()->isVisible()) return;
    panel_.selectFormatTag(int(ParseInt(parts[1], "format tag")));
    if (parts.size() > 2) panel_.jpegChanged(ParseDouble(parts[2], "quality"));
    if (parts.size() > 3) panel_.selectTiffTag(int(ParseInt(parts[3], "TIFF tag")));
    panel_.refreshSettings();
    panel_.fileDialog()->selectFile(QFileInfo(QString::fromStdString(parts[0])).absoluteFilePath());
    panel_.panel()->done(QDialog::Accepted);
  }

 public:
  QString imagePath;

 private:
  fw::TavrelImageView& view_;
  fw::SaveImageController& panel_;
  bool pressed_ = false;
};

// --trace takes no values, and --do must appear exactly once. Of the positional words, the first
// is the image and the rest are actions, run in order.
int RunView(Args& args) {
  const QSize viewport = ParseSize(args.TakeOption("--viewport").value_or("800x600"));
  const auto defaultsPath = args.TakeOption("--defaults");
  const std::string overlay = args.TakeOption("--overlay").value_or("");
  const bool trace = !args.TakeRepeated("--trace", 0).empty();
  if (args.TakeRepeated("--do", 0).size() != 1) throw std::invalid_argument("--do ACTION... expected once");
  const auto words = args.Positional(1, 100000);
  if (!overlay.empty() && overlay != "demo") throw std::invalid_argument("unknown overlay " + overlay);
  // Zero or negative viewport sides are refused.
  if (viewport.width() < 1 || viewport.height() < 1) throw std::invalid_argument("bad --viewport");

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fwtool";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  int beeps = 0;
  // Beeps are counted and reported at the end. Alerts are printed as they come instead of shown.
  fw::setBeepHandler([&beeps] { ++beeps; });
  fw::setAlertHandler([](QWidget*, const QString& text) { Print("alert", text.toStdString()); });
  std::vector<fw::Subscription> traces;
  if (trace)
    for (const QString& note : kTracedNotifications)
      traces.push_back(fw::NotificationCenter::defaultCenter().subscribe(note, nullptr, [](const fw::Notification& n) {
        std::string line = "note=" + n.name.toStdString();
        for (auto it = n.userInfo.begin(); it != n.userInfo.end(); ++it)
          line += ";" + it.key().toStdString() + "=" + TraceValue(it.value());
        std::cout << line << '\n';
      }));

  fw::UserDefaults* defaults = &fw::UserDefaults::standardUserDefaults();
  std::unique_ptr<fw::UserDefaults> ownDefaults;
  // With --defaults, a UserDefaults on that file is owned here and handed to the panel. Otherwise
  // the standard defaults are used.
  if (defaultsPath) defaults = (ownDefaults = std::make_unique<fw::UserDefaults>(QString::fromStdString(*defaultsPath))).get();
  fw::SaveImageController panel(*defaults);
  fw::TavrelImageView view;
  view.setSaveImageController(&panel);
  view.resize(viewport);
  // The view is shown and pending events processed before the image is set, so the first actions
  // act on a laid-out viewport.
  view.show();
  QApplication::processEvents();
  std::optional<DemoOverlay> demo;
  // The demo overlay subscribes to the view's render notifications and lives until RunView
  // returns.
  if (overlay == "demo") demo.emplace(view);

  Session session(view, panel);
  session.imagePath = QString::fromStdString(words[0]);
  view.setImage(fw::Image::fromFile(session.imagePath));
  // An unknown or malformed action throws and ends the run before the final report.
  for (size_t i = 1; i < words.size(); ++i) session.Run(words[i]);

  // Reports the view's state after the last action: zoom, frame, visible and marquee rectangles,
  // image presence and beep count.
  const QRectF v = view.documentVisibleRect(), m = view.marqueeRect();
  Print("zoom_percent", Shortest(view.zoomPercent()));
  Print("frame", Shortest(view.frameSize().width()) + "," + Shortest(view.frameSize().height()));
  Print("visible", Shortest(v.x()) + "," + Shortest(v.y()) + "," + Shortest(v.width()) + "," + Shortest(v.height()));
  Print("marquee", Shortest(m.x()) + "," + Shortest(m.y()) + "," + Shortest(m.width()) + "," + Shortest(m.height()));
  Print("has_image", view.hasImage() ? "1" : "0");
  Print("beeps", std::to_string(beeps));
  return 0;
}

Register view{{"view",
               "IMAGE [--viewport WxH] [--defaults FILE] [--overlay demo] [--trace] --do ACTION... "
               "(zoom-in zoom-out fit fit-margin actual fit-marquee zoom[=P] scroll=N tool=N marquee=X,Y,W,H "
               "press|move|release=X,Y[,alt] leave drop=F1[,F2...] resize=WxH none paint grab=OUT.png "
               "save=OUT,TAG[,QUALITY[,TIFF]] save-overlaid=OUT,TAG[,QUALITY[,TIFF]] save-cancel print=OUT.pdf "
               "wait=MS)",
               RunView}};

}  // namespace
}  // namespace fwtool

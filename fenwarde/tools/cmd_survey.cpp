// survey: the main window's controllers offscreen against a survey server: the start-up fetch,
// or requests one after another, each to its end; with a cache folder, optionally adding each
// downloaded image to it.
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <iostream>
#include <sstream>

#include "command.h"
#include "fenwarde/browser/app/catalog_window.h"
#include "fenwarde/browser/app/survey_query.h"
#include "fenwarde/browser/cache/cache_settings.h"
#include "fenwarde/kit/property_list.h"
#include "fenwarde/kit/user_defaults.h"

namespace fwtool {
namespace {

// One --request: a position in degrees, the image width and height, and the tag of the item to
// select in the survey popup.
struct Request {
  double ra, dec, width, height;
  int tag;
};

// Needs exactly five comma-separated fields. Each field goes through ParseDouble or ParseInt, so
// an empty field fails.
Request ParseRequest(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  if (parts.size() != 5) throw std::invalid_argument("--request needs RA_DEG,DEC_DEG,WIDTH,HEIGHT,TAG: " + text);
  return {ParseDouble(parts[0], "RA"), ParseDouble(parts[1], "Dec"), ParseDouble(parts[2], "width"),
          ParseDouble(parts[3], "height"), int(ParseInt(parts[4], "survey tag"))};
}

// Runs an action inside a key event that holds Option, as a click with Option held would.
class WithOption : public QObject {
 public:
  explicit WithOption(std::function<void()> action) : action_(std::move(action)) {}
  // Events other than key presses pass through. A key press runs the action while that event,
  // which carries AltModifier, is being delivered, and reports it as handled.
  bool event(QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return QObject::event(e);
    action_();
    return true;
  }
  void run() {
    // sendEvent delivers synchronously, so run() returns only after the action has finished.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(this, &press);
  }

 private:
  std::function<void()> action_;
};

// Runs the event loop until the request's downloads have ended.
void WaitForEnd(QApplication& app, const fw::NGCCatalogWindow& window) {
  QElapsedTimer clock;
  clock.start();
  // Keeps processing events, waiting up to 50 ms each pass, while any of the three busy states
  // holds. After 900,000 ms, which is 15 minutes, it throws instead of hanging.
  while (window.downloading() || window.headerDownloading() || window.busy()) {
    if (clock.elapsed() > 900'000) throw std::runtime_error("the request did not end within 15 minutes");
    app.processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
}

int RunSurvey(Args& args) {
  const auto server = args.TakeOption("--server");
  if (!server) throw std::invalid_argument("--server HOST[:PORT] is needed");
  std::vector<Request> requests;
  for (const auto& r : args.TakeRepeated("--request", 1)) requests.push_back(ParseRequest(r[0]));
  const auto paramsOut = args.TakeOption("--params-out");
  const auto abortAfter = args.TakeOption("--abort-after-ms");
  const auto skinOut = args.TakeOption("--color-skin-out");
  const auto cacheDir = args.TakeOption("--cache");
  const bool add = args.TakeFlag("--add");
  const bool option = args.TakeFlag("--option");
  args.Positional(0, 0);
  // -1 means no abort timer is scheduled.
  const int abortMs = abortAfter ? int(ParseInt(*abortAfter, "--abort-after-ms")) : -1;

  // Uses the offscreen platform unless the environment already names one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so they must outlive app; these locals share
  // its scope.
  int argc = 1;
  char name[] = "fwtool";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  fw::UserDefaults& defaults = fw::UserDefaults::standardUserDefaults();
  // The server goes into the standard defaults before the window is built from those defaults.
  defaults.setString(QString::fromStdString(*server), fw::kDssServerKey);
  // With --cache, the stored cache settings are loaded, pointed at DIR with caching turned on, and
  // saved back before the window exists.
  if (cacheDir) {
    fw::CacheSettings cache = fw::CacheSettings::load(defaults);
    cache.folderPath = QString::fromStdString(*cacheDir);
    cache.useCache = true;
    cache.save(defaults);
  }
  fw::NGCCatalogWindow window(defaults);
  QString alert;
  // Alerts are captured instead of shown, and the callback answers 0 at once so the flow continues
  // without waiting.
  window.presentAlert = [&alert](const fw::AlertRequest& request, std::function<void(int)> done) {
    alert = request.message;
    if (done) done(0);
  };
  window.openUrl = [](const QUrl&) {};
  // A repeated add always goes ahead, so --add never stops on a question.
  window.snapshots().askAddAgain = [](const QString&) { return fw::SnapshotController::AddAgain::AddAnyway; };
  // Where each request's image came from: a cache entry opened, or a download shown.
  bool fromCache = false, loaded = false;
  auto& center = fw::NotificationCenter::defaultCenter();
  // Both subscriptions live for the whole run; run() resets the flags they set before each
  // request.
  const fw::Subscription opened =
      center.subscribe(fw::kPathOpenedNotification, nullptr, [&](const fw::Notification&) { fromCache = true; });
  const fw::Subscription announced =
      center.subscribe(fw::kImageLoadedNotification, nullptr, [&](const fw::Notification&) { loaded = true; });

  // Runs one request. It resets the captured state, then starts the request (inside a held-Option
  // key event with --option). It may schedule a later downloadImage call, waits for all downloads
  // to end, then prints the request's results under "request.N.".
  auto run = [&](int number, const std::function<void()>& start) {
    alert.clear();
    fromCache = loaded = false;
    if (option)
      WithOption(start).run();
    else
      start();
    // Fires downloadImage on the window abortMs after the start, while WaitForEnd is running the
    // event loop.
    if (abortMs >= 0) QTimer::singleShot(abortMs, &window, [&window] { window.downloadImage(); });
    WaitForEnd(app, window);
    // One more pass handles events posted as the downloads ended, before any state is read.
    app.processEvents();
    const std::string prefix = "request." + std::to_string(number) + ".";
    Print(prefix + "loaded", window.imageLoaded() ? "1" : "0");
    Print(prefix + "status", window.statusText().toStdString());
    Print(prefix + "alert", alert.toStdString());
    Print(prefix + "light", window.statusLightName().toStdString());
    // An opened cache path takes precedence over a load notice; if neither was seen the source is
    // "none".
    Print(prefix + "source", fromCache ? "cache" : loaded ? "server" : "none");
    std::cout.flush();
    // Only an image freshly shown from the server is added, never one opened from the cache.
    if (add && loaded && !fromCache) window.snapshots().addToCache();
  };
  // With no --request there is a single run, and it is the start-up path.
  if (requests.empty()) run(1, [&] { window.applicationDidFinishLaunching(); });
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    // Requests run strictly one after another, numbered from 1. The lambda's reference to r stays
    // valid because run() returns only after the request has ended.
    run(int(i + 1), [&] {
      window.updateDSSInterfaceUsing(fw::NGCCoord(r.ra, r.dec));
      // 17 significant digits let the text field hold the exact double.
      window.dssImageWidth.text->setText(QString::number(r.width, 'g', 17));
      window.dssImageHeight.text->setText(QString::number(r.height, 'g', 17));
      fw::tavrelSelectItemWithTag(window.dssSurveyPopup, r.tag);
      window.downloadImage();
    });
  }

  // The summary keys below describe the state after the last run.
  const fw::ParamDict& params = window.params();
  const QByteArray image = params.value("Image Data").toByteArray();
  Print("has_image", window.imageLoaded() ? "1" : "0");
  // Empty when the parameters hold no image data; otherwise the hex SHA-256 of those bytes.
  Print("image_sha256", image.isEmpty() ? "" : QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex().toStdString());
  const bool shown = window.imageView()->hasImage();
  Print("image_width", shown ? std::to_string(window.imageView()->image().pixelsWide()) : "");
  Print("image_height", shown ? std::to_string(window.imageView()->image().pixelsHigh()) : "");
  const bool solved = window.fitser().hasSolution();
  Print("plate_solution", solved ? "1" : "0");
  // The object position is printed only when a plate solution exists; otherwise both keys are
  // empty.
  const fw::NGCCoord object = solved ? window.fitser().objectCoord() : fw::NGCCoord();
  Print("object_ra_deg", solved ? Fixed(object.ra(), 6) : "");
  Print("object_dec_deg", solved ? Fixed(object.dec(), 6) : "");
  Print("name", params.value("Name").toString().toStdString());
  if (paramsOut) WriteFile(*paramsOut, fw::serializePropertyList(QVariant(QVariantMap(params)), fw::PropertyListFormat::Xml));
  if (skinOut && !window.saveColorSkinToPath(QString::fromStdString(*skinOut)))
    throw std::runtime_error("the colour skin could not be written to " + *skinOut);
  window.applicationWillTerminate();
  return 0;
}

Register survey{{"survey",
                 "--server HOST[:PORT] [--request RA_DEG,DEC_DEG,WIDTH,HEIGHT,TAG]... [--params-out FILE] "
                 "[--abort-after-ms MS] [--color-skin-out FILE] [--cache DIR] [--add] [--option]",
                 RunSurvey}};

}  // namespace
}  // namespace fwtool

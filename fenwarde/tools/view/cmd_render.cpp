// render: an image with its survey header under every browser overlay, saved through the image
// view's offscreen rendering at the image's size times the zoom.
#include <QApplication>
#include <QBuffer>
#include <QTemporaryDir>
#include <iostream>

#include "../command.h"
#include "../plate_args.h"
#include "fenwarde/browser/overlays/browser_overlays.h"
#include "fenwarde/kit/image.h"

namespace fwtool {
namespace {

// Splits at each comma and parses every piece. N commas give N+1 pieces, so "1,0,0,0.5" yields
// four values. Empty pieces are passed to ParseDouble as they are.
std::vector<double> CommaNumbers(const std::string& text) {
  std::vector<double> values;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == ',') {
      values.push_back(ParseDouble(text.substr(start, i - start), "number"));
      start = i + 1;
    }
  return values;
}

// KEY=VALUE: colours as R,G,B,A in 0..1, numbers as numbers, anything else as text.
void ApplySetting(const std::string& setting, fw::ParamDict& params, QMap<QString, QColor>& colours) {
  // A setting with no '=' or with an empty key is refused. Everything after the first '=' is the
  // value, so "a=b=c" gives key a the value "b=c".
  const size_t eq = setting.find('=');
  if (eq == std::string::npos || eq == 0) throw std::invalid_argument("bad --set " + setting);
  const QString key = QString::fromStdString(setting.substr(0, eq));
  const std::string value = setting.substr(eq + 1);
  // Keys ending in Color go to the colour map, not the dictionary. For example,
  // lineColor=1,0,0,0.5 becomes half-transparent red. A count other than four throws.
  if (key.endsWith("Color")) {
    const auto c = CommaNumbers(value);
    if (c.size() != 4) throw std::invalid_argument("bad colour " + value);
    colours[key] = QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
    return;
  }
  // A number is tried first. A value that ParseDouble rejects with invalid_argument is stored as
  // text under the same key instead.
  try {
    params.setDouble(ParseDouble(value, key.toStdString()), key);
  } catch (const std::invalid_argument&) {
    params.insert(key, QString::fromStdString(value));
  }
}

// Takes every option and accepts no positional words. It then starts a QApplication, loads the
// image, sizes the plate by the image, fills an OverlayContext, renders one band covering the
// view's frame, and writes it as PNG.
int RunRender(Args& args) {
  const auto header = args.TakeOption("--header"), imagePath = args.TakeOption("--image"),
             out = args.TakeOption("--out");
  const double zoom = ParseDouble(args.TakeOption("--zoom").value_or("100"), "zoom");
  const auto deviceFactor = args.TakeOption("--device-factor");
  const auto sets = args.TakeRepeated("--set", 1);
  const std::string minor = args.TakeOption("--grid-minor").value_or("4"),
                    major = args.TakeOption("--grid-major").value_or("0.25");
  const auto starDir = args.TakeOption("--dir"), cameraDir = args.TakeOption("--cameras");
  args.Positional(0, 0);
  if (!header || !imagePath || !out) throw std::invalid_argument("--header, --image and --out expected");
  // The negated range test also refuses NaN, which would slip past a plain zoom < 1 || zoom > 1600
  // test.
  if (!(zoom >= 1 && zoom <= 1600)) throw std::invalid_argument("--zoom must lie in 1..1600");

  // An existing QT_QPA_PLATFORM is kept. Otherwise the offscreen platform lets the command run
  // without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static, because QApplication keeps a reference to argc and argv for its whole lifetime.
  static int argc = 1;
  static char name[] = "fwtool";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);

  const fw::Image image = fw::Image::fromFile(QString::fromStdString(*imagePath));
  const QSize size = image.size().toSize();
  // The plate is re-anchored on the image's pixel size, so overlays line up with the loaded
  // pixels.
  fw::NGCFITSer fitser = LoadPlate(*header, size);

  fw::ParamDict params = fw::overlaySettingDefaults();
  QMap<QString, QColor> colours;
  // Settings apply in order over the defaults, so a later --set of the same key wins.
  for (const auto& s : sets) ApplySetting(s[0], params, colours);

  QTemporaryDir empty;  // stands for folders that were not given
  fw::TavrelImageView view;
  fw::OverlayContext context;
  context.view = &view;
  context.fitser = &fitser;
  context.params = &params;
  // Colours not given by --set fall back to the overlay's default for that key.
  context.color = [&colours](const QString& key) { return colours.value(key, fw::OverlayContext::defaultOverlayColor(key)); };
  context.minorGridText = [&] { return QString::fromStdString(minor); };
  context.majorGridText = [&] { return QString::fromStdString(major); };
  // The header's OBJECT card serves as the pretty name, or empty text when there is no such card.
  const QString object = QString::fromStdString(
      fw::FitsHeaderCards(ReadFile(*header).toStdString()).string("OBJECT").value_or(""));
  context.prettyName = [&] { return object; };
  context.showStatus = [](const QString& message) { Print("message", message.toStdString()); };
  // Without --dir or --cameras the overlays see the empty temporary folder, which is removed when
  // the function returns.
  context.appSupportFolder = starDir ? QString::fromStdString(*starDir) : empty.path();
  context.userCameraFolder = cameraDir ? QString::fromStdString(*cameraDir) : empty.path();

  // A device factor of its own: the view's render notifications are passed on with it replaced.
  const char relay = 0;
  // The subscriptions live until RunRender returns. Their lambdas capture relay and other locals
  // by reference.
  std::vector<fw::Subscription> relays;
  if (deviceFactor) {
    const float factor = float(ParseDouble(*deviceFactor, "device factor"));
    // The overlays listen to relay instead of the view. Each of the view's four render
    // notifications is re-posted from &relay with DeviceFactor replaced, so --device-factor 2
    // makes every overlay draw with DeviceFactor 2.
    context.renderSource = &relay;
    for (const QString& note : {fw::kPrimaryRenderNotification, fw::kSecondaryRenderNotification,
                                fw::kTertiaryRenderNotification, fw::kRenderNotification})
      relays.push_back(fw::NotificationCenter::defaultCenter().subscribe(note, &view, [&, factor](const fw::Notification& n) {
        QVariantMap info = n.userInfo;
        info["DeviceFactor"] = factor;
        fw::NotificationCenter::defaultCenter().postNotificationName(n.name, &relay, info);
      }));
  }
  fw::BrowserOverlays overlays(context);
  view.setImage(image);
  view.setZoomPercent(zoom);
  // Posted here, after setImage and setZoomPercent, so that the overlays built above see the final
  // image and zoom.
  fw::NotificationCenter::defaultCenter().postNotificationName(fw::kImageLoadedNotification, &view);

  // The band covers the whole frame, so the PNG has the image's size times the zoom. For example,
  // a 1000x800 image at --zoom 50 gives 500x400.
  const QSizeF frame = view.frameSize();
  QImage band(frame.toSize(), QImage::Format_ARGB32_Premultiplied);
  band.fill(Qt::transparent);
  view.renderOffscreenBand(band, 0);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!band.save(&buffer, "PNG")) throw std::runtime_error("cannot encode the view");
  WriteFile(*out, png);
  Print("size", std::to_string(band.width()) + "," + std::to_string(band.height()));
  // Prints the camera overlay's menu entries joined by '|'.
  Print("cameras", overlays.camera.cameraMenu().join("|").toStdString());
  return 0;
}

Register render{{"render",
                 "--header HEADER --image IMAGE [--zoom PCT] [--device-factor F] [--set KEY=VALUE]... "
                 "[--grid-minor Q] [--grid-major F] [--dir DIR] [--cameras DIR] --out PNG",
                 RunRender}};

}  // namespace
}  // namespace fwtool

// fenwarde_overlays [--frames N] [--records N] [--layer NAME]: the browser's overlays.
//  1. Paint: a 3600 x 3600 survey image at 100 % (the survey's scale: 1.7 degrees) in a
//     1280 x 1024 viewport, bare and under every overlay: the grid at 60 lines per degree, 300
//     catalogue objects and 2000 stars spread over the field. Each overlay alone, then all,
//     repainting an unchanged view; then scrolling by 8 pixels a frame, once repainting the whole
//     viewport each frame and once as the window does it (the view copies what stays in sight and
//     paints the uncovered strip); ms a frame. Goal: 16 ms a frame with the overlays. Last, for
//     comparison, zoom steps between 100 and 125 %, each repainting the whole viewport.
//  2. Conversion: a synthetic Tycho-2 file of 2.54 million records (scripts/make-tycho
//     --synthetic, kept in the build folder) at limit 12, against awk selecting and reformatting
//     the same records (same bytes out). Goal: at least 2 x awk.
//  3. Reading: the stars of a 60' field from the converted full file. Goal: under 20 ms.
// --layer grid|camera|stars_objects|all paints only that (for profiling), skipping 2 and 3.
// --save PNG writes the last scrolling frame painted whole, to compare looks across builds.
// Not a pass/fail test; one core; prints the machine's load average with the figures.
#include <QApplication>
#include <QBuffer>
#include <QThread>
#include <QDir>
#include <QScrollBar>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "common/atomic_file.h"
#include "fenwarde/browser/overlays/browser_overlays.h"
#include "fenwarde/browser/overlays/star_catalog.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<double> Repeat(int n, const std::function<void()>& run) {
  run();  // warm
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const auto start = Clock::now();
    run();
    ms.push_back(Ms(start));
  }
  return ms;
}

// The survey header with a card's value replaced (columns 11-30, right-aligned).
void SetCard(std::string& header, const char* name, double value) {
  char key[9];
  std::snprintf(key, sizeof key, "%-8s", name);
  for (size_t at = 0; at + 80 <= header.size(); at += 80)
    if (header.compare(at, 8, key) == 0) {
      char text[32];
      std::snprintf(text, sizeof text, "%20.10G", value);
      header.replace(at + 10, 20, text);
      return;
    }
}

// The real header moved to (ra, dec) [deg] with pixels `scale` times larger, the object at the centre.
std::string MovedHeader(double ra, double dec, double scale) {
  std::string h = sky::ReadWholeFile(FENWARDE_OVERLAYS_HEADER);
  const fw::FitsHeaderCards cards(h);
  const double hours = ra / 15;
  SetCard(h, "PLTRAH", std::floor(hours));
  SetCard(h, "PLTRAM", std::floor(std::fmod(hours * 60, 60)));
  SetCard(h, "PLTRAS", std::fmod(hours * 3600, 60));
  h.replace(h.find("PLTDECSN= '") + 11, 1, dec < 0 ? "-" : "+");
  SetCard(h, "PLTDECD", std::floor(std::fabs(dec)));
  SetCard(h, "PLTDECM", std::floor(std::fmod(std::fabs(dec) * 60, 60)));
  SetCard(h, "PLTDECS", std::fmod(std::fabs(dec) * 3600, 60));
  const double size = *cards.number("XPIXELSZ") * scale;
  SetCard(h, "XPIXELSZ", size);
  SetCard(h, "YPIXELSZ", size);
  SetCard(h, "OBJCTX", *cards.number("PPO3") / size);
  SetCard(h, "OBJCTY", *cards.number("PPO6") / size);
  return h;
}

fw::NGCFITSer Plate(const std::string& header, int side) {
  fw::NGCFITSer fitser;
  if (!fitser.parseFitsHeader(header)) throw std::runtime_error("no plate solution");
  fitser.updateWorldCoorUsingWidth(side, side);
  return fitser;
}

int Run(const std::string& command) { return std::system(command.c_str()); }

// 2 and 3: the conversion against awk, then the reading of a field's stars; false when the input
// file cannot be made.
bool ConversionAndReading(const QString& data, long records, int frames) {
  const std::string tycho = (data + QString("/tycho-synthetic-%1.dat").arg(records)).toStdString();
  if (!QFile::exists(QString::fromStdString(tycho)) &&
      Run("'" FENWARDE_MAKE_TYCHO "' '" + tycho + "' --synthetic " + std::to_string(records) + " >/dev/null") != 0) {
    std::fprintf(stderr, "fenwarde_overlays: scripts/make-tycho failed\n");
    return false;
  }
  const QString converted = data + "/converted";
  QDir().mkpath(converted);
  auto start = Clock::now();
  const fw::TychoConversion result = fw::convertTychoCatalog(QString::fromStdString(tycho), 12, converted, [](const QString&) {});
  const double convertMs = Ms(start);
  const std::string awkOut = data.toStdString() + "/awk.txt";
  start = Clock::now();
  Run("LC_ALL=C awk -v L=12 'BEGIN { RS = \"\\r\\n\" } { v = substr($0, 124, 6); m = v ~ /^ *$/ ? 20 : v + 0; "
      "if (L > m) printf \"%s %06d %6.3f %s %s\\r\", substr($0, 1, 12), substr($0, 143, 6) + 0, m, "
      "substr($0, 153, 12), substr($0, 166, 12) }' '" + tycho + "' > '" + awkOut + "'");
  const double awkMs = Ms(start);
  const bool same = sky::ReadWholeFile(awkOut) == sky::ReadWholeFile((converted + "/" + fw::kStarCatalogFile).toStdString());
  std::printf("conversion records=%ld kept=%d ms=%.0f awk_ms=%.0f speedup=%.2f same_bytes=%s goal2x=%s\n", records,
              result.kept, convertMs, awkMs, awkMs / convertMs, same ? "yes" : "NO",
              awkMs / convertMs >= 2 ? "met" : "missed");

  // 3. The stars of a 60' field (the real survey scale: 2118 pixels of 1.7").
  {
    const fw::NGCFITSer field = Plate(MovedHeader(186.5, 12.9, 1.0), 2118);
    size_t found = 0;
    const auto read = [&] { found = fw::readStars(field, converted, [](const QString&) {}).size(); };
    start = Clock::now();
    read();  // the first read after a conversion parses the index
    const double first = Ms(start);
    const auto ms = Repeat(frames, read);
    std::printf("stars_60arcmin stars=%zu first_ms=%.2f median_ms=%.2f goal20ms=%s\n", found, first, Median(ms),
                Median(ms) < 20 ? "met" : "missed");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Everything is read before anything is made: a bad command line creates no file.
  const bench::Options options(argc, argv,
                               "fenwarde_overlays [--frames N] [--records N] [--layer grid|camera|stars_objects|all] [--save PNG]",
                               {"--frames", "--records", "--layer", "--save"});
  const int frames = int(options.Number("--frames", 30));
  const long records = options.Number("--records", 2540000);
  const std::string layer = options.Text("--layer", "");
  const std::string save = options.Text("--save", "");
  if (!layer.empty() && layer != "grid" && layer != "camera" && layer != "stars_objects" && layer != "all") {
    std::fprintf(stderr, "fenwarde_overlays: unknown layer %s\n", layer.c_str());
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("load_average=%.2f,%.2f,%.2f cores=%d\n", load[0], load[1], load[2], QThread::idealThreadCount());

  const QString data = QStringLiteral(FENWARDE_OVERLAYS_DATA);
  QDir().mkpath(data);
  if (layer.empty() && !ConversionAndReading(data, records, frames)) return 1;

  // 1. Paint under every overlay.
  constexpr int kSide = 3600;
  fw::NGCFITSer fitser = Plate(MovedHeader(186.5, 12.9, 1.0), kSide);
  // 300 objects and 2000 stars at random places inside the image.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> inside(0, kSide), magnitude(6, 14);
  std::vector<fw::NGCEmbellishedCoord> objects;
  for (int i = 0; i < 300; ++i) {
    double ra = 0, dec = 0;
    fitser.convertPixel(inside(random), inside(random), ra, dec);
    fw::NGCEmbellishedCoord& c = objects.emplace_back(ra, dec);
    c.name = QString::asprintf(i % 3 == 0 ? "NGC%04d" : i % 3 == 1 ? "IC%04d" : "M%03d", i + 1);
    c.magnitude = magnitude(random);
  }
  const QString fieldStars = data + "/field";
  QDir().mkpath(fieldStars);
  {
    std::string tycho;
    std::vector<std::pair<double, double>> places;
    for (int i = 0; i < 2000; ++i) {
      double ra = 0, dec = 0;
      fitser.convertPixel(inside(random), inside(random), ra, dec);
      places.emplace_back(ra, dec);
    }
    for (int i = 0; i < 2000; ++i) {
      std::string line(206, ' ');
      char field[32];
      std::snprintf(field, sizeof field, "%04d %05d 1", 1 + i / 400, i % 400 + 1);
      line.replace(0, 12, field);
      std::snprintf(field, sizeof field, "%6.3f", magnitude(random));
      line.replace(123, 6, field);
      std::snprintf(field, sizeof field, "%12.8f", places[size_t(i)].first);
      line.replace(152, 12, field);
      std::snprintf(field, sizeof field, "%12.8f", places[size_t(i)].second);
      line.replace(165, 12, field);
      tycho += line + "\r\n";
    }
    sky::WriteFileAtomically((fieldStars + "/tycho.txt").toStdString(), tycho);
    fw::convertTychoCatalog(fieldStars + "/tycho.txt", 20, fieldStars, [](const QString&) {});
  }
  fw::ParamDict params = fw::overlaySettingDefaults();
  fw::TavrelImageView view;
  fw::OverlayContext context;
  context.view = &view;
  context.fitser = &fitser;
  context.params = &params;
  context.minorGridText = [] { return QStringLiteral("60"); };
  context.majorGridText = [] { return QStringLiteral("0.25"); };
  context.appSupportFolder = fieldStars;
  QImage pixels(kSide, kSide, QImage::Format_Grayscale8);
  std::normal_distribution<float> sky(40, 6);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) pixels.scanLine(y)[x] = uchar(std::clamp(sky(random), 0.0f, 255.0f));
  view.resize(1280, 1024);
  view.show();
  QApplication::processEvents();
  view.setImage(fw::Image::fromData([&] {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixels.save(&buffer, "PNG");
    return png;
  }()));
  view.setZoomPercent(100);
  view.scrollToPosition(5);
  QImage target(view.viewport()->size(), QImage::Format_RGB32);
  const auto paint = [&] { view.viewport()->render(&target); };
  const double bare = Median(Repeat(frames, paint));
  std::optional<fw::BrowserOverlays> overlays(std::in_place, context, &objects);
  const auto start = Clock::now();
  fw::NotificationCenter::defaultCenter().postNotificationName(fw::kImageLoadedNotification, &view);
  const double lists = Ms(start);
  // Each overlay alone, then all of them.
  const std::pair<const char*, std::vector<const char*>> parts[] = {
      {"grid", {"Show Grid BOOL"}}, {"camera", {"Camera Overlay BOOL"}}, {"stars_objects", {"Show Labels BOOL"}}};
  for (const auto& [name, on] : parts) {
    if (!layer.empty() && layer != name) continue;
    for (const char* key : {"Show Grid BOOL", "Camera Overlay BOOL", "Show Labels BOOL"})
      params.setInt(std::find(on.begin(), on.end(), std::string_view(key)) != on.end(), key);
    std::printf("paint_only_%s median_ms=%.2f\n", name, Median(Repeat(frames, paint)));
  }
  if (!layer.empty() && layer != "all") return 0;
  for (const char* key : {"Show Grid BOOL", "Camera Overlay BOOL", "Show Labels BOOL"}) params.setInt(1, key);
  const auto overlaid = Repeat(frames, paint);
  const size_t listed = overlays->dsos.lists().ngcs.size() + overlays->dsos.lists().messiers.size() +
                         overlays->dsos.lists().ics.size();
  std::printf("paint grid_vertices=%zu objects=%zu stars=%zu lists_ms=%.1f bare_ms=%.2f overlays_median_ms=%.2f "
              "overlays_max_ms=%.2f goal16ms=%s\n",
              overlays->grid.fineGridBezier().elements().size() + overlays->grid.coarseGridBezier().elements().size(),
              listed, overlays->stars.stars().size(), lists, bare, Median(overlaid),
              *std::max_element(overlaid.begin(), overlaid.end()), Median(overlaid) <= 16 ? "met" : "missed");
  // Scrolling: each frame 8 pixels down or back up, so what was kept from the last paint only
  // partly serves.
  QScrollBar& bar = *view.verticalScrollBar();
  const int top = bar.value();
  int frame = 0;
  const auto scrolled = Repeat(frames, [&] {
    bar.setValue(top + (++frame % 2) * 8);
    paint();
  });
  std::printf("paint_scrolling overlays_median_ms=%.2f overlays_max_ms=%.2f\n", Median(scrolled),
              *std::max_element(scrolled.begin(), scrolled.end()));
  if (!save.empty() && !target.save(QString::fromStdString(save))) {
    std::fprintf(stderr, "fenwarde_overlays: cannot write %s\n", save.c_str());
    return 1;
  }
  // The same scrolling as the window shows it: the view copies what stays in sight and paints the
  // uncovered strip into its backing store.
  const auto shown = Repeat(frames, [&] {
    bar.setValue(top + (++frame % 2) * 8);
    QApplication::processEvents();
  });
  std::printf("window_scrolling overlays_median_ms=%.2f overlays_max_ms=%.2f goal16ms=%s\n", Median(shown),
              *std::max_element(shown.begin(), shown.end()), Median(shown) <= 16 ? "met" : "missed");
  // A zoom step, between 100 and 125 %: the image leaves 100 %, and nothing drawn before serves.
  const auto zoomed = Repeat(frames, [&] {
    view.setZoomPercent(++frame % 2 ? 125 : 100);
    paint();
  });
  std::printf("paint_zooming overlays_median_ms=%.2f overlays_max_ms=%.2f\n", Median(zoomed),
              *std::max_element(zoomed.begin(), zoomed.end()));
  return 0;
}

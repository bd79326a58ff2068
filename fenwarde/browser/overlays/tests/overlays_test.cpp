// The overlay controllers inside a running application: the star conversion on its worker, whose
// messages and end reach the UI thread through the caller proxy; the gating of the drawings; the
// camera labels' digits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <optional>

#include "fenwarde/browser/overlays/browser_overlays.h"
#include "fenwarde/browser/overlays/star_catalog.h"
#include "fenwarde/kit/graphics_context.h"
#include "fenwarde/kit/tests/picture_difference.h"

namespace fw {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "overlays_test";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* instance = new QApplication(argc, argv);  // outlives every widget
  return *instance;
}

QByteArray tychoLine(int region, int number, const char* vt) {
  QByteArray line(206, ' ');
  line.replace(0, 12, QString::asprintf("%04d %05d 1", region, number).toLatin1());
  line.replace(123, 6, QByteArray(vt).rightJustified(6, ' '));
  line.replace(152, 12, "217.49000000");
  line.replace(165, 12, "-62.96000000");
  return line + "\r\n";
}

struct Fixture {
  Fixture() {
    context.view = &view;
    context.fitser = &fitser;
    context.params = &params;
    context.appSupportFolder = folder.path();
    context.userCameraFolder = folder.path() + "/Cameras";
  }
  QApplication& application = app();  // before any widget
  QTemporaryDir folder;
  TavrelImageView view;
  NGCFITSer fitser;
  ParamDict params = overlaySettingDefaults();
  OverlayContext context;
};

// Runs the conversion of `input` and returns the status messages, each checked to arrive on the
// UI thread.
QStringList convertOnWorker(Fixture& f, const QString& input) {
  QStringList messages;
  f.context.chooseTychoFile = [&] { return input; };
  f.context.showStatus = [&](const QString& message) {
    EXPECT_EQ(QThread::currentThread(), app().thread()) << message.toStdString();
    messages << message;
  };
  NGCFITSerStars stars(f.context);
  bool done = false;
  stars.processTychoCatalog([&] {
    done = true;
    QApplication::quit();
  });
  EXPECT_TRUE(stars.converting());
  QTimer::singleShot(20000, &QApplication::quit);
  if (!done) QApplication::exec();
  EXPECT_TRUE(done);
  EXPECT_FALSE(stars.converting());
  return messages;
}

TEST(StarConversion, RunsOnAWorkerAndReportsOnTheUiThread) {
  Fixture f;
  const QString input = f.folder.path() + "/tycho.txt";
  QFile file(input);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(tychoLine(3, 1, "9.000") + tychoLine(3, 2, "11.000") + tychoLine(8, 1, "7.500"));
  file.close();
  f.context.magnitudeText = [] { return QStringLiteral("10"); };

  const QStringList messages = convertOnWorker(f, input);
  EXPECT_EQ(messages, (QStringList{"Processing TYC Region: 3 Stars: 1 (0.0%)", "Processing TYC Region: 8 Stars: 2 (0.1%)",
                                   "Finished Processing TYCHO catalog file."}));
  QFile stars(f.folder.path() + "/" + kStarCatalogFile);
  ASSERT_TRUE(stars.open(QIODevice::ReadOnly));
  EXPECT_EQ(stars.size(), 2 * kStarRecordSize);
  EXPECT_TRUE(QFile::exists(f.folder.path() + "/" + kStarIndexFile));
}

TEST(StarConversion, ARefusedInputIsReportedAndChangesNothing) {
  Fixture f;
  const QString input = f.folder.path() + "/unsorted.txt";
  QFile file(input);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(tychoLine(8, 1, "7.000") + tychoLine(3, 1, "7.000"));
  file.close();

  const QStringList messages = convertOnWorker(f, input);
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.back().contains("not sorted")) << messages.back().toStdString();
  EXPECT_FALSE(QFile::exists(f.folder.path() + "/" + kStarCatalogFile));
  EXPECT_FALSE(QFile::exists(f.folder.path() + "/" + kStarIndexFile));
}

TEST(Overlays, DrawNothingWithoutAnImageAndKeepTheirLists) {
  Fixture f;
  QFile header(QStringLiteral(FENWARDE_CORE_TEST_DATA "/dss.14.29.56-62.41.05.hdr"));
  ASSERT_TRUE(header.open(QIODevice::ReadOnly));
  ASSERT_TRUE(f.fitser.parseFitsHeader(header.readAll().toStdString()));
  f.fitser.updateWorldCoorUsingWidth(400, 400);
  BrowserOverlays overlays(f.context);
  NotificationCenter::defaultCenter().postNotificationName(kImageLoadedNotification, &f.view);
  const size_t vertices = overlays.grid.fineGridBezier().elements().size();
  ASSERT_GT(vertices, 0u);

  QImage canvas(400, 400, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.setTransform(QTransform(1, 0, 0, -1, 0, 400));
    GraphicsContext gc(painter, false);
    f.view.overlayGraphicsForRenderContext(kRenderOffscreen);
  }
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) ASSERT_EQ(qAlpha(canvas.pixel(x, y)), 0) << x << "," << y;
  EXPECT_EQ(overlays.grid.fineGridBezier().elements().size(), vertices);
}

// Shows a black image of `side` x `side` at 100 % under the real survey header's solution
// re-anchored on it.
void showBlackImage(Fixture& f, int side = 400) {
  QFile header(QStringLiteral(FENWARDE_CORE_TEST_DATA "/dss.14.29.56-62.41.05.hdr"));
  EXPECT_TRUE(header.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.fitser.parseFitsHeader(header.readAll().toStdString()));
  f.fitser.updateWorldCoorUsingWidth(side, side);
  QImage black(side, side, QImage::Format_RGB32);
  black.fill(Qt::black);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  black.save(&buffer, "PNG");
  f.view.setImage(Image::fromData(png));
  f.view.setZoomPercent(100);
}

// One catalogue object at image pixel (x, y).
std::vector<NGCEmbellishedCoord> objectAt(Fixture& f, double x, double y, const char* name, double magnitude) {
  double ra = 0, dec = 0;
  f.fitser.convertPixel(x, y, ra, dec);
  std::vector<NGCEmbellishedCoord> catalogue{NGCEmbellishedCoord(ra, dec)};
  catalogue[0].name = name;
  catalogue[0].magnitude = magnitude;
  return catalogue;
}

// What the plain render notification draws on a clear 400 x 400 canvas, offscreen at zoom 1.
QImage renderLabels(Fixture& f, float deviceFactor, bool shadow) {
  QImage canvas(400, 400, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setTransform(QTransform(1, 0, 0, -1, 0, 400));
  GraphicsContext gc(painter, false);
  QVariantMap info = renderDictionary(kRenderOffscreen, 1.0);
  info["DeviceFactor"] = deviceFactor;
  if (!shadow) info.remove("Shadow");
  NotificationCenter::defaultCenter().postNotificationName(kRenderNotification, &f.view, info);
  gc.flush();
  return canvas;
}

// The lit pixels of one object's marker and label drawn on the plain render notification.
int litPixels(Fixture& f, double magnitude, bool shadow) {
  showBlackImage(f);
  const std::vector<NGCEmbellishedCoord> catalogue = objectAt(f, 150, 200, "NGC0001", magnitude);
  NGCFITSerDSOs dsos(f.context, &catalogue);
  dsos.generateDSOs();
  const QImage canvas = renderLabels(f, 1, shadow);
  int lit = 0;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) lit += qAlpha(canvas.pixel(x, y)) > 0;
  return lit;
}

TEST(CatalogueObjects, MagnitudeTextBelow29AndShadowOnlyWhenGiven) {
  Fixture f;
  const int withText = litPixels(f, 28.9, false), withoutText = litPixels(f, 29.0, false);
  EXPECT_GT(withText, withoutText + 50) << "the magnitude text is left out from 29 on";
  EXPECT_GT(litPixels(f, 29.0, true), withoutText + 100) << "the render dictionary's shadow is drawn";
}

// Labels are laid out once and kept between paints, and a repeated drawing in a layer: a new
// device factor or a new list lays them out again, so a kept overlay draws what a new one draws.
TEST(CatalogueObjects, KeptLabelsFollowTheDeviceFactorAndTheList) {
  Fixture f;
  showBlackImage(f);
  std::vector<NGCEmbellishedCoord> catalogue = objectAt(f, 120, 200, "NGC0001", 9.5);
  std::optional<NGCFITSerDSOs> dsos(std::in_place, f.context, &catalogue);  // one at a time draws
  dsos->generateDSOs();
  const QImage small = renderLabels(f, 1, true), large = renderLabels(f, 2, true);
  catalogue[0].name = "IC0002";
  dsos->generateDSOs();
  const QImage renamed = renderLabels(f, 2, true);
  EXPECT_NE(small, large);
  EXPECT_NE(large, renamed);
  // Painted again, the drawing comes from the kept layer.
  EXPECT_LE(largestDifference(renderLabels(f, 2, true), renamed), 3);
  EXPECT_LE(largestDifference(renderLabels(f, 2, true), renamed), 3);

  dsos.emplace(f.context, &catalogue);
  dsos->generateDSOs();
  EXPECT_EQ(renderLabels(f, 2, true), renamed);
  catalogue[0].name = "NGC0001";
  dsos.emplace(f.context, &catalogue);
  dsos->generateDSOs();
  EXPECT_EQ(renderLabels(f, 2, true), large);
}

// A 320 x 260 view over a black 900 x 900 image.
void showLargeBlackImage(Fixture& f) {
  f.view.resize(320, 260);
  showBlackImage(f, 900);
}

QImage paintView(Fixture& f) {
  QImage frame(f.view.viewport()->size(), QImage::Format_RGB32);
  f.view.viewport()->render(&frame);
  return frame;
}

// The translucent grid keeps its layer between paints: after a scroll, a kept grid shows what a
// new one shows, and a changed colour or line list is drawn anew.
TEST(Grid, AKeptLayerDrawsWhatANewOneDraws) {
  Fixture f;
  showLargeBlackImage(f);
  f.params.setInt(0, "Show Labels BOOL");
  f.params.setInt(0, "Camera Overlay BOOL");
  f.context.minorGridText = [] { return QStringLiteral("40"); };
  QColor colour = QColor::fromRgbF(0.4f, 0.6f, 1.0f, 0.6f);
  f.context.color = [&](const QString&) { return colour; };
  std::optional<NGCFITSerGrid> grid(std::in_place, f.context);  // one at a time draws
  grid->generateGrid();
  const auto newGridPaints = [&] {
    grid.emplace(f.context);
    grid->generateGrid();
    return paintView(f);
  };
  const QImage first = paintView(f);
  f.view.scrollPoint(QPointF(37, 61));
  const QImage scrolled = paintView(f);
  EXPECT_NE(first, scrolled);
  EXPECT_EQ(scrolled, newGridPaints());
  colour = QColor::fromRgbF(1, 0.2f, 0.2f, 0.5f);
  const QImage recoloured = paintView(f);
  EXPECT_NE(recoloured, scrolled);
  EXPECT_EQ(recoloured, newGridPaints());
  f.context.minorGridText = [] { return QStringLiteral("25"); };
  grid->generateGrid();
  const QImage regenerated = paintView(f);
  EXPECT_NE(regenerated, recoloured);
  EXPECT_EQ(regenerated, newGridPaints());
}

// The camera keeps its sensor, dial and arc drawn between paints: turned, recoloured, moved or
// scrolled, a kept camera shows what a new one shows.
TEST(Camera, AKeptLayerDrawsWhatANewOneDraws) {
  Fixture f;
  showLargeBlackImage(f);
  f.params.setInt(0, "Show Labels BOOL");
  f.params.setInt(0, "Show Grid BOOL");
  f.params.setFloat(30, "DSS Image Width arcmin");  // a sensor larger than the view
  QColor fill = QColor::fromRgbF(0.2f, 0.4f, 1.0f, 0.25f);
  f.context.color = [&](const QString& key) {
    return key == "Camera Fill Color" ? fill : OverlayContext::defaultOverlayColor(key);
  };
  f.view.scrollPoint(QPointF(290, 330));
  std::optional<NGCCatalogCamera> camera(std::in_place, f.context);  // one at a time draws
  camera->loadCameras();
  ASSERT_FALSE(camera->selectedCameraTitle().isEmpty());
  const auto newCameraPaints = [&] {
    camera.emplace(f.context);
    camera->loadCameras();
    return paintView(f);
  };
  QImage last = paintView(f);
  const std::function<void()> changes[] = {
      [&] { f.params.setFloat(30, "Camera Angle"); },
      [&] { fill = QColor::fromRgbF(1, 0.4f, 0.2f, 0.4f); },
      [&] { f.params.setFloat(4, "Camera Horz Offset"); },
      [&] { f.view.scrollPoint(QPointF(301, 322)); },
  };
  for (const auto& change : changes) {
    EXPECT_LE(largestDifference(paintView(f), last), 3);  // a repeated paint comes from the kept layer
    EXPECT_LE(largestDifference(paintView(f), last), 3);
    change();
    const QImage changed = paintView(f);
    EXPECT_GT(largestDifference(changed, last), 3);
    EXPECT_LE(largestDifference(changed, newCameraPaints()), 3);
    last = changed;
  }
}

// A kept layer serves a repeated paint and a move by whole pixels without drawing again, and
// looks as the drawing does directly; a move by part of a pixel draws again.
TEST(KeptLayer, AMoveByWholePixelsReusesTheLayer) {
  app();
  KeptLayer layer;
  int draws = 0;
  const auto ring = [](GraphicsContext& gc) {
    QPainterPath path;
    path.addEllipse(QPointF(100, 80), 40, 30);
    gc.saveGraphicsState();
    gc.setShadow(shadowWithOffset(QSizeF(3, -3), 2, QColor(0, 0, 0, 128)));
    gc.setColor(Qt::yellow);
    gc.stroke(path, 2);
    gc.restoreGraphicsState();
  };
  const auto paint = [&](QPointF shift, bool kept) {
    QImage image(200, 160, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    QPainter painter(&image);
    painter.setTransform(QTransform(1, 0, 0, -1, shift.x(), 160 + shift.y()));
    {
      GraphicsContext gc(painter, true);
      if (!kept) ring(gc);
      else layer.paint(gc, QRectF(50, 40, 100, 80), "ring", [&](GraphicsContext& into) {
        ++draws;
        ring(into);
      });
    }
    painter.end();
    return image;
  };
  paint({0, 0}, true);
  paint({0, 0}, true);
  EXPECT_EQ(draws, 2);  // drawn directly, then into the layer
  for (const QPointF shift : {QPointF(7, -5), QPointF(-31, 12)}) {
    const QImage moved = paint(shift, true);
    EXPECT_EQ(draws, 2);
    EXPECT_LE(largestDifference(moved, paint(shift, false)), 3);
  }
  paint({7.5, -5}, true);
  EXPECT_EQ(draws, 3);
}

// A marker stroked with its leader cut on a pixel edge looks as one stroke, whatever the device
// factor, the scale and the sub-pixel place (only the kit's reused pictures round by a level).
TEST(Markers, ALeaderCutOnAPixelEdgeLooksAsOneStroke) {
  app();
  const auto marker = [](QPointF p, double f) {
    return [p, f](double until) {
      QPainterPath marks;
      marks.addEllipse(p, 5 * f, 5 * f);
      marks.moveTo(p.x() + 5 * f, p.y());
      marks.lineTo(until, p.y());
      marks.moveTo(p.x() - 5 * f, p.y());
      marks.lineTo(p.x() - 7.5 * f, p.y());
      return marks;
    };
  };
  for (const double f : {0.25, 1.0, 4.0})
    for (const double scale : {1.0, 1.5})
      for (const double shift : {0.0, 0.3, 0.5}) {
        const QTransform toDevice(scale, 0, 0, -scale, shift, 200);
        const QPointF p(40.5, 60.5);
        const double end = p.x() + 7.5 * f + 37.3, width = std::max(1.0, f);
        QImage pictures[2];
        for (int split = 0; split < 2; ++split) {
          pictures[split] = QImage(300, 200, QImage::Format_ARGB32_Premultiplied);
          pictures[split].fill(Qt::black);
          QPainter painter(&pictures[split]);
          painter.setTransform(toDevice);
          GraphicsContext gc(painter, false);
          gc.setColor(QColor::fromRgbF(1, 0.8f, 0.2f, 0.7f));
          if (split) strokeMarker(gc, toDevice, marker(p, f), p.y(), p.x() + 5 * f, end, width);
          else gc.stroke(marker(p, f)(end), width);
        }
        int worst = 0;
        for (int y = 0; y < 200; ++y)
          for (int x = 0; x < 300; ++x) {
            const QRgb a = pictures[0].pixel(x, y), b = pictures[1].pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
          }
        EXPECT_LE(worst, 3) << "factor " << f << " scale " << scale << " shift " << shift;
      }
}

TEST(CameraLabels, DigitsOfTextsAndNumbers) {
  struct Case {
    QVariant labels;
    std::array<int, 4> digits;
  };
  const Case cases[] = {
      {QString("1240"), {1, 2, 4, 0}}, {QString("12"), {1, 2, 0, 0}},   {QString("7x9"), {7, 0, 9, 0}},
      {QString(), {0, 0, 0, 0}},       {qint64(40), {0, 0, 4, 0}},      {qint64(1240), {1, 2, 4, 0}},
      {QVariant(), {0, 0, 0, 0}},      {QString("12345"), {1, 2, 3, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(cameraLabelDigits(c.labels), c.digits) << c.labels.toString().toStdString();
  EXPECT_EQ(cameraSideLabel(7, 11.84f, 16.28f, 1600), "11.84 mm [16.3 arcmin] [1600 pixels]");
  EXPECT_EQ(cameraSideLabel(8, 1, 1, 1), "");
}

}  // namespace
}  // namespace fw

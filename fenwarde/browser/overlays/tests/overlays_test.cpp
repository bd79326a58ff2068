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

#include "fenwarde/browser/overlays/browser_overlays.h"
#include "fenwarde/browser/overlays/star_catalog.h"
#include "fenwarde/kit/graphics_context.h"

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

// The lit pixels of one object's marker and label drawn on the plain render notification.
int litPixels(Fixture& f, double magnitude, bool shadow) {
  QFile header(QStringLiteral(FENWARDE_CORE_TEST_DATA "/dss.14.29.56-62.41.05.hdr"));
  EXPECT_TRUE(header.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.fitser.parseFitsHeader(header.readAll().toStdString()));
  f.fitser.updateWorldCoorUsingWidth(400, 400);
  QImage black(400, 400, QImage::Format_RGB32);
  black.fill(Qt::black);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  black.save(&buffer, "PNG");
  f.view.setImage(Image::fromData(png));
  double ra = 0, dec = 0;
  f.fitser.convertPixel(150, 200, ra, dec);
  std::vector<NGCEmbellishedCoord> catalogue{NGCEmbellishedCoord(ra, dec)};
  catalogue[0].name = "NGC0001";
  catalogue[0].magnitude = magnitude;
  NGCFITSerDSOs dsos(f.context, &catalogue);
  dsos.generateDSOs();

  QImage canvas(400, 400, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.setTransform(QTransform(1, 0, 0, -1, 0, 400));
    GraphicsContext gc(painter, false);
    QVariantMap info = renderDictionary(kRenderOffscreen, 1.0);
    info["DeviceFactor"] = 1.0f;
    if (!shadow) info.remove("Shadow");
    NotificationCenter::defaultCenter().postNotificationName(kRenderNotification, &f.view, info);
  }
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

// The picture overlay: placement rules, drawing on rendered pixels, drops, blinking, archives,
// and locations fetched from loopback servers without freezing the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "fenwarde/browser/core/documents.h"
#include "fenwarde/browser/picture/picture_controller.h"
#include "fenwarde/browser/picture/picture_drop_view.h"
#include "fenwarde/kit/graphics_context.h"
#include "fenwarde/kit/notification_center.h"
#include "fenwarde/kit/property_list.h"
#include "fenwarde/kit/view/image_view.h"
#include "fenwarde/kit/worker_thread.h"

namespace fw {
namespace {

// Only one QApplication may exist in a process, so it is created on first use and kept for all
// tests.
QApplication& app() {
  static int argc = 1;
  static char name[] = "picture_test";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
  return application;
}

// Solid halves: left red, right green.
QImage halves(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, x < w / 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
  return image;
}

// Encodes PNG bytes through the kit's Image, the same type the drop view decodes into.
QByteArray pngOf(const QImage& image) { return pictureFromQImage(image).PNGRepresentation(); }

TEST(PictureGeometry, PlacementRulesAndTexts) {
  EXPECT_EQ(offsetForClick({100, 50}, {200, 100}), QPointF(0, 0));
  EXPECT_EQ(offsetForClick({130, 20}, {200, 100}), QPointF(30, -30));
  struct Depth { QSizeF picture; int depth; };
  // A 200-wide well gives 2000×1500 → 150, and 2000×100 → 10, which is raised to 60.
  for (const Depth& c : {Depth{{2000, 1500}, 150}, Depth{{2000, 100}, 60}})
    EXPECT_EQ(pictureWindowDepth(200, c.picture, 35), c.depth + 35);
  struct Size { qint64 bytes; const char* text; };
  // 1536 bytes is 1.5 KB, which "%.0f" rounds to "2 KB".
  for (const Size& c : {Size{1572864, "1.5 MB"}, Size{1048576, "1024 KB"}, Size{1536, "2 KB"}})
    EXPECT_EQ(pictureSizeText(c.bytes), c.text);
  EXPECT_EQ(pictureName("file:///tmp/My%20Picture.png"), "My Picture.png");
  EXPECT_EQ(shortPictureName("abcdefghijklmnopqrstuvwxyz"), "abcdefghij...qrstuvwxyz");
  EXPECT_EQ(shortPictureName("twenty-one characters"), "twenty-one characters");
  for (const char* url : {"http://h/a.png", "https://h/a.png", "file:///tmp/a.png"}) EXPECT_EQ(locationUrl(url), url);
  EXPECT_EQ(locationUrl("/tmp/my picture.png"), "file:///tmp/my picture.png");
  EXPECT_FALSE((PicturePlacement{0, 0, 0, 0, 1}.drawable()));
  EXPECT_FALSE((PicturePlacement{0, 0, std::nan(""), 0, 1}.drawable()));
}

class PictureTest : public ::testing::Test {
 protected:
  // A 200×100 survey at 50 % gives a 100×50 frame. Sounds are recorded instead of played, and the
  // 2 s limits keep the stalled-server test short. The loaded notification enables drawing and
  // blinking.
  void SetUp() override {
    app();
    surveyView = std::make_unique<TavrelImageView>();
    surveyView->setImage(pictureFromQImage(QImage(200, 100, QImage::Format_RGB32)));
    surveyView->setZoomPercent(50);
    DesktopHooks hooks;
    hooks.playSound = [this](const QString& name) { sounds << name; };
    controller = std::make_unique<PictureController>(surveyView.get(), hooks);
    controller->fetchLimits.connectTimeoutS = 2;
    controller->fetchLimits.stallTimeoutS = 2;
    NotificationCenter::defaultCenter().postNotificationName("TavrelImageLoadedNotification", this);
  }
  // Spins the event loop until no worker runs, then once more so that calls handed back by the
  // workers run.
  void waitForWorkers() {
    while (runningWorkers() > 0) app().processEvents();
    app().processEvents();
  }
  // The survey view's primary overlay, drawn alone into a transparent picture of its frame.
  QImage render() {
    const QSize frame = surveyView->frameSize().toSize();
    QImage out(frame, QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.translate(0, frame.height());
    painter.scale(1, -1);
    GraphicsContext context(painter, true);
    NotificationCenter::defaultCenter().postNotificationName(kPrimaryRenderNotification, surveyView.get(),
                                                             renderDictionary(kRenderScreen, surveyView->getZoomFactor()));
    return out;
  }

  std::unique_ptr<TavrelImageView> surveyView;
  QStringList sounds;
  std::unique_ptr<PictureController> controller;
  QTemporaryDir dir;
};

TEST_F(PictureTest, TurnedOffsetScaledPictureLandsOnItsPixels) {
  // The expected pixels below depend on this 100×50 frame.
  ASSERT_EQ(surveyView->frameSize(), QSizeF(100, 50));
  ASSERT_TRUE(controller->dropView()->setPicture(pngOf(halves(20, 10)), "file:///p.png"));
  controller->pictureChanged();
  // At z 0.5 and scale 2, the 20×10 picture covers 20×10 points; turned 90° it is 10 wide and 20
  // high, centred at (55, 25). Image rows run downwards, so row 19 lies above the centre row.
  controller->setPlacement({10, 0, 2, 90, 1});
  const QImage out = render();
  // Own size (scale 2 at zoom 50 %), centre 10 survey pixels (5 points) right of the view's
  // centre (50, 25), turned a quarter counter-clockwise: the green right half now points up.
  EXPECT_EQ(out.pixel(55, 19), qRgb(0, 255, 0));
  EXPECT_EQ(out.pixel(55, 31), qRgb(255, 0, 0));
  EXPECT_EQ(qAlpha(out.pixel(48, 25)), 0);  // left of the turned picture (x 50..60)
  EXPECT_EQ(qAlpha(out.pixel(55, 13)), 0);  // above it (rows 15..35)
  // The placement is still applied, but drawable() stops the draw.
  controller->setPlacement({10, 0, 0, 90, 1});  // a scale of 0 draws nothing
  const QImage none = render();
  EXPECT_EQ(qAlpha(none.pixel(55, 19)), 0);
}

TEST_F(PictureTest, CrossHairClickOnTheCentrePixelGivesNoOffset) {
  // (100, 50) is the centre pixel of the 200×100 survey, so any earlier offset becomes 0.
  controller->setPlacement({7, 7, 1, 0, 1});
  NotificationCenter::defaultCenter().postNotificationName(kCrossHairMouseDownNotification, surveyView.get(),
                                                           QVariantMap{{"point.x", 100.0f}, {"point.y", 50.0f}});
  EXPECT_EQ(controller->placement().dx, 0);
  EXPECT_EQ(controller->placement().dy, 0);
}

TEST_F(PictureTest, ResetEnablingAndBlinking) {
  ASSERT_TRUE(controller->dropView()->setPicture(pngOf(halves(20, 10)), "file:///p.png"));
  controller->pictureChanged();
  QString reset = "Reset Picture Transformation";
  // Just after pictureChanged the placement is the identity, so Reset is disabled.
  EXPECT_FALSE(controller->validateMenuItem(reset));
  controller->setPlacement({1, 0, 1, 0, 1});
  EXPECT_TRUE(controller->validateMenuItem(reset));
  controller->resetTransform();
  EXPECT_FALSE(controller->validateMenuItem(reset));

  QString blink = "Start Blink Picture";
  // This needs both the loaded notification posted in SetUp and a picture.
  EXPECT_TRUE(controller->validateMenuItem(blink));
  controller->toggleBlink();
  controller->validateMenuItem(blink);
  EXPECT_EQ(blink, "Stop Blink Picture");
  const bool shown = controller->overlayCheckBox()->isChecked();
  controller->blinkTimerFire();
  EXPECT_NE(controller->overlayCheckBox()->isChecked(), shown);
  controller->blinkTimerFire();
  EXPECT_EQ(controller->overlayCheckBox()->isChecked(), shown);
  // Three fires leave the box flipped; stopping the blink must tick it again anyway.
  controller->blinkTimerFire();
  controller->toggleBlink();
  EXPECT_FALSE(controller->blinking());
  EXPECT_TRUE(controller->overlayCheckBox()->isChecked());
}

TEST_F(PictureTest, DropsTakeFilesOrBareImagesAndRefuseText) {
  PictureDropView* drop = controller->dropView();
  const QString png = dir.filePath("picture.png");
  QFile file(png);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(pngOf(halves(8, 4)));
  file.close();
  QMimeData fileDrop;
  fileDrop.setUrls({QUrl::fromLocalFile(png)});
  // A local file is read at once, so the result, URL and data can be checked right away.
  EXPECT_TRUE(drop->takeDrop(fileDrop));
  EXPECT_EQ(drop->urlString(), QUrl::fromLocalFile(png).toString());
  EXPECT_EQ(drop->imageData(), pngOf(halves(8, 4)));
  EXPECT_TRUE(controller->includeDataSelectable());

  const QString text = dir.filePath("notes.txt");
  QFile notes(text);
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("no picture");
  notes.close();
  QMimeData textDrop;
  textDrop.setUrls({QUrl::fromLocalFile(text)});
  // The text file is refused and nothing is replaced.
  EXPECT_FALSE(drop->takeDrop(textDrop));
  EXPECT_EQ(drop->urlString(), QUrl::fromLocalFile(png).toString());  // unchanged

  QMimeData bare;
  bare.setImageData(halves(16, 8));
  // A bare image has no URL, so finishDrop re-encodes it as JPEG under the unknown source.
  EXPECT_TRUE(drop->takeDrop(bare));
  EXPECT_EQ(drop->urlString(), kUnknownSource);
  EXPECT_TRUE(drop->imageData().startsWith("\xFF\xD8\xFF"));
  EXPECT_FALSE(controller->includeDataSelectable());  // the box stays ticked and disabled
  // The sounds come one per drop, in drop order.
  EXPECT_EQ(sounds, (QStringList{"drop", "notImageData", "drop"}));

  // An unknown source is always saved with its data.
  const QString archive = dir.filePath("pictureArchive.xml");
  // includeData is false, yet the data must be written because the source is unknown.
  ASSERT_TRUE(controller->savePictureArchiveToPath(archive, false));
  QFile saved(archive);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QVariantMap back = parsePropertyList(saved.readAll()).toMap();
  EXPECT_EQ(back.value(kPictureDataKey).toByteArray(), drop->imageData());
  EXPECT_EQ(fileTypeAtPath(archive), kPictureArchiveFileType);
}

TEST_F(PictureTest, ArchivesLoadAgainWithTheirPlacement) {
  ASSERT_TRUE(controller->dropView()->setPicture(pngOf(halves(20, 10)), "file:///p.png"));
  controller->pictureChanged();
  controller->setPlacement({3, -4, 1.5, 30, 0.5});
  const QString archive = dir.filePath("a.xml");
  ASSERT_TRUE(controller->savePictureArchiveToPath(archive, true));
  controller->clearPicture();
  bool loaded = false;
  // The archive holds its data, so loadDictionary applies it and calls done before returning; no
  // event loop is needed.
  controller->openPictureArchivePath(archive, [&](bool ok) { loaded = ok; });
  EXPECT_TRUE(loaded);
  const PicturePlacement p = controller->placement();
  EXPECT_EQ(std::tuple(p.dx, p.dy, p.scale, p.angle, p.opacity), std::tuple(3.0, -4.0, 1.5, 30.0, 0.5));
  QString reload = "Reload";
  EXPECT_TRUE(controller->validateMenuItem(reload));
}

// Asks for a free loopback port; the probe closes on return, so the server below can bind it.
quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

TEST_F(PictureTest, LocationsFromLoopbackServersAndStalledOnes) {
  QFile served(dir.filePath("sky.png"));
  ASSERT_TRUE(served.open(QIODevice::WriteOnly));
  served.write(pngOf(halves(12, 6)));
  served.close();
  const quint16 port = freePort();
  QProcess server;
  server.start("/usr/bin/python3", {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1",
                                     "--directory", dir.path()});
  ASSERT_TRUE(server.waitForStarted());
  // The server is polled for up to 100 tries, 100 ms connect plus 50 ms sleep each, until it
  // accepts connections.
  for (int i = 0; i < 100; ++i) {  // until it listens
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    if (probe.waitForConnected(100)) break;
    QThread::msleep(50);
  }
  std::optional<bool> loaded;
  // The fetch runs on a worker; the loop spins events until the result is handed back.
  controller->openLocation(QString("http://127.0.0.1:%1/sky.png").arg(port), [&](bool ok) { loaded = ok; });
  while (!loaded) app().processEvents();
  EXPECT_TRUE(*loaded);
  EXPECT_EQ(controller->dropView()->image().pixelsWide(), 12);
  server.kill();
  server.waitForFinished();

  // A server that accepts and never answers: the window keeps running until the time-out.
  QTcpServer stalled;
  ASSERT_TRUE(stalled.listen(QHostAddress::LocalHost, 0));
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(100);
  loaded.reset();
  QElapsedTimer clock;
  clock.start();
  controller->openLocation(QString("http://127.0.0.1:%1/sky.png").arg(stalled.serverPort()),
                           [&](bool ok) { loaded = ok; });
  while (!loaded) app().processEvents();
  EXPECT_FALSE(*loaded);
  // The 1500 ms bound confirms the failure came from the time-out, not from a refused connection.
  EXPECT_GE(clock.elapsed(), 1500);
  // The ticker ran at least ten times during the fetch, so the event loop was never blocked.
  EXPECT_GE(ticks, 10);  // events ran all along
  EXPECT_EQ(sounds.last(), "notImageData");
  // The failed location leaves the 12-wide picture from the first server in place.
  EXPECT_EQ(controller->dropView()->image().pixelsWide(), 12);  // the old picture stays
}

}  // namespace
}  // namespace fw

// Snapshots saved and opened through a stand-in main window; adding to the cache; extracting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/browser/core/plate_solution.h"
#include "fenwarde/browser/snapshot/snapshot_controller.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/param_dict.h"
#include "fenwarde/kit/property_list.h"
#include "fenwarde/kit/worker_thread.h"

namespace fw {
namespace {

// One QApplication serves all tests in the process, with static argc and argv that outlive it.
QApplication& app() {
  static int argc = 1;
  static char name[] = "snapshot_controller_test";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
  return application;
}

// Events are pumped until no worker runs, then once more after the last one ends.
void waitForWorkers() {
  while (runningWorkers() > 0) app().processEvents();
  app().processEvents();
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The main window as the controller sees it.
struct FakeHost : BrowserHost {
  QVariantMap values;
  bool full = false;
  QByteArray shownImage, plate;
  QWidget* mainWindow() override { return nullptr; }
  // Always true, so saving, adding to the cache and extracting never stop early.
  bool imageLoaded() const override { return true; }
  QVariantMap& params() override { return values; }
  void synchParamsToInterface() override {}
  void synchInterfaceToParams() override {}
  // Records the plate solution and reports success.
  bool loadWorldCoorData(const QByteArray& data) override { return plate = data, true; }
  // Records the shown image and always accepts it, so the fallback to the re-encoded bitmap never
  // runs here.
  bool loadBitmapImageRepData(const QByteArray& data) override { return shownImage = data, true; }
  bool fullOpen() const override { return full; }
  void setFullOpen(bool on) override { full = on; }
  void setBusy(bool) override {}
  void openColorSkinPath(const QString&) override {}
  void openPictureArchivePath(const QString&) override {}
};

class SnapshotTest : public ::testing::Test {
 protected:
  // Each test gets a fresh cache folder inside its temporary directory, and informUser collects
  // messages for the tests to check.
  void SetUp() override {
    app();
    CacheSettings settings;
    settings.folderPath = QDir(dir.path()).filePath("cache");
    QDir().mkpath(settings.folderPath);
    cache = std::make_unique<ImageCache>(settings, QString());
    cache->scanForCacheFiles();
    DesktopHooks hooks;
    hooks.informUser = [this](const QString& m) { messages << m; };
    controller = std::make_unique<SnapshotController>(host, *cache, hooks);
    BitmapRep bitmap({6, 4, 8, 1, false, false, false});
    // The image bytes are a GIF, which is why extraction expects the "gif" extension.
    gif = Image(std::make_shared<BitmapRep>(bitmap)).GIFRepresentation();
    ParamDict p;
    p.setParameter(NGCCoord(10.684792, 41.269056).archived(), kDssCoordKey);  // M31
    p.insert("Name", QString("stored name"));
    p.insert("Image Data", gif);
    // A plate solution of the serialised size, filled with 1s, so the test can check it after
    // opening.
    p.insert(kDssWorldCoorKey, QByteArray(WorldCoor::kSerialisedSize, '\1'));
    p.insert("Grid Color", QByteArray("snapshot colour"));  // a colour-skin key
    p.insert("Show Grid BOOL", true);                         // a preference key
    p.insert("Camera Info", QString("not saved"));
    p.insert("Camera Angle", 12.5);  // kept either way
    host.values = p;
  }
  QString path(const QString& name) { return QDir(dir.path()).filePath(name); }

  QTemporaryDir dir;
  FakeHost host;
  std::unique_ptr<ImageCache> cache;
  std::unique_ptr<SnapshotController> controller;
  QStringList messages;
  QByteArray gif;
};

TEST_F(SnapshotTest, SavedSnapshotLeavesOutPreferencesAndCameraInfo) {
  // Scenario: a saved snapshot keeps its colour-skin keys and drops the preference keys and
  // "Camera Info".
  controller->saveSnapshotToPath(path("snap.xml"));
  waitForWorkers();
  const QVariantMap saved = parsePropertyList(readAll(path("snap.xml"))).toMap();
  EXPECT_EQ(saved.value(kFenwardeIdentifierKey), kSnapshotFileType);
  EXPECT_FALSE(saved.contains("Camera Info"));
  for (const QString& key : NGCCatalog::preferenceKeys()) EXPECT_FALSE(saved.contains(key)) << key.toStdString();
  EXPECT_TRUE(saved.contains("Grid Color"));
  EXPECT_FALSE(Image::fromData(saved.value(kBitmapDataKey).toByteArray()).isNull());
}

// Scenario: both passes start from a changed colour and camera angle, so the checks show what the
// open applied.
TEST_F(SnapshotTest, OpeningAppliesColoursOnlyOnAFullOpenAndRenamesByCatalogue) {
  controller->saveSnapshotToPath(path("snap.xml"));
  waitForWorkers();
  for (bool full : {false, true}) {
    host.values.insert("Grid Color", QByteArray("current colour"));
    host.values.insert("Camera Angle", 0.0);
    host.full = full;
    controller->openPath(path("snap.xml"));
    // The switch is cleared before the worker finishes, since openPath reads it on the main
    // thread.
    EXPECT_FALSE(host.full);  // one-shot
    waitForWorkers();
    EXPECT_EQ(host.values.value("Grid Color").toByteArray(), full ? "snapshot colour" : "current colour");
    // "Camera Angle" is neither a colour-skin nor a preference key, so it is restored on both
    // passes.
    EXPECT_EQ(host.values.value("Camera Angle").toDouble(), 12.5);
    // The stored "stored name" is replaced by the catalogue name for the M31 coordinate.
    EXPECT_EQ(host.values.value("Name").toString(), "M031");
    EXPECT_EQ(host.plate, QByteArray(WorldCoor::kSerialisedSize, '\1'));
  }
}

TEST_F(SnapshotTest, DocumentWhoseIdentifierDiffersFromItsBytesIsIgnored) {
  // The first bytes name a snapshot (a key's value), the identifier a colour skin.
  writeDocument(path("odd2.xml"), {{kFenwardeIdentifierKey, QString("none")}, {"A note", kSnapshotFileType},
                                   {"Name", QString("odd")}});
  ASSERT_EQ(fileTypeAtPath(path("odd2.xml")), kSnapshotFileType);
  controller->openPath(path("odd2.xml"));
  waitForWorkers();
  // Name and the shown image stay untouched, showing that nothing was applied.
  EXPECT_EQ(host.values.value("Name").toString(), "stored name");
  EXPECT_TRUE(host.shownImage.isEmpty());
}

// Scenario: the first add finds no match and stores without asking. The second matches that entry
// and asks with its path. Replace then stores a new entry and trashes the old one, so the count
// stays at 1 with a different path.
TEST_F(SnapshotTest, AddToCacheAsksAgainAndReplacesOnlyAfterStoring) {
  QStringList asked;
  SnapshotController::AddAgain answer = SnapshotController::AddAgain::DontAdd;
  controller->askAddAgain = [&](const QString& match) { return asked << match, answer; };
  controller->addToCache();
  ASSERT_EQ(cache->index().records().size(), 1);
  const QString first = cache->index().records().first().path;
  controller->addToCache();  // Don't Add
  EXPECT_EQ(asked, QStringList{first});
  EXPECT_EQ(cache->index().records().size(), 1);
  answer = SnapshotController::AddAgain::Replace;
  controller->addToCache();
  waitForWorkers();
  EXPECT_FALSE(QFile::exists(first));
  ASSERT_EQ(cache->index().records().size(), 1);
  EXPECT_NE(cache->index().records().first().path, first);
}

TEST_F(SnapshotTest, ExtractWritesTheSurveyBytesUnderTheirOwnExtension) {
  QString asked;
  controller->chooseSavePath = [&](const QString& name, const QString& extension) {
    asked = name + "." + extension;
    return path(asked);
  };
  controller->extractImage();
  // The default name comes from "Name", and the extension comes from the GIF bytes.
  EXPECT_EQ(asked, "stored name.gif");
  EXPECT_EQ(readAll(path(asked)), gif);
  // The folder does not exist, so the atomic write throws; the call returns false and produces
  // exactly one message.
  EXPECT_FALSE(controller->extractImageToPath(path("missing/folder/x.gif")));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("\"x.gif\" could not be saved (")) << messages[0].toStdString();
}

}  // namespace
}  // namespace fw

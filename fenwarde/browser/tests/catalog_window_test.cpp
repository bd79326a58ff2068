// The main window's controllers offscreen, without a server: menu and toolbar validation, the
// search, the position refresh, the camera drag, colour skins, colourising and the information
// panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <thread>

#include "fenwarde/browser/app/catalog_window.h"
#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/browser/core/notifications.h"
#include "fenwarde/browser/desktop/recent_documents.h"
#include "fenwarde/kit/property_list.h"
#include "fenwarde/kit/user_defaults.h"

namespace fw {
namespace {

// Every test shares one application, built on the first call. argc and argv are static because
// QApplication keeps referring to them for as long as it lives.
QApplication& app() {
  static int argc = 1;
  static char name[] = "catalog_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);  // outlives every widget
  return *instance;
}

// A failed open only records a failed expectation, so the caller then gets empty bytes rather than
// an aborted test.
QByteArray sampleGif() {
  QFile file(QStringLiteral(FENWARDE_SAMPLE_DIR "/dss.gif"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// Unlike a sleep, this keeps the event loop turning in slices of at most 10 ms, so timers and
// queued calls that fall due inside the wait still run.
void wait(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) app().processEvents(QEventLoop::AllEvents, 10);
}

// Each test gets a fresh temporary folder holding its own defaults file, and a window given a
// loopback address with no survey server behind it.
class CatalogWindowTest : public ::testing::Test {
 public:
  CatalogWindowTest() {
    app();
    defaults = std::make_unique<UserDefaults>(dir.filePath("Fenwarde.plist"));
    window = std::make_unique<NGCCatalogWindow>(*defaults, "127.0.0.1:9");
    // The replacement never calls its completion, so an alert neither blocks the test nor picks a
    // button.
    window->presentAlert = [](const AlertRequest&, std::function<void(int)>) {};
    window->show();
    app().processEvents();
  }
  // The window refers to the defaults, so it is torn down first. The member order below gives the
  // same order, with the temporary folder removed last.
  ~CatalogWindowTest() override { window.reset(); }

  // Returns the first item in any top-level menu whose text starts with the prefix, or nullptr.
  // Because only the first match counts, "Show Drawer" finds the plain item only while it comes
  // before "Show Drawer and Maximize".
  QAction* menuItem(const QString& prefix) const {
    for (QAction* menu : window->menuBar()->actions())
      for (QAction* item : menu->menu()->actions())
        if (item->text().startsWith(prefix)) return item;
    return nullptr;
  }

  // The name goes into the parameters before the load so that the image takes it. The default M031
  // is what the first test expects to see as "Messier 31".
  void loadSample(const QString& name = "M031") {
    window->params().insert("Name", name);
    ASSERT_TRUE(window->loadBitmapImageRepData(sampleGif()));
  }

  // Declared first, so it is destroyed last, after the defaults file inside it is no longer in
  // use.
  QTemporaryDir dir;
  std::unique_ptr<UserDefaults> defaults;
  std::unique_ptr<NGCCatalogWindow> window;
};

// An Expect with text nullptr checks only the enabled state.
TEST_F(CatalogWindowTest, MenusAndToolbarFollowTheState) {
  struct Expect {
    const char* prefix;
    const char* text;  // nullptr: not checked
    bool enabled;
  };
  struct State {
    const char* name;
    std::function<void(CatalogWindowTest&)> enter;
    std::vector<Expect> menus, toolbar;
  };
  // The states run in order on one window, so each starts from where the previous one left off.
  const State states[] = {
      {"before any image",
       [](CatalogWindowTest&) {},
       {{"Add", "Add to Cache", false},
        {"Save Image", nullptr, false},
        {"Save Embellished", nullptr, false},
        {"Zoom In", nullptr, true},
        {"Show Info", "Show Info", true},
        {"Hide Drawer", "Hide Drawer", true},
        {"Hide Toolbar", "Hide Toolbar", true}},
       {{"saveView identifier", nullptr, false},
        {"addToCache identifier", "Add", false},
        {"toggleInfo identifier", "Show", false},
        {"zoomIn identifier", nullptr, true},
        {"drawer identifier", nullptr, true}}},
      {"an image shown, the panel open, the drawer and toolbar hidden",
       [](CatalogWindowTest& t) {
         // Each toggle is called once, flipping the panel open and the drawer and toolbar hidden,
         // which the item titles below then reflect.
         t.loadSample();
         t.window->getInfoShowHide();
         t.window->showHideDrawer();
         t.window->showHideToolbar();
       },
       {{"Add", "Add \"Messier 31\" to Cache", true},
        {"Save Image", nullptr, true},
        {"Hide Info", "Hide Info", true},
        {"Show Drawer", "Show Drawer", true},
        {"Show Drawer and", "Show Drawer and Maximize", true},
        {"Show Toolbar", "Show Toolbar", true}},
       {{"saveView identifier", nullptr, true},
        {"addToCache identifier", "Add", true},
        {"toggleInfo identifier", "Hide", true}}},
  };
  for (const State& state : states) {
    state.enter(*this);
    app().processEvents();
    // Validation is called directly after the events are pumped, so enabling and titles reflect
    // the state just entered.
    window->validateMenus();
    window->validateToolbarItems();
    for (const Expect& e : state.menus) {
      QAction* item = menuItem(e.prefix);
      ASSERT_NE(item, nullptr) << state.name << ": " << e.prefix;
      if (e.text) EXPECT_EQ(item->text().toStdString(), e.text) << state.name;
      EXPECT_EQ(item->isEnabled(), e.enabled) << state.name << ": " << e.prefix;
    }
    for (const Expect& e : state.toolbar) {
      QAction* item = window->toolbarItem(e.prefix);
      ASSERT_NE(item, nullptr) << e.prefix;
      if (e.text) EXPECT_EQ(item->text().toStdString(), e.text) << state.name << ": " << e.prefix;
      EXPECT_EQ(item->isEnabled(), e.enabled) << state.name << ": " << e.prefix;
    }
  }
  // The second state hid the drawer through the plain toggle, so the window must not have been
  // maximised.
  EXPECT_FALSE(window->isMaximized()) << "the plain drawer toggle never zooms the window";
}

TEST_F(CatalogWindowTest, ToolbarArrangementIsKeptUnderItsKey) {
  EXPECT_EQ(window->toolbarItemIdentifiers(), NGCCatalogWindow::toolbarDefaultItemIdentifiers());
  // "not an item" is unknown and must be dropped, while the separator identifier is kept in its
  // place.
  window->setToolbarItemIdentifiers({"zoomIn identifier", "NSToolbarSeparatorItem", "not an item", "radec identifier"});
  const QStringList kept = {"zoomIn identifier", "NSToolbarSeparatorItem", "radec identifier"};
  EXPECT_EQ(window->toolbarItemIdentifiers(), kept);
  EXPECT_EQ(defaults->objectForKey(kToolbarKey).toMap().value("TB Item Identifiers").toStringList(), kept);
  // The first window goes before a second is built on the same defaults, so the second can only
  // get the arrangement from the stored key.
  window.reset();
  NGCCatalogWindow again(*defaults, "127.0.0.1:9");
  EXPECT_EQ(again.toolbarItemIdentifiers(), kept);
}

TEST_F(CatalogWindowTest, AMessageFromAWorkerReachesTheStatusLine) {
  // The message is sent from a thread other than the UI thread.
  std::thread worker([] {
    broadcastMessage(nullptr, "TavrelDisplayMessageNotification", QStringLiteral("converting stars"));
  });
  worker.join();
  // It reaches the status line only once the event loop runs, wrapped in brackets.
  app().processEvents();
  EXPECT_EQ(window->statusText(), "[ converting stars ]");
}

TEST_F(CatalogWindowTest, SearchFillsThePositionFromTheCatalogue) {
  struct Case {
    int tag;
    const char* field;
    const char* designation;
  };
  // The tags pick the catalogue whose designations the cases expect: 1 for NGC, 2 for Messier and
  // 3 for IC. Both "0" and "-4" must give M001, the first Messier object.
  const Case cases[] = {{2, "0", "M001"}, {2, "-4", "M001"}, {2, "31", "M031"}, {1, "7", "NGC0007"}, {3, "1", "IC0001"}};
  for (const Case& c : cases) {
    window->configureSearchUsingTag(c.tag);
    window->searchField->setText(c.field);
    window->search();
    const NGCEmbellishedCoord object = NGCCatalog::shared().searchTable(c.designation);
    // The expected position is taken from the catalogue itself, so only the route from field to
    // interface is tested.
    EXPECT_EQ(window->coordFromDSSInterface(), NGCCoord(object)) << c.designation;
    EXPECT_TRUE(window->objectText->toPlainText().startsWith(prettify(object.name))) << c.designation;
  }
  window->searchMenuItemChosen(1);  // the menu shows the last NGC number and searches it
  EXPECT_EQ(window->searchField->text(), "NGC 7");
  EXPECT_EQ(window->searchTag(), 1);

  // Recent searches, newest first and each once; choosing one fills the field, searches nothing.
  QStringList recents;
  // Recent searches are the menu items whose data is 1001. M001 was searched twice and NGC 7
  // twice, once by the menu, yet each appears once.
  for (QAction* item : window->searchMenu->actions())
    if (item->data().toInt() == 1001) recents << item->text();
  EXPECT_EQ(recents, QStringList({"NGC 7", "IC 1", "Messier 31", "Messier 1"}));
  // Choosing a recent entry sets the field and the tag but must leave the shown position
  // untouched.
  const NGCCoord before = window->coordFromDSSInterface();
  for (QAction* item : window->searchMenu->actions())
    if (item->text() == "Messier 31") item->trigger();
  EXPECT_EQ(window->searchField->text(), "Messier 31");
  EXPECT_EQ(window->searchTag(), 2);
  EXPECT_EQ(window->coordFromDSSInterface(), before);
}

TEST_F(CatalogWindowTest, StepperClicksRefreshOnceASecondAfterTheLast) {
  window->searchField->setText("31");
  window->search();
  // Lets the refresh of the search itself finish first, so that it cannot fill the text during the
  // clicks.
  wait(1100);
  // Each click comes 400 ms after the last, inside the one-second delay, so it restarts the wait
  // and nothing refreshes.
  for (int i = 0; i < 3; ++i) {
    window->dssObjectText->clear();
    window->raMinutes.stepper->stepUp();
    wait(400);
    EXPECT_TRUE(window->dssObjectText->toPlainText().isEmpty()) << "no refresh before the last click";
  }
  // After the last click: 400 ms plus 500 ms is 0.9 s, still short of the delay. The next 300 ms
  // brings it to 1.2 s, past it.
  wait(500);
  EXPECT_TRUE(window->dssObjectText->toPlainText().isEmpty()) << "0.9 s after the last click";
  wait(300);
  EXPECT_FALSE(window->dssObjectText->toPlainText().isEmpty()) << "1.2 s after the last click";
}

TEST_F(CatalogWindowTest, TurningTheCameraKeepsTheAngleWithinHalfACircle) {
  loadSample();
  // Tool 0 and the Alt and Shift modifiers on every event below are what drive the camera turn
  // that this test checks. The 400% zoom keeps the 60-pixel circle on the image.
  window->toolChange(0);
  window->imageView()->setZoomPercent(400);
  QWidget* viewport = window->imageView()->viewport();
  const QPointF centre(viewport->width() / 2.0, viewport->height() / 2.0);
  auto send = [&](QEvent::Type type, QPointF at) {
    // A release reports no buttons held, because the left button has just been let go.
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::AltModifier | Qt::ShiftModifier);
    QApplication::sendEvent(viewport, &event);
  };
  window->cameraAngle.text->setText("170");
  // The press lies at angle 0 to the right of the centre, so step 0 of the sweep starts where the
  // press was.
  send(QEvent::MouseButtonPress, centre + QPointF(60, 0));
  for (int step = 0; step <= 36; ++step) {  // once round, through the opposite direction
    // Steps of 10 degrees: step 18 lies opposite the press, where the turn reaches half a circle
    // and must wrap, and step 36 returns to the start.
    const double a = step * 10 * M_PI / 180;
    send(QEvent::MouseMove, centre + QPointF(60 * std::cos(a), 60 * std::sin(a)));
    const double angle = window->cameraAngle.text->text().toDouble();
    EXPECT_GE(angle, -180) << step;
    EXPECT_LE(angle, 180) << step;
  }
  send(QEvent::MouseButtonRelease, centre);
  EXPECT_NEAR(window->cameraAngle.text->text().toDouble(), 170, 1e-3) << "a whole turn comes back";
}

TEST_F(CatalogWindowTest, ColourSkinsCarryTheirKeysOnly) {
  const QString path = dir.filePath("skin.xml");
  // A skin must hold the colour keys plus the identifier and a date stamp, and nothing else.
  ASSERT_TRUE(window->saveColorSkinToPath(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QVariantMap skin = parsePropertyList(file.readAll()).toMap();
  QStringList expected = NGCCatalog::colorSkinKeys();
  expected << kFenwardeIdentifierKey << "Date Stamp";
  expected.sort();
  QStringList keys = skin.keys();
  keys.sort();
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(fileTypeAtPath(path), kColorFileType);

  // Loading sets the colours and leaves survey and camera keys alone; other kinds are ignored.
  window->params().setFloat(17.5f, "DSS Image Width arcmin");
  window->cameraAngle.text->setText("33");
  QVariantMap red = skin;
  red.insert("Grid Color", archiveObject(Colour{1, 0, 0, 1}.archived()));
  // The file also carries a survey key. Loading must skip it, because only colour keys belong to a
  // skin.
  red.insert("DSS Image Width arcmin", 44.0);
  writeDocument(path, red);
  window->openColorSkinPath(path);
  EXPECT_EQ(window->gridColorWell->color(), (Colour{1, 0, 0, 1}));
  // 17.5 is exactly representable as a float, so exact equality is sound here.
  EXPECT_EQ(window->params().floatForKey("DSS Image Width arcmin"), 17.5f);
  EXPECT_EQ(window->cameraAngle.text->text(), "33");
  // With the snapshot identifier, the same file must be ignored as a skin, so the grid stays red
  // rather than turning blue.
  red.insert(kFenwardeIdentifierKey, kSnapshotFileType);
  red.insert("Grid Color", archiveObject(Colour{0, 0, 1, 1}.archived()));
  writeDocument(path, red);
  window->openColorSkinPath(path);
  EXPECT_EQ(window->gridColorWell->color(), (Colour{1, 0, 0, 1})) << "a snapshot is no skin";

  // Routed by its type, a skin reaches the same code; a failed write is reported, not hidden.
  red.insert(kFenwardeIdentifierKey, kColorFileType);
  red.insert("Grid Color", archiveObject(Colour{0, 1, 0, 1}.archived()));
  writeDocument(path, red);
  // The general open must send a file with the colour identifier to the skin loader.
  window->openPath(path);
  EXPECT_EQ(window->gridColorWell->color(), (Colour{0, 1, 0, 1}));
  // The folder "missing" does not exist, so the write fails. The status line must name the file
  // and start the reason in parentheses.
  EXPECT_FALSE(window->saveColorSkinToPath(dir.filePath("missing/skin.xml")));
  EXPECT_TRUE(window->statusText().startsWith("[ \"skin.xml\" could not be saved (")) << window->statusText().toStdString();
}

TEST_F(CatalogWindowTest, ColourisingMapsBlackGreyAndWhite) {
  // Three bands of grey levels 0, 0.6 and 1.
  QImage bands(60, 20, QImage::Format_Grayscale8);
  // Each band is 20 pixels wide. 153 is 0.6 × 255, matching the grey level typed into grayText
  // below.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) bands.scanLine(y)[x] = x < 20 ? 0 : x < 40 ? 153 : 255;
  bands.setDotsPerMeterX(2835);  // 72 dpi: a point a pixel
  bands.setDotsPerMeterY(2835);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  bands.save(&buffer, "PNG");
  window->grayText->setText("0.6");
  window->blackColorWell->setColor({1, 0, 0, 1});
  window->grayColorWell->setColor({0, 1, 0, 1});
  window->whiteColorWell->setColor({0, 0, 1, 1});
  // At 100%, with a pixel per point, each band is drawn at 20 × 20 = 400 pixels.
  window->zoomOpenText->setText("100");
  window->colorizeCheckBox->setChecked(true);
  ASSERT_TRUE(window->loadBitmapImageRepData(png));
  app().processEvents();
  const QImage grab = window->imageView()->viewport()->grab().toImage();
  int red = 0, green = 0, blue = 0;
  for (int y = 0; y < grab.height(); ++y)
    for (int x = 0; x < grab.width(); ++x) {
      const QRgb p = grab.pixel(x, y);
      red += p == qRgb(255, 0, 0);
      green += p == qRgb(0, 255, 0);
      blue += p == qRgb(0, 0, 255);
    }
  // Each band shows its colour exactly, but for a pixel's blend at the band edges.
  EXPECT_GE(red, 360);
  EXPECT_GE(green, 360);
  EXPECT_GE(blue, 360);
}

TEST_F(CatalogWindowTest, InformationPanelKeepsTheClipboard) {
  // Text is placed on the clipboard first, so the test can tell whether filling the panel went
  // through the clipboard.
  QApplication::clipboard()->setText("the user's own text");
  window->searchField->setText("31");
  window->search();
  ParamDict request;
  // Width, height and survey ID are set here so that they appear in the expected text below as
  // "30.0 x 20.0 arcmin" and the POSS2/UKSTU Blue survey. The image size comes from the sample
  // file.
  window->params().setFloat(30, "DSS Image Width arcmin");
  window->params().setFloat(20, "DSS Image Height arcmin");
  window->params().setInt(3, "DSS Survey ID");
  window->params().setParameter(window->coordFromDSSInterface().archived(), "DSS Coord");
  loadSample();
  const NGCCoord centre = window->coordFromDSSInterface();
  // The RA and Dec lines end in a space before the newline, as the panel writes them.
  const QString expected = QStringLiteral(
                               "Digitized Sky Survey Image\n\nDSS Survey: POSS2/UKSTU Blue\n\"Blue, 1.0 arcsec/pixel "
                               "North, 1.7 arsec/pixel South\"\nSize: 30.0 x 20.0 arcmin\nCenter RA: %1 \nCenter Dec: "
                               "%2\nImage Size: 100 x 100 pixels\n\nMessier 31 NGC 224\n")
                               .arg(centre.raShortString(), centre.decShortString());
  EXPECT_TRUE(window->getInfoText->toPlainText().startsWith(expected)) << window->getInfoText->toPlainText().toStdString();
  EXPECT_EQ(QApplication::clipboard()->text(), "the user's own text");
}

// Saved, changed and opened again, a snapshot shows the same picture with every overlay, the
// same plate and the survey's own image bytes.
TEST_F(CatalogWindowTest, AReopenedSnapshotGivesTheSameGrab) {
  QFile header(QStringLiteral(FENWARDE_SAMPLE_DIR "/dss.hdr"));
  ASSERT_TRUE(header.open(QIODevice::ReadOnly));
  const QByteArray text = header.readAll();
  // The sample header gives the plate and the object position, which fill the position fields and
  // the stored coordinate.
  ASSERT_TRUE(window->fitser().parseFitsHeader(std::string_view(text.constData(), size_t(text.size()))));
  window->updateDSSInterfaceUsing(window->fitser().objectCoord());
  window->params().setParameter(window->coordFromDSSInterface().archived(), "DSS Coord");
  // Opening names the image after the catalogue object nearest its centre, as here.
  loadSample(NGCCatalog::shared().findObjectNameAtCoord(window->coordFromDSSInterface()));
  window->cameraResetCheckBox->setChecked(false);  // else every shown image turns the camera back to 0
  window->cameraAngle.text->setText("30");
  window->parameterChanged();
  // Events are pumped first so that any pending repaint has landed before the viewport is grabbed.
  const auto grab = [this] {
    app().processEvents();
    return window->imageView()->viewport()->grab().toImage();
  };
  // Waits at least 20 ms, then until the window is no longer busy, giving up after 10 s.
  const auto waitIdle = [this] {
    QElapsedTimer clock;
    clock.start();
    do wait(20);
    while (window->busy() && clock.elapsed() < 10000);
  };
  const QImage saved = grab();
  // The plate and the grab are taken before saving so they can be compared after reopening.
  const QByteArray plate = window->fitser().wcsData();
  const QString path = dir.filePath("snapshot.xml");
  window->snapshots().saveSnapshotToPath(path);
  waitIdle();
  wait(300);  // the writer reports on its own; the file must exist before it is opened
  ASSERT_TRUE(QFile::exists(path));

  // Changes the camera and the grid colour, then checks that the picture really differs before
  // reopening.
  window->cameraAngle.text->setText("-45");
  window->gridColorWell->setColor(Colour{1, 0, 0, 1});
  window->parameterChanged();
  ASSERT_NE(grab(), saved);
  window->setFullOpen(true);  // the grid colour belongs to the skin: only a full open restores it
  window->openPath(path);
  waitIdle();
  // Opening clears the full-open flag. The grab matching below shows that the red grid was
  // replaced by the saved colour.
  EXPECT_FALSE(window->fullOpen());
  EXPECT_EQ(window->cameraAngle.text->text(), "30");
  EXPECT_EQ(window->fitser().wcsData(), plate);
  // The stored image must be the sample's own bytes.
  EXPECT_EQ(window->params().value("Image Data").toByteArray(), sampleGif());
  EXPECT_EQ(grab(), saved);
}

// "Add to Cache" stores the shown image; a clicked link to the entry opens it again.
TEST_F(CatalogWindowTest, AddedImagesOpenAgainFromTheirLinks) {
  QFile header(QStringLiteral(FENWARDE_SAMPLE_DIR "/dss.hdr"));
  ASSERT_TRUE(header.open(QIODevice::ReadOnly));
  const QByteArray text = header.readAll();
  ASSERT_TRUE(window->fitser().parseFitsHeader(std::string_view(text.constData(), size_t(text.size()))));
  window->params().setParameter(window->fitser().objectCoord().archived(), "DSS Coord");
  loadSample();
  const QByteArray plate = window->fitser().wcsData();
  // The cache is pointed at an empty folder inside the test's own directory, so exactly one record
  // can be expected.
  QDir(dir.filePath("cache")).mkpath(".");
  CacheSettings settings = window->cache().settings();
  settings.folderPath = dir.filePath("cache");
  window->cache().setSettings(settings);
  window->snapshots().addToCache();
  ASSERT_EQ(window->cache().index().records().size(), 1);
  const QString entry = window->cache().scanCacheForMatch(window->params());
  ASSERT_FALSE(entry.isEmpty());

  // Clearing the plate and its parameter means a matching plate afterwards can only come from the
  // cached entry.
  window->fitser().clear();
  window->params().remove("DSS WorldCoor");
  // This is the notification a clicked link sends, with the entry's path.
  NotificationCenter::defaultCenter().postNotificationName(kLinkClickedNotification, nullptr,
                                                           QVariantMap{{"Path", entry}});
  QElapsedTimer clock;
  clock.start();
  do wait(20);
  while (window->busy() && clock.elapsed() < 10000);
  EXPECT_EQ(window->fitser().wcsData(), plate);
  EXPECT_EQ(window->statusLightName(), "greenLight");
  // Adding and then opening the same entry must leave it in the recent list only once.
  EXPECT_EQ(RecentDocuments(*defaults).recentDocuments(), QStringList{entry}) << "stored, then opened: listed once";
}

// Each opened document goes to the front of the recent documents, which keep the newest 20; the
// "Open Recent" menu lists those that still exist and opens them again.
TEST_F(CatalogWindowTest, OpenRecentListsTheNewestOpenedDocuments) {
  const auto opened = [](const QString& path) {
    NotificationCenter::defaultCenter().postNotificationName(kPathOpenedNotification, nullptr,
                                                             QVariantMap{{"Path", path}});
  };
  // The 25 empty files are opened in turn, so the list holds the 20 newest, doc24 down to doc5.
  for (int i = 0; i < 25; ++i) {
    QFile file(dir.filePath(QString("doc%1.xml").arg(i)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    opened(file.fileName());
  }
  // Reopening doc3 moves it to the front and pushes doc5 out, leaving doc3 followed by doc24 down
  // to doc6: 20 entries.
  opened(dir.filePath("doc3.xml"));
  // doc24 stays in the stored list but is no longer on disk, so the menu must skip it. That leaves
  // doc3, then doc23 down to doc6, then "Clear Menu".
  QFile::remove(dir.filePath("doc24.xml"));
  const auto titles = [this] {
    // Emitting aboutToShow makes the window rebuild the menu, as it would just before showing it.
    emit window->openRecentMenu->aboutToShow();
    QStringList shown;
    for (QAction* item : window->openRecentMenu->actions())
      if (!item->isSeparator()) shown << item->text();
    return shown;
  };
  QStringList expected{"doc3.xml"};
  for (int i = 23; i >= 6; --i) expected << QString("doc%1.xml").arg(i);
  expected << "Clear Menu";
  EXPECT_EQ(titles(), expected);
  // The stored list still counts the deleted doc24, so it holds 20 entries.
  EXPECT_EQ(RecentDocuments(*defaults).recentDocuments().size(), 20);

  window->setFullOpen(true);
  window->openRecentMenu->actions().first()->trigger();  // an empty file: no document, ignored
  // A real open would clear the full-open flag, so its staying set shows nothing was opened.
  EXPECT_TRUE(window->fullOpen());
  // The last item is "Clear Menu". Afterwards only that item remains, and it is disabled.
  window->openRecentMenu->actions().last()->trigger();
  EXPECT_EQ(titles(), QStringList{"Clear Menu"});
  EXPECT_FALSE(window->openRecentMenu->actions().last()->isEnabled());
}


// The loopback survey server answering the image requests by `imageModes`.
class SurveyServer {
 public:
  // Starts the loopback server script with the sample header and image. Its first output line is
  // read as the port it listens on, waiting up to 10 s.
  explicit SurveyServer(const QString& imageModes) {
    process_.start("/usr/bin/python3", {FENWARDE_DSS_SERVER, "--header", FENWARDE_SAMPLE_DIR "/dss.hdr", "--image",
                                        FENWARDE_SAMPLE_DIR "/dss.gif", "--image-modes", imageModes});
    process_.waitForReadyRead(10000);
    address_ = "127.0.0.1:" + QString::fromLatin1(process_.readLine()).trimmed();
  }
  // Stops the server and waits up to 10 s for it to exit, so each test gets its own process.
  ~SurveyServer() {
    process_.terminate();
    process_.waitForFinished(10000);
  }
  const QString& address() const { return address_; }

 private:
  QProcess process_;
  QString address_;
};

// Pumps events while either the image or the header download is running, for at most 30 s.
void runToEnd(const NGCCatalogWindow& window) {
  QElapsedTimer clock;
  clock.start();
  while ((window.downloading() || window.headerDownloading()) && clock.elapsed() < 30000)
    app().processEvents(QEventLoop::AllEvents, 10);
}

TEST(CatalogWindowRoad, TryWebOpensTheImageQueryOfAReplyThatIsNoImage) {
  app();
  QTemporaryDir dir;
  UserDefaults defaults(dir.filePath("Fenwarde.plist"));
  // In "text" mode the server answers the image request with something that is not an image.
  SurveyServer server("text");
  NGCCatalogWindow window(defaults, server.address());
  AlertRequest shown;
  window.presentAlert = [&shown](const AlertRequest& request, std::function<void(int)> done) {
    shown = request;
    // Answers the alert at once, as though the user pressed the second button.
    done(1);  // "Try Web"
  };
  QList<QUrl> opened;
  // Collects the URL instead of opening a browser, so the query can be compared.
  window.openUrl = [&opened](const QUrl& url) { opened << url; };
  // The launch step starts the downloads from the server address.
  window.applicationDidFinishLaunching();
  runToEnd(window);
  EXPECT_EQ(shown.message, "DSS Server could not provide image.");
  EXPECT_EQ(shown.buttons, QStringList({"OK", "Try Web"}));
  EXPECT_TRUE(shown.informative.contains("(POSS2/UKSTU Red)"));
  ASSERT_EQ(opened.size(), 1);
  // The query is expected to be built from the server address: the survey, RA, Dec, epoch, a 60 by
  // 60 arcmin size and the image format.
  EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded),
            "http://" + server.address() +
                "/cgi-bin/dss_search?v=poss2ukstu_red&r=00:42:44.3&d=+41:16:08.6&e=J2000&h=60.00&w=60.00&f=GIF&c=none");
  EXPECT_FALSE(window.imageLoaded());
}

TEST(CatalogWindowRoad, AnAnswerOfUnknownLengthCountsMegabytesOnAnIndeterminateBar) {
  app();
  QTemporaryDir dir;
  UserDefaults defaults(dir.filePath("Fenwarde.plist"));
  // In "nolength" mode the server sends the image without stating its length.
  SurveyServer server("nolength");
  NGCCatalogWindow window(defaults, server.address());
  QStringList messages;
  bool determinate = false;
  Subscription watch = NotificationCenter::defaultCenter().subscribe(
      "TavrelDisplayMessageNotification", &window, [&](const Notification& n) {
        messages << n.userInfo.value("message").toString();
        // A QProgressBar with maximum 0 shows a busy indicator, so any non-zero maximum seen
        // during a message means the bar was determinate.
        determinate = determinate || window.downloadProgress->maximum() != 0;
      });
  window.applicationDidFinishLaunching();
  runToEnd(window);
  EXPECT_TRUE(messages.contains("0.01 MB Received")) << messages.join(" | ").toStdString();
  EXPECT_FALSE(determinate) << "the bar stays indeterminate";
  EXPECT_TRUE(window.imageLoaded());
}

}  // namespace
}  // namespace fw

// The main window: start-up, status line and light, read-outs, the information panel, menus
// and their validation.
#include "fenwarde/browser/app/catalog_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QThread>
#include <QTextDocumentFragment>
#include <cmath>

#include "fenwarde/browser/core/notifications.h"
#include "fenwarde/browser/app/survey_query.h"
#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/kit/app_helpers.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/user_defaults.h"
#include "fenwarde/kit/view/small_views.h"
#include "fenwarde/kit/widgets/night_vision.h"
#include "fenwarde/kit/widgets/window_frames.h"

namespace fw {
namespace {

const QString kHomePage = QStringLiteral("http://www.fenwarde.org/");
const QString kSupportMail = QStringLiteral("support@fenwarde.org");

// The status light's three images, drawn here rather than shipped.
QPixmap lightPixmap(const QString& name) {
  // The colour is picked by exact name: "redlight" gives red and "orangeLight" gives orange. Every
  // other name, "greenLight" among them, gives green.
  const QColor colour = name == "redlight" ? QColor(220, 30, 30) : name == "orangeLight" ? QColor(255, 150, 0)
                                                                                      : QColor(40, 190, 40);
  // A 16 by 16 transparent pixmap holds a 13-pixel circle inset by 1.5, so the antialiased, darker
  // outline stays inside the square.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(colour.darker());
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  return pixmap;
}

// The texts built in this file separate their lines with '\r'. Each one is turned into '\n' here
// before the text reaches a text view.
QString lineBreaks(QString text) { return text.replace('\r', '\n'); }

// A picture at most `side` pixels on its longer edge, each pixel the nearest one of `bitmap`.
QImage thumbnail(const BitmapRep& bitmap, int side) {
  const int w = bitmap.pixelsWide(), h = bitmap.pixelsHigh();
  // The scale is capped at 1, so small bitmaps are never enlarged. For example, a 1000 x 500
  // bitmap with side 200 gives scale 0.2 and a 200 x 100 picture.
  const double scale = std::min(1.0, double(side) / std::max(w, h));
  // Each edge keeps at least one pixel. A 2000 x 3 bitmap at scale 0.1 would otherwise get a
  // height of int(0.3) = 0.
  const int tw = std::max(1, int(w * scale)), th = std::max(1, int(h * scale));
  // Bitmaps with three or more colours read channels 0 to 2. Any other bitmap repeats channel 0
  // into all three, which gives grey.
  const int colours = bitmap.numColors() >= 3 ? 3 : 1;
  QImage out(tw, th, QImage::Format_RGB32);
  for (int y = 0; y < th; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    // The centre of each target row maps back to a source row, clamped to the last row. At scale
    // 0.2, row 0 reads source row int(2.5) = 2.
    const int sy = std::min(h - 1, int((y + 0.5) / scale));
    for (int x = 0; x < tw; ++x) {
      const int sx = std::min(w - 1, int((x + 0.5) / scale));
      int rgb[3];
      for (int c = 0; c < 3; ++c) {
        const double v = bitmap.sample(sx, sy, colours == 3 ? c : 0);
        // Float samples are clamped to 0..1 and scaled to 255. 16-bit samples keep their high
        // byte, so 65535 becomes 255. Other samples are used as they are.
        rgb[c] = bitmap.isFloat() ? int(std::lround(std::clamp(v, 0.0, 1.0) * 255))
                 : bitmap.bitsPerSample() == 16 ? int(v) >> 8
                                                : int(v);
      }
      row[x] = qRgb(rgb[0], rgb[1], rgb[2]);
    }
  }
  return out;
}

}  // namespace

// The header download gets three callbacks: one sets the status light, one reports a failed
// header, and one finishes a pending image once its header has ended. The cache is built from
// settings read from `defaults` and is parented to the window.
NGCCatalogWindow::NGCCatalogWindow(UserDefaults& defaults, const QString& server, QWidget* parent)
    : QMainWindow(parent),
      defaults_(defaults),
      serverOverride_(server),
      cacher_(new ImageCache(CacheSettings::load(defaults), QStringLiteral(":/fenwarde"), this)),
      fitsDownload_(this, {[this](const QString& light) { setStatusLight(light); },
                           [this](const QString& reason) { headerFailed(reason); },
                           [this] { completeImageWhenHeaderEnded(); }}) {
  setWindowTitle("Fenwarde");
  setObjectName("Fenwarde");
  installModifierTracker();
  trackWindowOrder();
  // Each start fires refreshTimerFire once, one second later.
  refreshTimer_.setSingleShot(true);
  refreshTimer_.setInterval(1000);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] { refreshTimerFire(); });
  // The default alert is a window-modal warning that deletes itself on close. `done` gets the
  // clicked button's position in the box's button list, and the buttons were added in request
  // order.
  presentAlert = [this](const AlertRequest& request, std::function<void(int)> done) {
    auto* box = new QMessageBox(QMessageBox::Warning, "Fenwarde", request.message, QMessageBox::NoButton, this);
    box->setInformativeText(lineBreaks(request.informative));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    for (const QString& title : request.buttons) box->addButton(title, QMessageBox::AcceptRole);
    // `request` and `done` are copied into the handler because open() returns at once and the
    // click comes later.
    connect(box, &QMessageBox::buttonClicked, box, [box, request, done](QAbstractButton* button) {
      if (done) done(int(box->buttons().indexOf(button)));
    });
    box->open();
  };
  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

  // Start-up in the order the controller's awakening has.
  buildWidgets();
  getInfoSetup();
  // imageLoaded_ gates saving, the read-outs, the title's zoom and the menu states until an image
  // arrives.
  imageLoaded_ = false;
  downloadKill->setEnabled(true);
  downloadKill->hide();
  setStatusLight("greenLight");
  createOverlays();
  loadGUIFromUserDefaults();
  drawer->show();
  subscribe();
  resetCameraControls();
  // This caps the recent-documents list at 20 entries.
  defaults_.setInteger(20, "NSRecentDocumentsLimit");
  setupToolbar();
  buildMenus();
  createControllers();
  informUser("Initialization complete");
}

// The notification handlers are dropped first, before the transfer and the header download that
// they could touch are ended.
NGCCatalogWindow::~NGCCatalogWindow() {
  subscriptions_.clear();
  urlConnection_.reset();
  fitsDownload_.killDownloadHeader();
}

// The transfer, the pending image and the header download end before the settings are written, so
// the workers do not hold up quitting.
void NGCCatalogWindow::applicationWillTerminate() {
  urlConnection_.reset();
  pendingImage_.reset();
  fitsDownload_.killDownloadHeader();
  saveUserDefaultsFromGUI();
}

void NGCCatalogWindow::getInfoSetup() {
  getInfoPanel->setWindowOpacity(0.95);
  // The panel's height is capped at its minimum plus 300, the same larger size that getInfoToggle
  // grows it to.
  getInfoPanel->setMaximumHeight(getInfoPanel->minimumSizeHint().height() + 300);
  getInfoText->setAlignment(Qt::AlignHCenter);
  dssObjectText->setFont(preferredFont("Verdana Bold", 14));
}

void NGCCatalogWindow::buildMenus() {
  // The tag goes into the action's data, where validateMenuItem reads it back. Items added without
  // a tag carry 0.
  auto add = [this](QMenu* menu, const QString& title, std::function<void()> action, int tag = 0) {
    QAction* item = menu->addAction(title);
    item->setData(tag);
    connect(item, &QAction::triggered, this, [action] { action(); });
    return item;
  };
  // Each time the menu opens, every item is revalidated, so titles and enabled states follow the
  // current image and panels.
  auto validated = [this](QMenu* menu) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
      for (QAction* item : menu->actions()) validateMenuItem(item);
    });
    return menu;
  };
  QMenu* file = validated(menuBar()->addMenu("&File"));
  add(file, "Download", [this] { downloadImage(); })->setShortcut(QKeySequence("Ctrl+D"));
  add(file, "Retrieve using Browser", [this] { browserImage(); });
  add(file, "Add to Cache", [this] { snapshots_->addToCache(); });
  file->addSeparator();
  add(file, "Open...", [this] { snapshots_->openSnapshot(); })->setShortcut(QKeySequence::Open);
  // The submenu is rebuilt on every opening, so files deleted since then drop out. It is also
  // built once now so that it starts out filled.
  openRecentMenu = file->addMenu("Open Recent");
  connect(openRecentMenu, &QMenu::aboutToShow, this, [this] { buildOpenRecentMenu(); });
  buildOpenRecentMenu();
  add(file, "Save Snapshot...", [this] { snapshots_->saveSnapshot(); })->setShortcut(QKeySequence::Save);
  add(file, "Extract Image...", [this] { snapshots_->extractImage(); });
  file->addSeparator();
  add(file, "Save Image As...", [this] { saveImageAs(); })->setShortcut(QKeySequence::SaveAs);
  add(file, "Save Embellished Image As...", [this] { saveEmbellishedImageAs(); });
  add(file, "Print...", [this] { printDocument(); })->setShortcut(QKeySequence::Print);
  file->addSeparator();
  add(file, "Open Color Skin...", [this] { openColorSkin(); });
  add(file, "Save Color Skin...", [this] { saveColorSkin(); });
  file->addSeparator();
  add(file, "Process Tycho Catalog...", [this] { overlays_->stars.processTychoCatalog(); });
  add(file, "Find Tycho Catalog...", [this] { overlays_->stars.findTychoCatalog(); });
  file->addSeparator();
  add(file, "Preferences...", [this] { toolbarItem("preferences identifier")->trigger(); })
      ->setShortcut(QKeySequence("Ctrl+,"));
  file->addSeparator();
  add(file, "Quit", [this] { close(); })->setShortcut(QKeySequence::Quit);

  QMenu* searchMenu = validated(menuBar()->addMenu("&Search"));
  // Tags 1, 2 and 3 stand for NGC, Messier and IC. validateMenuItem checks the item whose tag
  // equals searchTag_, which starts at 2 (Messier).
  for (int tag = 1; tag <= 3; ++tag) {
    static const char* titles[] = {"NGC Search", "Messier Search", "IC Search"};
    add(searchMenu, titles[tag - 1], [this, tag] { searchMenuItemChosen(tag); })->setCheckable(true);
  }

  QMenu* image = validated(menuBar()->addMenu("&Image"));
  // Codes -1 to -4 choose zoom in, zoom out, actual size and fit in the image view.
  add(image, "Zoom In", [this] { imageView_->zoomUsingCode(-1); })->setShortcut(QKeySequence::ZoomIn);
  add(image, "Zoom Out", [this] { imageView_->zoomUsingCode(-2); })->setShortcut(QKeySequence::ZoomOut);
  add(image, "Actual Size", [this] { imageView_->zoomUsingCode(-3); });
  add(image, "Zoom To Fit", [this] { imageView_->zoomUsingCode(-4); });
  image->addSeparator();
  // Tags 0 and 1 are the data values toolChange looks up in the tool control with findData.
  handToolMenuItem = add(image, "Hand Tool", [this] { toolChange(0); }, 0);
  crossHairToolMenuItem = add(image, "Crosshair Tool", [this] { toolChange(1); }, 1);
  image->addSeparator();
  add(image, "Center on Camera Offset", [this] { applyOffset(); });
  add(image, "Color Factory Settings", [this] { colorFactorySettings(); });

  QMenu* window = validated(menuBar()->addMenu("&Window"));
  add(window, "Show Info", [this] { getInfoShowHide(); })->setShortcut(QKeySequence("Ctrl+I"));
  add(window, "Toggle Info Size", [this] { getInfoToggle(); });
  // These tags identify the items in validateMenuItem, because their titles switch between Hide
  // and Show.
  add(window, "Hide Toolbar", [this] { showHideToolbar(); }, 11111);
  add(window, "Customize Toolbar...", [this] { customizeToolbar(); });
  add(window, "Hide Drawer", [this] { showHideDrawer(); }, 11110);
  add(window, "Hide Drawer and Maximize", [this] { showHideDrawerAndMaximize(); }, 11112);
  add(window, "Cache Browser", [this] { toolbarItem("cacheBrowser identifier")->trigger(); })
      ->setShortcut(QKeySequence("Ctrl+Shift+B"));
  nightVision = new TavrelNightVision(chooseGammaBackend(), this);
  window->addAction(nightVision->nightVisionModeMenuItem());

  // The picture overlay's items, validated by the picture controller.
  QMenu* picture = menuBar()->addMenu("&Picture");
  connect(picture, &QMenu::aboutToShow, this, [this, picture] {
    for (QAction* item : picture->actions()) {
      if (item->isSeparator()) continue;
      QString title = item->text();
      item->setEnabled(picture_->validateMenuItem(title));
      item->setText(title);
    }
  });
  add(picture, "Open Picture Window", [this] {
    picture_->window()->show();
    picture_->window()->raise();
  })->setShortcut(QKeySequence("Ctrl+Shift+P"));
  add(picture, "Open Location...", [this] { picture_->openURLSheet(); });
  add(picture, "Open Picture Archive...", [this] { picture_->openPictureArchive(); });
  add(picture, "Reload Picture Archive", [this] { picture_->reload(); });
  add(picture, "Save Picture Archive...", [this] { picture_->savePictureArchive(); });
  picture->addSeparator();
  add(picture, "Start Blink Picture", [this] { picture_->toggleBlink(); });
  add(picture, "Reset Picture Transformation", [this] { picture_->resetTransform(); });
  add(picture, "Clear Picture", [this] { picture_->clearPicture(); });

  QMenu* help = validated(menuBar()->addMenu("&Help"));
  add(help, "Fenwarde Home Page", [this] { homePage(); });
  add(help, "Send Feedback", [this] { email(); });
}

// Every subscription is kept in subscriptions_ for the window's life, and the destructor clears
// them.
void NGCCatalogWindow::subscribe() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  auto on = [&](const QString& name, const void* sender, std::function<void(const Notification&)> handler) {
    subscriptions_.push_back(center.subscribe(name, sender, std::move(handler)));
  };
  on(kViewGeometryChangedNotification, nullptr, [this](const Notification&) { viewGeometryChanged(); });
  on(kViewZoomChangedNotification, nullptr, [this](const Notification&) { viewZoomChanged(); });
  // The crosshair and hand events are taken only from imageView_. The subscriptions with nullptr
  // accept any sender.
  on(kCrossHairMouseDownNotification, imageView_, [this](const Notification& n) { crossHairMouseDown(n); });
  on(kCrossHairMouseMovedNotification, imageView_, [this](const Notification& n) { crossHairMouseMoved(n); });
  on(kHandMouseDraggedNotification, imageView_, [this](const Notification& n) { handMouseChanged(n); });
  on(kHandMouseDownNotification, imageView_, [this](const Notification& n) { handMouseChanged(n); });
  on(kPathOpenedNotification, nullptr, [this](const Notification& n) { pathOpened(n); });
  on(kLinkClickedNotification, nullptr, [this](const Notification& n) { openPath(n.userInfo.value("Path").toString()); });
  on(kDisplayMessageNotification, nullptr, [this](const Notification& n) { displayMessage(n); });
  on(kDownloadRequestedNotification, nullptr, [this](const Notification&) { setStatusLight("redlight"); });
  // A kill request runs the window's own handling first and then also stops the header download.
  on(kDownloadKillRequestedNotification, nullptr, [this](const Notification&) {
    downloadKillRequested();
    fitsDownload_.killDownloadHeader();
  });
  on(kImageLoadedNotification, nullptr, [this](const Notification&) { getInfoUpdate(); });
}

// ---- status ----

void NGCCatalogWindow::informUser(const QString& message) {
  // The message is posted rather than set directly, so every subscriber, displayMessage included,
  // receives it.
  NotificationCenter::defaultCenter().postNotificationName(kDisplayMessageNotification, this, message);
}

// A worker (the star-catalogue conversion) may post the message: the status line is the UI
// thread's, so the text goes there.
void NGCCatalogWindow::displayMessage(const Notification& n) {
  // The text is bracketed, so "Ready" shows as "[ Ready ]".
  const QString text = QStringLiteral("[ %1 ]").arg(n.userInfo.value("message").toString());
  // When called from another thread, the label update is queued to the window's thread and runs
  // there later, without the immediate repaint.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, text] { messageText->setText(text); }, Qt::QueuedConnection);
    return;
  }
  messageText->setText(text);
  // The repaint draws the text at once, even if the UI thread stays busy before it returns to the
  // event loop.
  messageText->repaint();
}

void NGCCatalogWindow::setStatusLight(const QString& name) {
  // The name is kept for statusLightName() and also shown as the light's tooltip.
  statusLightName_ = name;
  downloadStatus->setPixmap(lightPixmap(name));
  downloadStatus->setToolTip(name);
}

void NGCCatalogWindow::pathOpened(const Notification& n) {
  // The opened path goes to the recent documents, and a cache-folder change is broadcast.
  recentDocuments_.noteNewRecentDocument(n.userInfo.value("Path").toString());
  broadcastMessage(this, kCacheFolderChangedNotification);
}

// The recent documents that still exist, newest first, then "Clear Menu".
void NGCCatalogWindow::buildOpenRecentMenu() {
  openRecentMenu->clear();
  for (const QString& path : recentDocuments_.recentDocuments()) {
    // Paths that no longer exist are left out of the menu but are not removed from the stored
    // list.
    if (!QFileInfo::exists(path)) continue;
    QAction* item = openRecentMenu->addAction(QFileInfo(path).fileName());
    item->setToolTip(path);
    connect(item, &QAction::triggered, this, [this, path] { openPath(path); });
  }
  openRecentMenu->addSeparator();
  QAction* clear = openRecentMenu->addAction("Clear Menu");
  // The separator and "Clear Menu" make two actions, so more than two means at least one document
  // is listed. With none listed, Clear is disabled.
  clear->setEnabled(openRecentMenu->actions().size() > 2);
  connect(clear, &QAction::triggered, this, [this] { recentDocuments_.clearRecentDocuments(); });
}

QString NGCCatalogWindow::prettyName() const { return prettify(params_.value("Name").toString()); }

QString NGCCatalogWindow::dssServer() const {
  // The server is chosen in order: the constructor's server, then the trimmed setting, then the
  // default. A setting of only spaces trims to empty and so falls back to the default.
  if (!serverOverride_.isEmpty()) return serverOverride_;
  const QString stored = defaults_.stringForKey(kDssServerKey).trimmed();
  return stored.isEmpty() ? kDefaultDssServer : stored;
}

void NGCCatalogWindow::homePage() { openUrl(QUrl(kHomePage)); }

void NGCCatalogWindow::email() {
  // The subject and body are percent-encoded in the mailto URL.
  openUrl(QUrl("mailto:" + kSupportMail + "?subject=Fenwarde%20Feedback&body=Dear%20Support"));
}

void NGCCatalogWindow::toolChange(int tag) {
  // findData returns -1 when no entry carries the tag, and then the control is left as it is. The
  // image view switches tools either way.
  const int index = toolSegmentedControl->findData(tag);
  if (index >= 0) toolSegmentedControl->setCurrentIndex(index);
  imageView_->toolChange(tag);
}

void NGCCatalogWindow::saveImageAs() {
  // With no image there is nothing to save. An uncoloured view is colourised first, and the
  // checkbox stays on afterwards.
  if (!imageLoaded_) return;
  if (!colorizeCheckBox->isChecked()) {
    colorizeCheckBox->setChecked(true);
    colorizeAndDisplayImage();
  }
  imageView_->saveViewWithDefaultName(params_.value("Name").toString());
}

void NGCCatalogWindow::saveEmbellishedImageAs() {
  if (!imageLoaded_) return;
  // The zoom is rounded and padded to three digits. "M31" at 50.4% gives "M31_050", and at 1250%
  // gives "M31_1250".
  const QString name = params_.value("Name").toString() +
                       QStringLiteral("_%1").arg(qlonglong(std::lround(imageView_->zoomPercent())), 3, 10, QChar('0'));
  imageView_->saveOverlaidViewWithDefaultName(name);
}

// ---- read-outs ----

void NGCCatalogWindow::viewGeometryChanged() {
  // The dimension read-out is emptied while no image is shown.
  if (!imageLoaded_ || !imageView_->hasImage()) {
    dimText->clear();
    return;
  }
  const double z = imageView_->getZoomFactor();
  const QRectF v = imageView_->documentVisibleRect();
  // The visible rectangle is in view units, and dividing by the zoom turns it into image pixels.
  // At zoom 2, a visible x of 300 gives 150. Intersecting with the image keeps the margin beyond
  // the edges out of the clip.
  const QRectF r(std::round(v.x() / z), std::round(v.y() / z), std::round(v.width() / z), std::round(v.height() / z));
  const int w = imageView_->image().pixelsWide(), h = imageView_->image().pixelsHigh();
  const QRectF clip = r.intersected(QRectF(0, 0, w, h));
  const QString text = QStringLiteral("Full Image Size: %1 x %2 pixels\rClip View: (%3,%4) %5 x %6 pixels")
                           .arg(w)
                           .arg(h)
                           .arg(int(clip.x()))
                           .arg(int(clip.y()))
                           .arg(int(clip.width()))
                           .arg(int(clip.height()));
  dimText->setPlainText(lineBreaks(text));
  // Selecting all lets the base font cover the whole text before the labels and units get their
  // own fonts.
  dimText->selectAll();
  dimText->setCurrentFont(preferredFont("Verdana", 12));
  dimText->setAlignment(Qt::AlignHCenter);
  setFontForStrings(dimText, preferredFont("Verdana Bold", 12), {"Full Image Size:", "Clip View:"});
  // The last "pixels" is searched backward from the document's end before the units are restyled,
  // and it is then given the 10-point font as well.
  QTextCursor last = dimText->document()->find("pixels", dimText->document()->characterCount(),
                                               QTextDocument::FindBackward);
  setFontForStrings(dimText, preferredFont("Verdana", 10), {"pixels"});
  if (!last.isNull()) {
    QTextCharFormat small;
    small.setFont(preferredFont("Verdana", 10));
    last.mergeCharFormat(small);
  }
  // Moving to the start drops the selection and scrolls the read-out to its top.
  dimText->moveCursor(QTextCursor::Start);
  dimText->update();
}

void NGCCatalogWindow::viewZoomChanged() {
  const double percent = imageView_->zoomPercent();
  // For example, 50 shows as "50.00%". The title also gets " @ 50.00%", but only when an image is
  // loaded and it has a name.
  zoomText->setText(QString::asprintf("%.2f%%", percent));
  if (!prettyName().isEmpty() && imageLoaded_)
    setWindowTitle(prettyName() + QString::asprintf(" @ %.2f%%", percent));
}

void NGCCatalogWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Only the active window broadcasts its geometry change.
  if (isActiveWindow()) broadcastMessage(this, kViewGeometryChangedNotification);
}

void NGCCatalogWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // On becoming active, the progress bar is repainted and the read-outs are recomputed through the
  // geometry broadcast.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    downloadProgress->update();
    broadcastMessage(this, kViewGeometryChangedNotification);
  }
}

void NGCCatalogWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // After every move, the window snaps to the screen edges within 8 pixels.
  snapToScreenWithTolerance(this, 8);
}

// Closing the main window also closes the info panel and quits the whole application.
void NGCCatalogWindow::closeEvent(QCloseEvent* event) {
  getInfoPanel->close();
  QMainWindow::closeEvent(event);
  QCoreApplication::quit();
}

// ---- the information panel ----

void NGCCatalogWindow::getInfoShowHide() {
  if (getInfoPanel->isVisible()) {
    getInfoPanel->hide();
  } else {
    getInfoPanel->show();
    getInfoPanel->raise();
    getInfoPanel->activateWindow();
  }
  // The toolbar items are revalidated after the panel shows or hides.
  validateToolbarItems();
}

void NGCCatalogWindow::getInfoToggle() {
  // The panel switches between two heights, h and h + 300. With a minimum of 200, h is 216: a
  // 600-pixel panel is taller than 366, so it shrinks to 216, and a 216-pixel panel grows to 516.
  const int h = getInfoPanel->minimumSizeHint().height() + 16;
  changeWindowDepth(getInfoPanel, getInfoPanel->frameGeometry().height() > h + 150 ? h : h + 300, true);
}

void NGCCatalogWindow::getInfoUpdate() {
  // Nothing is shown until a decoded image exists.
  if (!shownBitmap_) return;
  getInfoImage->setPixmap(QPixmap::fromImage(thumbnail(*shownBitmap_, 200)));

  // Any survey ID below kFirstSurveyTag is treated as kFirstSurveyTag.
  const QString title = surveyTitleForTag(std::max(params_.intForKey("DSS Survey ID"), kFirstSurveyTag));
  const QString description = NGCCatalog::celestialAbbreviationTable().value(title + " description");
  NGCCoord centre;
  // The centre stays default-built unless "DSS Coord" is present and decodes.
  if (auto archived = params_.parameterForKey("DSS Coord"))
    if (auto coord = NGCCoord::fromArchived(*archived)) centre = *coord;
  // The quoted description is later found by its exact text and italicised.
  const QString quoted = "\"" + description + "\"";
  const QString size = QString::asprintf("%.1f x %.1f ", params_.floatForKey("DSS Image Width arcmin"),
                                         params_.floatForKey("DSS Image Height arcmin")) + "arcmin";
  const QString position = QStringLiteral("%1 %2 \r%3 %4")
                               .arg("Center RA:", centre.raShortString(), "Center Dec:", centre.decShortString());
  const QString pixels =
      QStringLiteral("%1 x %2 pixels").arg(shownBitmap_->pixelsWide()).arg(shownBitmap_->pixelsHigh());
  // The lines are separated by '\r' and become newlines through lineBreaks. All nine fields are
  // filled by one arg call.
  const QString text = QStringLiteral("%1\r\r%2 %3\r%4\r%5 %6\r%7\r%8 %9\r\r")
                           .arg("Digitized Sky Survey Image", "DSS Survey:", title, quoted, "Size:", size, position,
                                "Image Size:", pixels);
  getInfoText->setPlainText(lineBreaks(text));
  getInfoText->selectAll();
  getInfoText->setCurrentFont(preferredFont("Verdana", 12));
  getInfoText->setTextColor(Qt::black);
  getInfoText->setAlignment(Qt::AlignHCenter);
  setFontForStrings(getInfoText, preferredFont("Verdana Bold", 12),
                    {"DSS Survey:", "Size:", "Image Size:", "Nominal Target:", "Center RA:", "Center Dec:"});
  setFontForStrings(getInfoText, preferredFont("Verdana", 10), {"arcmin", "pixels"});
  setFontForStrings(getInfoText, preferredFont("Verdana Italic", 11), {quoted});
  setFontForStrings(getInfoText, preferredFont("Verdana Bold", 14), {"Digitized Sky Survey Image"});

  // The object's description goes in directly, with its fonts; the clipboard stays the user's.
  const NGCEmbellishedCoord object = NGCCatalog::shared().searchTable(params_.value("Name").toString());
  QTextEdit scratch;
  loadDescriptionInto(object, &scratch);
  QTextCursor end(getInfoText->document());
  end.movePosition(QTextCursor::End);
  end.insertFragment(QTextDocumentFragment(scratch.document()));
  getInfoText->moveCursor(QTextCursor::Start);
}

// ---- menu validation ----

void NGCCatalogWindow::validateMenus() {
  // Every item of every menu-bar menu goes through validateMenuItem, the Picture menu included.
  for (QAction* menu : menuBar()->actions())
    if (menu->menu())
      for (QAction* item : menu->menu()->actions()) validateMenuItem(item);
}

// An item is recognised by its title prefix or its tag. The branches that return early keep their
// own enabled state; every other item ends up enabled.
void NGCCatalogWindow::validateMenuItem(QAction* item) {
  const QString title = item->text();
  const int tag = item->data().toInt();
  const QString object = dssObjectText->toPlainText();
  if (title == "Hide Info" || title == "Show Info") {
    item->setText(getInfoPanel->isVisible() ? "Hide Info" : "Show Info");
  } else if (title.startsWith("NGC Search") || title.startsWith("Messier Search") || title.startsWith("IC Search")) {
    // Each title prefix maps to its search tag: NGC to 1, Messier to 2 and IC to 3.
    const int wanted = title.startsWith("NGC") ? 1 : title.startsWith("Messier") ? 2 : 3;
    item->setChecked(searchTag_ == wanted);
  } else if (title.startsWith("Add")) {
    // With an image loaded, the title names it and adds " Again" when the cache already holds a
    // match for the current parameters, as in: Add "M 31" to Cache Again.
    if (imageLoaded_) {
      const bool again = !cache().scanCacheForMatch(params_).isEmpty();
      item->setText(QStringLiteral("Add \"%1\" to Cache%2").arg(prettyName(), again ? " Again" : ""));
    } else {
      item->setText("Add to Cache");
    }
    item->setEnabled(imageLoaded_);
    return;
  } else if (title.startsWith("Retrieve")) {
    item->setText(QStringLiteral("Retrieve \"%1\" using Browser").arg(object));
  } else if (title.startsWith("Download") || title.startsWith("Load")) {
    // Both "Download" and "Load" are matched because this item's title switches between them. A
    // cache hit for the current query gives the Load form.
    item->setText(dssQueryFoundInCache() ? QStringLiteral("Load \"%1\" from Cache").arg(object)
                                         : QStringLiteral("Download \"%1\"").arg(object));
  } else if (!imageLoaded_ && (title.startsWith("Save") || title.startsWith("Extract"))) {
    item->setEnabled(false);
    return;
  } else if (tag == 11111) {
    item->setText(toolbar_->isVisible() ? "Hide Toolbar" : "Show Toolbar");
  } else if (tag == 11110) {
    item->setText(drawer->isVisible() ? "Hide Drawer" : "Show Drawer");
  } else if (tag == 11112) {
    item->setText(drawer->isVisible() ? "Hide Drawer and Maximize" : "Show Drawer and Maximize");
  }
  item->setEnabled(true);
}

}  // namespace fw

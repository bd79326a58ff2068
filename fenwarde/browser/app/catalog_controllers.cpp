// The controllers the main window owns: the overlays over the survey image, the image cache and
// its browser, snapshots and documents, the picture overlay and the preferences window.
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "fenwarde/browser/app/catalog_window.h"
#include "fenwarde/browser/cache/cache_settings_page.h"
#include "fenwarde/kit/string_helpers.h"
#include "fenwarde/kit/user_defaults.h"

namespace fw {
namespace {
// The application's resources (cameras; the cache's sample entry would lie here too).
const QString kBundleFolder = QStringLiteral(":/fenwarde");
}  // namespace

ColorWell* NGCCatalogWindow::colorWellFor(const QString& key) const {
  for (ColorWell* well : {gridColorWell, labelICColorWell, labelMessierColorWell, labelNGCColorWell,
                          labelStarColorWell, cameraFillColorWell, cameraStrokeColorWell})
    if (well->accessibleName() == key) return well;
  return nullptr;
}

DesktopHooks NGCCatalogWindow::desktopHooks() {
  DesktopHooks hooks;
  // Revealing opens the folder through the window's one URL hook.
  hooks.revealPath = [this](const QString& path) {
    const QFileInfo info(path);
    openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
  };
  hooks.informUser = [this](const QString& message) { informUser(message); };
  return DesktopHooks::withDefaults(std::move(hooks));
}

// Before the settings are applied: the camera pop-up must hold the saved camera.
void NGCCatalogWindow::createOverlays() {
  magnitudeText = new QLineEdit("10", this);
  magnitudeText->setAccessibleName("Faintest Magnitude");
  magnitudeText->hide();
  overlayContext_.view = imageView_;
  overlayContext_.fitser = &fitser_;
  overlayContext_.params = &params_;
  overlayContext_.color = [this](const QString& key) {
    ColorWell* well = colorWellFor(key);
    return well ? toQColor(well->color()) : OverlayContext::defaultOverlayColor(key);
  };
  overlayContext_.minorGridText = [this] { return minorGridText->text(); };
  overlayContext_.majorGridText = [this] { return majorGridText->text(); };
  overlayContext_.magnitudeText = [this] { return magnitudeText->text(); };
  overlayContext_.prettyName = [this] { return prettyName(); };
  overlayContext_.showStatus = [this](const QString& message) { informUser(message); };
  overlayContext_.openURL = [this](const QUrl& url) { openUrl(url); };
  overlayContext_.chooseTychoFile = [this] { return runTychoOpenPanel(); };
  overlayContext_.appSupportFolder = appSupportPath();
  overlayContext_.bundleFolder = kBundleFolder;
  overlayContext_.userCameraFolder = appSupportPath() + "/Cameras";
  overlays_ = std::make_unique<BrowserOverlays>(overlayContext_);
  cameraModelMenu->clear();
  for (const QString& title : overlays_->camera.cameraMenu()) {
    if (title.isEmpty())
      cameraModelMenu->insertSeparator(cameraModelMenu->count());
    else
      cameraModelMenu->addItem(title);
  }
}

QString NGCCatalogWindow::runTychoOpenPanel() {
  QFileDialog panel(this, "Tycho-2 Catalogue", QString(), "Tycho-2 catalogue (*.txt)");
  panel.setOption(QFileDialog::DontUseNativeDialog);
  panel.setFileMode(QFileDialog::ExistingFile);
  // The accessory: the faintest magnitude the conversion keeps, kept between runs.
  auto* accessory = new QWidget;
  auto* row = new QHBoxLayout(accessory);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new QLabel("Faintest magnitude"));
  row->addWidget(magnitudeText);
  magnitudeText->show();
  if (auto* grid = qobject_cast<QGridLayout*>(panel.layout())) grid->addWidget(accessory, grid->rowCount(), 0, 1, -1);
  const bool chosen = panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty();
  magnitudeText->setParent(this);
  magnitudeText->hide();
  return chosen ? panel.selectedFiles().first() : QString();
}

// The status line's hooks must exist before the cache scans (it reports there).
void NGCCatalogWindow::createControllers() {
  const DesktopHooks hooks = desktopHooks();
  cacher_->informUser = hooks.informUser;
  cacher_->scanForCacheFiles();
  cacheBrowserWindow_ = new CacheBrowserWindow(*cacher_, hooks, this);
  cacheBrowserWindow_->setWindowFlag(Qt::Window);
  snapshots_ = new SnapshotController(*this, *cacher_, hooks, this);
  picture_ = new PictureController(imageView_, hooks, this);
  preferencesWindow_ = new PreferencesWindow(new CacheSettingsPage(*cacher_, defaults_, hooks),
                                             makeMiscellaneousPage(), makeColorSkinPage(), this);
  preferencesWindow_->setWindowFlag(Qt::Window);

  connect(toolbarItem("reveal cache identifier"), &QAction::triggered, cacheBrowserWindow_,
          [this] { cacheBrowserWindow_->cacheFolderReveal(); });
  const auto showWindow = [](QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
  };
  connect(toolbarItem("preferences identifier"), &QAction::triggered, this,
          [this, showWindow] { showWindow(preferencesWindow_); });
  connect(toolbarItem("cacheBrowser identifier"), &QAction::triggered, this,
          [this, showWindow] { showWindow(cacheBrowserWindow_); });
}

// The options of the main window's settings that are not overlays: zoom and full open.
QWidget* NGCCatalogWindow::makeMiscellaneousPage() {
  auto* page = new QWidget;
  page->setAccessibleName("Miscellaneous");
  auto* layout = new QFormLayout(page);
  auto* zoom = new QHBoxLayout;
  zoom->addWidget(zoomOpenText);
  zoom->addWidget(new QLabel("%"));
  zoom->addStretch();
  layout->addRow("Zoom on open", zoom);
  layout->addRow(fullOpenCheckBox);
  return page;
}

// Colour skins are the main window's: the page only reaches its open and save commands.
QWidget* NGCCatalogWindow::makeColorSkinPage() {
  auto* page = new QWidget;
  page->setAccessibleName("Color Skin");
  auto* layout = new QVBoxLayout(page);
  auto* open = new QPushButton("Open Color Skin...");
  auto* save = new QPushButton("Save Color Skin...");
  connect(open, &QPushButton::clicked, this, [this] { openColorSkin(); });
  connect(save, &QPushButton::clicked, this, [this] { saveColorSkin(); });
  layout->addWidget(new QLabel("A color skin keeps the colorizing and overlay colors."));
  layout->addWidget(open);
  layout->addWidget(save);
  layout->addStretch();
  return page;
}

bool NGCCatalogWindow::loadWorldCoorData(const QByteArray& data) {
  if (fitser_.loadWorldCoorData(data)) return true;
  fitser_.clear();
  return false;
}

// Reading or applying a document: the busy bar and the orange light.
void NGCCatalogWindow::setBusy(bool busy) {
  busy_ = busy;
  if (busy) {
    downloadProgress->setRange(0, 0);
    downloadProgress->show();
    setStatusLight("orangeLight");
  } else {
    if (!downloading()) downloadProgress->hide();
    setStatusLight("greenLight");
  }
}

}  // namespace fw

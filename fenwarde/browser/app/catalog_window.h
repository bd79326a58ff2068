#pragma once
// The browser's main window and its controller: start-up, status line and light, read-outs,
// information panel, menus; the survey query and image loading; settings and parameter
// controls; the toolbar; colourising and colour skins; object search and position controls.
// Each group lives in its own source file (catalog_*.cpp). Everything runs on the UI thread;
// downloads run on workers and come back through their caller proxies. The window owns the
// overlays, the image cache with its browser, the snapshots, the picture overlay and the
// preferences (catalog_controllers.cpp).
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "fenwarde/browser/app/color_well.h"
#include "fenwarde/browser/app/header_download.h"
#include "fenwarde/browser/app/survey_transfer.h"
#include "fenwarde/browser/cache/cache_browser_window.h"
#include "fenwarde/browser/cache/image_cache.h"
#include "fenwarde/browser/core/plate_solution.h"
#include "fenwarde/browser/desktop/desktop_hooks.h"
#include "fenwarde/browser/desktop/recent_documents.h"
#include "fenwarde/browser/overlays/browser_overlays.h"
#include "fenwarde/browser/picture/picture_controller.h"
#include "fenwarde/browser/preferences/preferences_window.h"
#include "fenwarde/browser/snapshot/browser_host.h"
#include "fenwarde/browser/snapshot/snapshot_controller.h"
#include "fenwarde/browser/core/sky_coord.h"
#include "fenwarde/kit/app_helpers.h"
#include "fenwarde/kit/notification_center.h"
#include "fenwarde/kit/param_dict.h"
#include "fenwarde/kit/view/image_view.h"
#include "fenwarde/kit/view/save_image_controller.h"
#include "fenwarde/kit/view/small_views.h"
#include "fenwarde/kit/widgets/widget_helpers.h"

class QTextEdit;

namespace fw {

class TavrelNightVision;
class UserDefaults;

// The user defaults' key of all 30 settings.
inline const QString kSettingsKey = QStringLiteral("NGCCatalog_params");
inline const QString kToolbarKey = QStringLiteral("Main Window Toolbar");
inline constexpr qsizetype kMaxImageBytes = qsizetype(256) << 20;


// A warning alert: message, informative text, buttons (first is the default).
struct AlertRequest {
  QString message, informative;
  QStringList buttons;
};

// A text field with its stepper.
struct SteppedField {
  QLineEdit* text = nullptr;
  Stepper* stepper = nullptr;
};

class NGCCatalogWindow : public QMainWindow, public BrowserHost {
 public:
  // `server` is the survey archive (host or host:port); empty: the "DSS Server" setting.
  explicit NGCCatalogWindow(UserDefaults& defaults, const QString& server = {}, QWidget* parent = nullptr);
  ~NGCCatalogWindow() override;

  // Start-up once the window exists: the search field's object, searched and downloaded.
  void applicationDidFinishLaunching();
  // Quitting: running downloads end at once (workers hold up the quit), the settings are saved.
  void applicationWillTerminate();

  // Hooks: how alerts and URLs reach the user (replaced by harnesses and tests).
  std::function<void(const AlertRequest&, std::function<void(int button)>)> presentAlert;
  std::function<void(const QUrl&)> openUrl;

  // Opens any document by its type (snapshots, cache entries, colour skins, picture archives):
  // files named on the command line, clicked links and cache hits come here.
  void openPath(const QString& path) { snapshots_->openPath(path); }

  // --- status (catalog_window.cpp)
  void informUser(const QString& message);
  QString statusText() const { return messageText->text(); }
  QString statusLightName() const { return statusLightName_; }
  void setStatusLight(const QString& name);
  void getInfoShowHide();
  void getInfoToggle();
  void getInfoUpdate();
  void homePage();
  void email();
  void toolChange(int tag);
  void saveImageAs();
  void saveEmbellishedImageAs();
  void validateMenuItem(QAction* item);
  void validateMenus();
  QString prettyName() const;
  bool imageLoaded() const override { return imageLoaded_; }

  // --- survey query and download (catalog_dss.cpp)
  void downloadImage();
  void killDownload();
  void browserImage();
  bool dssQueryFoundInCache() const;
  bool loadBitmapImageRepData(const QByteArray& data) override;
  void applyOffset();
  bool downloading() const { return urlConnection_ != nullptr || pendingImage_.has_value(); }
  // A document (a cache hit, a snapshot) is being read or applied.
  bool busy() const { return busy_; }
  bool headerDownloading() const { return fitsDownload_.running(); }

  // --- settings (catalog_settings.cpp)
  void loadGUIFromUserDefaults();
  void saveUserDefaultsFromGUI();
  void synchInterfaceToParams() override;
  void synchParamsToInterface() override;
  void synchSecondaryControls();
  void parameterChanged();
  void resetCameraControls();

  // --- toolbar (catalog_toolbar.cpp)
  static const QStringList& toolbarAllowedItemIdentifiers();
  static const QStringList& toolbarDefaultItemIdentifiers();
  QStringList toolbarItemIdentifiers() const { return toolbarIdentifiers_; }
  void setToolbarItemIdentifiers(const QStringList& identifiers);  // shown and saved
  QAction* toolbarItem(const QString& identifier) const;
  void validateToolbarItems();
  void customizeToolbar();
  void showHideToolbar();
  void showHideDrawer();
  void showHideDrawerAndMaximize();
  void printDocument();

  // --- colourising and skins (catalog_colorize.cpp)
  void colorizeAndDisplayImage();
  void colorizePopupChanged(int tag);
  void colorFactorySettings();
  void saveColorSkin();
  bool saveColorSkinToPath(const QString& path);
  void openColorSkin();
  void openColorSkinPath(const QString& path) override;

  // --- search and position (catalog_search.cpp)
  void configureSearchUsingTag(int tag);
  void searchMenuItemChosen(int tag);
  void recentSearchChosen(const QString& title);
  void search();
  void updateDSSInterfaceUsing(const NGCCoord& coord);
  NGCCoord coordFromDSSInterface() const;
  void toggleDecSign();
  void refreshDssObjectText();
  void refreshTimerFire();
  int searchTag() const { return searchTag_; }

  // The model the overlays and the cache read.
  ParamDict& params() override { return params_; }
  const ParamDict& params() const { return params_; }
  NGCFITSer& fitser() { return fitser_; }
  TavrelImageView* imageView() const { return imageView_; }
  UserDefaults& userDefaults() const { return defaults_; }
  ImageCache& cache() const { return *cacher_; }
  BrowserOverlays& overlays() const { return *overlays_; }
  SnapshotController& snapshots() const { return *snapshots_; }
  PictureController& picture() const { return *picture_; }
  CacheBrowserWindow* cacheBrowserWindow() const { return cacheBrowserWindow_; }
  PreferencesWindow* preferencesWindow() const { return preferencesWindow_; }
  // The desktop hooks of the windows the main window owns (status line, reveal through openUrl).
  DesktopHooks desktopHooks();
  // The open panel of the Tycho-2 conversion, with its faintest-magnitude field.
  QString runTychoOpenPanel();

  // BrowserHost: what the snapshots need of the window.
  QWidget* mainWindow() override { return this; }
  bool loadWorldCoorData(const QByteArray& data) override;
  bool fullOpen() const override { return fullOpenCheckBox->isChecked(); }
  void setFullOpen(bool on) override { fullOpenCheckBox->setChecked(on); }
  void setBusy(bool busy) override;
  void openPictureArchivePath(const QString& path) override { picture_->openPictureArchivePath(path); }
  QString dssServer() const;

  // Outlets, named as the controller knows them.
  ColorWell *blackColorWell, *grayColorWell, *whiteColorWell;
  QLineEdit* grayText;
  ColorWell *gridColorWell, *labelICColorWell, *labelMessierColorWell, *labelNGCColorWell, *labelStarColorWell,
      *cameraFillColorWell, *cameraStrokeColorWell;
  QDockWidget* drawer;
  QWidget* getInfoPanel;
  QLabel* getInfoImage;
  TextView* getInfoText;
  SteppedField raHours, raMinutes, raSeconds, decDegrees, decMinutes, decSeconds;
  QToolButton* decDegreesSignButton;
  QWidget* radecView;
  QComboBox* dssSurveyPopup;
  QLabel* dssSurveyText;
  SteppedField dssImageWidth, dssImageHeight;
  TextView* dssObjectText;
  QComboBox* cameraModelMenu;
  SteppedField cameraFocalLength, cameraAngle, cameraHorzOffset, cameraVertOffset;
  QSlider* cameraAngleSlider;
  QLineEdit* cameraRefAngleText;
  QCheckBox *cameraAngleCorrectionCheckBox, *cameraOverlayCheckBox, *cameraResetCheckBox;
  QWidget* checkboxView;
  QCheckBox *showGridCheckBox, *showLabelsCheckBox, *starHipCheckBox, *starMagCheckBox, *opacityMagnitudeCheckBox,
      *colorizeCheckBox, *fullOpenCheckBox;
  QComboBox* colorizePopup;
  QLineEdit *minorGridText, *majorGridText, *zoomOpenText;
  QLineEdit* magnitudeText;  // the faintest magnitude the Tycho-2 conversion keeps
  QLineEdit* searchField;
  QToolButton* searchMenuButton;
  QMenu* searchMenu;  // the catalogues, then the recent searches (tag 1001)
  QMenu* openRecentMenu;  // the recent documents
  TextView* objectText;
  QLabel *messageText, *zoomText;
  TextView *mouseText, *dimText;
  QWidget* zoomView;
  QPushButton *downloadButton, *downloadKill;
  QProgressBar* downloadProgress;
  QLabel* downloadStatus;
  QWidget* toolView;
  QComboBox* toolSegmentedControl;
  QAction *handToolMenuItem, *crossHairToolMenuItem;
  TavrelNightVision* nightVision;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Start-up pieces.
  void buildWidgets();
  void buildMenus();
  void subscribe();
  void createOverlays();
  void createControllers();
  QWidget* makeMiscellaneousPage();
  QWidget* makeColorSkinPage();
  ColorWell* colorWellFor(const QString& key) const;
  void getInfoSetup();
  SteppedField makeField(const QString& name, double min, double max, double step, int decimals);

  // Read-outs and image-view handlers.
  void viewGeometryChanged();
  void viewZoomChanged();
  void crossHairMouseDown(const Notification& n);
  void crossHairMouseMoved(const Notification& n);
  void handMouseChanged(const Notification& n);
  void displayMessage(const Notification& n);
  void pathOpened(const Notification& n);
  void buildOpenRecentMenu();
  void drawerVisibilityChanged();

  // Download road.
  void fillRequest(ParamDict& request) const;
  QString commonQueryOfControls() const;
  void startImageDownload(const QString& url);
  void connectionDidReceiveResponse(const sky::HttpHead& head);
  bool connectionDidReceiveData(QByteArrayView piece);
  void connectionDidFinishLoading();
  void connectionDidFailWithError(const QString& reason);
  void completeImageWhenHeaderEnded();
  void loadDecodedImage(const QByteArray& data, std::shared_ptr<BitmapRep> bitmap);
  void downloadBeginning();
  void downloadFinishing();
  void downloadKillRequested();
  void headerFailed(const QString& reason);
  void showAlert(const AlertRequest& request, std::function<void(int)> done = {});

  // Settings helpers.
  ParamDict defaultParams() const;
  void positionChanged(QObject* sender);
  void sizeChanged(SteppedField& field, QObject* sender);
  void cameraValueChanged(SteppedField& field, QObject* sender, float optionStep, float step);

  // Toolbar pieces.
  void setupToolbar();
  // An item without an action is connected by the controller that owns its window.
  void addToolbarItem(const QString& identifier, const QString& label, const QString& toolTip,
                      const QString& image, std::function<void()> action);
  void addCustomToolbarItem(const QString& identifier, const QString& label, const QString& toolTip, QWidget* view);
  void rebuildToolbar();
  void loadDescriptionInto(const NGCEmbellishedCoord& object, QTextEdit* text) const;
  void addRecentSearch(const QString& title);

  UserDefaults& defaults_;
  RecentDocuments recentDocuments_{defaults_};
  QString serverOverride_;
  ImageCache* cacher_;
  NGCFITSer fitser_;
  TavrelImageView* imageView_;
  std::unique_ptr<SaveImageController> saveImageController_;
  QToolBar* toolbar_;
  std::map<QString, QAction*> toolbarItems_;
  QStringList toolbarIdentifiers_;
  bool doMaximize_ = false;

  int searchTag_ = 2;
  int lastNGC_ = 1, lastMessier_ = 1, lastIC_ = 1;
  QTimer refreshTimer_;
  QPointF refStartOffset_;
  double refAngle_ = 0, refRaOffset_ = 0, refDecOffset_ = 0;

  bool imageLoaded_ = false;
  ParamDict params_;
  ParamDict dssParamsRequest_;
  QString statusLightName_;

  FitsHeaderDownload fitsDownload_;
  std::unique_ptr<SurveyTransfer> urlConnection_;
  QString requestUrl_;
  std::optional<sky::HttpHead> urlResponse_;
  QByteArray receivedData_;
  // An image that arrived whole and decodes, waiting for its own header to end.
  std::optional<std::pair<QByteArray, std::shared_ptr<BitmapRep>>> pendingImage_;
  std::shared_ptr<const BitmapRep> shownBitmap_;  // "Image Data" decoded

  bool busy_ = false;

  OverlayContext overlayContext_;
  std::unique_ptr<BrowserOverlays> overlays_;
  SnapshotController* snapshots_ = nullptr;
  PictureController* picture_ = nullptr;
  CacheBrowserWindow* cacheBrowserWindow_ = nullptr;
  PreferencesWindow* preferencesWindow_ = nullptr;

  std::vector<Subscription> subscriptions_;
};

}  // namespace fw

/*
 * Implements the program's main window. Menus, tool bars and status panels are built from the
 * command and tool-button tables, and every action leads into Run. After each command, and on
 * focus changes, sub-window activation and menu opening, EnableMenuItems recomputes the enabled
 * and checked states from a ProgramState snapshot. Image, blink and text windows live in the MDI
 * host, with the results window and the magnifier pinned to it. Loading, reduction, stacking and
 * saving work on the shared globals (ImageSlots, LoadedImageCount, Settings, Report, Log).
 * Start-up work runs once after the first show. When set, choose_files_ and printer_setup_ replace
 * the file and print dialogs.
 */
#include "quillmere/ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <map>

#include "quillmere/core/catalogs.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/manual_measure.h"
#include "quillmere/reduction/online_query.h"
#include "quillmere/reduction/orbit_database.h"
#include "quillmere/reduction/reduction.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/reduction/track_stack.h"
#include "quillmere/ui/blink_window.h"
#include "quillmere/ui/context_help.h"
#include "quillmere/ui/image_forms.h"
#include "quillmere/ui/image_table.h"
#include "quillmere/ui/image_window.h"
#include "quillmere/ui/magnifier.h"
#include "quillmere/ui/mail_form.h"
#include "quillmere/ui/markings_dialog.h"
#include "quillmere/ui/mdi_host.h"
#include "quillmere/ui/picture_export.h"
#include "quillmere/ui/position_dialogs.h"
#include "quillmere/ui/qt_download_window.h"
#include "quillmere/ui/qt_reduction_dialogs.h"
#include "quillmere/ui/qt_user_interface.h"
#include "quillmere/ui/range_dialog.h"
#include "quillmere/ui/results_window.h"
#include "quillmere/ui/settings_form.h"
#include "quillmere/ui/small_windows.h"
#include "quillmere/ui/text_window.h"
#include "quillmere/ui/up_down_edit.h"

namespace fs = std::filesystem;

namespace qm {
namespace {

// "\?" keeps "??" from reading as a trigraph.
constexpr const char* kImageFilter =
    "CCD Image Files  (*.st?,*.st?\?,*.st?\?\?;*.fits;*.fit;*.fts)|*.st?;*.st?\?;*.st?\?\?;*.fits;"
    "*.fit;*.fts|SBIG Files  (*.st?,*.st?\?,*.st?\?\?)|*.st?;*.st?\?;*.st?\?\?|FITS Files  (*.fits, "
    "*.fit, *.fts)|*.fits;*.fit;*.fts|All FIles  (*.*)|*.*";
constexpr const char* kFitsFilter =
    "FITS Files  (*.fits, *.fit, *.fts)|*.fits;*.fit;*.fts|All FIles  (*.*)|*.*";

// For example, "/data/m1.fits" gives "m1.fits".
std::string FileNameOnly(const std::string& path) { return fs::path(path).filename().string(); }

// "/data/m1.fits" gives "/data/". A bare file name gives "", so no stray "/" is prepended when a
// folder is joined with a name.
std::string FolderOf(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? folder : folder + "/";
}

// The form library's filter "caption|patterns|caption|patterns" as Qt's name filters.
QString QtFilter(const std::string& filter) {
  // For example, "All FIles  (*.*)|*.*" becomes "All FIles  (*.*) (*.*)". A trailing caption
  // without patterns is dropped, and the entries are joined with ";;".
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << parts[i].trimmed() + " (" + parts[i + 1].replace(';', ' ') + ")";
  return out.join(";;");
}

std::vector<std::string> RunFileDialog(QWidget* parent, const FileDialogRequest& request) {
  QFileDialog dialog(parent, FromLatin1(request.caption), FromLatin1(request.folder),
                     QtFilter(request.filter));
  // A save dialog accepts any name; an open dialog requires existing files, and accepts several
  // only when multiple is set.
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save       ? QFileDialog::AnyFile
                     : request.multiple ? QFileDialog::ExistingFiles
                                        : QFileDialog::ExistingFile);
  if (!request.default_extension.empty())
    dialog.setDefaultSuffix(QString::fromStdString(request.default_extension).remove('.'));
  if (!request.file_name.empty()) dialog.selectFile(FromLatin1(request.file_name));
  std::vector<std::string> out;
  // On cancel the result stays empty, which every caller treats as "nothing chosen".
  if (dialog.exec() == QDialog::Accepted)
    for (const QString& file : dialog.selectedFiles()) out.push_back(ToLatin1(file));
  return out;
}

// Without a selection this removes nothing, while the QLineEdit overload deletes the character
// after the cursor.
void DeleteSelection(QPlainTextEdit* edit) { edit->textCursor().removeSelectedText(); }
void DeleteSelection(QLineEdit* edit) { edit->del(); }

// An edit command on a focused edit control of either kind.
template <class Edit>
void EditWith(Edit* edit, Cmd cmd) {
  switch (cmd) {
    case Cmd::Undo: edit->undo(); break;
    case Cmd::Cut: edit->cut(); break;
    case Cmd::Copy: edit->copy(); break;
    case Cmd::Paste: edit->paste(); break;
    case Cmd::Delete: DeleteSelection(edit); break;
    // EditCommand passes only the six edit commands, so this branch serves SelectAll.
    default: edit->selectAll(); break;
  }
}

// Whether any point of the rectangle lies on a screen.
bool OnSomeScreen(const QRect& rect) {
  // Uses the available geometry, so a window that only overlaps a task bar counts as off the
  // screen.
  for (const QScreen* screen : QGuiApplication::screens())
    if (screen->availableGeometry().intersects(rect)) return true;
  return false;
}

}  // namespace

// The order of the steps matters. Action() reads actions_, which BuildMenus fills; the tool-bar
// toggles connect to those actions; PlaceFromSettings uses blink_edit_, which BuildToolBars
// creates; and EnableMenuItems needs every member in place.
MainWindow::MainWindow(QtUserInterface& ui, std::vector<std::string> start_files)
    : ui_(ui), start_files_(std::move(start_files)), host_(new MdiHost(this)),
      results_(new ResultsWindow), magnifier_(new Magnifier) {
  setWindowTitle("Quillmere for Windows");
  setObjectName("MainForm");
  ui_.SetParent(this);
  setCentralWidget(host_);
  setAcceptDrops(true);
  resize(823, 561);
  BuildMenus();
  // The magnifier's pop-up menu shares the main window's actions, so their enabled states and
  // shortcuts are the same in both places.
  magnifier_->PopupMenu()->addAction(Action(Cmd::IncreaseMagnification));
  magnifier_->PopupMenu()->addAction(Action(Cmd::DecreaseMagnification));
  BuildToolBars();
  BuildStatusBar();
  // The results window is only placed again while it is shown.
  host_->Pin(results_, [this] {
    if (results_->isVisible()) results_->PlaceBottomRight();
  });
  connect(results_, &ResultsWindow::VisibilityChanged, this, &MainWindow::EnableMenuItems);
  help_ = std::make_unique<DesktopHelp>(ui_);
  // Download windows for online queries mirror their steps into status panel 0. The destructor
  // resets this so that no later query reaches a destroyed window.
  SetQueryDownloadView([this] { return NewDownloadWindow(this, StatusPanelMirror()); });
  host_->Pin(magnifier_, [this] { magnifier_->PlaceTopRight(); });
  magnifier_->hide();
  connect(magnifier_, &Magnifier::VisibilityChanged, this, &MainWindow::EnableMenuItems);
  reduction_ui_ = std::make_unique<QtReductionDialogs>(
      // Markings are placed anew from the lists on every redraw: nothing old to forget.
      this, ui_, *results_, [this](bool, bool repaint) { RedrawOverlays(repaint, true); },
      [this] { EnableMenuItems(); }, [this](const TCCD* image) { return WindowOf(image); });
  // Focus changes refresh the states too, so the Edit commands follow the edit control that has
  // focus.
  connect(host_, &QMdiArea::subWindowActivated, this, &MainWindow::EnableMenuItems);
  connect(qApp, &QApplication::focusChanged, this, &MainWindow::EnableMenuItems);
  PlaceFromSettings();
  EnableMenuItems();
}

MainWindow::~MainWindow() {
  // Unregisters the download window factory, which captures this.
  SetQueryDownloadView({});
  // Children closing while the window goes must not reach its half-destroyed members.
  for (QObject* sender : std::initializer_list<QObject*>{host_, magnifier_, results_, qApp})
    disconnect(sender, nullptr, this, nullptr);
}

std::function<void(const QString&)> MainWindow::StatusPanelMirror() {
  // Panel 0 is the stretching left panel; it also receives status tips and the image readout.
  return [this](const QString& text) { panels_[0]->setText(text); };
}

void MainWindow::BuildMenus() {
  std::array<QMenu*, 8> menus{};
  std::map<std::string, QMenu*> submenus;
  for (size_t m = 0; m < menus.size(); ++m) {
    menus[m] = menuBar()->addMenu(kMenuCaptions[m]);
    // A menu shows the states its opening rules give.
    connect(menus[m], &QMenu::aboutToShow, this, &MainWindow::EnableMenuItems);
  }
  for (const CommandEntry& entry : CommandTable()) {
    auto* action = new QAction(entry.caption, this);
    action->setObjectName(entry.caption);
    // Each action starts in the state the table gives until the first EnableMenuItems runs.
    action->setEnabled(entry.enabled_at_start);
    if (*entry.shortcut) {
      QList<QKeySequence> keys{QKeySequence(entry.shortcut)};
      if (const char* extra = ExtraShortcut(entry.cmd)) keys << QKeySequence(extra);
      action->setShortcuts(keys);
      // An application-wide context keeps the keys working while an MDI child or a floating window
      // has focus.
      action->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (entry.checkable) {
      action->setCheckable(true);
      // A checkable entry without a zoom factor (such as a bar toggle) starts checked; a zoom
      // entry starts unchecked until UpdateMenuTexts checks the current zoom.
      action->setChecked(!ZoomFactor(entry.cmd));
    }
    connect(action, &QAction::triggered, this, [this, cmd = entry.cmd] { Run(cmd); });
    // actions_ is indexed by the command's number, which Action(cmd) reads back.
    actions_[size_t(entry.cmd)] = action;
    if (entry.menu == Menu::None) {
      addAction(action);  // a tool button's command: its shortcut-less action lives here
      continue;
    }
    QMenu* menu = menus[size_t(entry.menu)];
    if (entry.submenu) {
      // The key joins the menu number and the submenu caption, for example "3Zoom &in", so equal
      // captions in different menus get separate submenus.
      const std::string key = std::to_string(int(entry.menu)) + entry.submenu;
      QMenu*& sub = submenus[key];
      if (!sub) {
        if (entry.separator_before) menu->addSeparator();
        sub = menu->addMenu(entry.submenu);
        connect(sub, &QMenu::aboutToShow, this, &MainWindow::EnableMenuItems);
        // "&1x" stands in both zoom submenus.
        if (std::string(entry.submenu) == "Zoom &out") sub->addAction(actions_[size_t(Cmd::Zoom1x)]);
      }
      sub->addAction(action);
      continue;
    }
    // The menu-emptiness check keeps a menu from starting with a separator.
    if (entry.separator_before && !menu->isEmpty()) menu->addSeparator();
    menu->addAction(action);
  }
}

void MainWindow::BuildToolBars() {
  for (size_t b = 0; b < bars_.size(); ++b) {
    bars_[b] = new QToolBar(kToolBarCaptions[b], this);
    bars_[b]->setObjectName(kToolBarCaptions[b]);
    bars_[b]->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The break puts the Display bar and the bars after it on a second row.
    if (b == size_t(ToolBar::Display)) addToolBarBreak();  // two rows, as the control bar holds them
    addToolBar(bars_[b]);
  }
  for (const ToolButtonSpec& entry : ToolButtonTable()) {
    // A proxy without shortcut: the menu action owns it, so no key is ever ambiguous.
    auto* button = new QAction(entry.label, this);
    button->setObjectName(entry.name);
    const QString hint = entry.hint;
    // For example, "Zoom In|Enlarges the image" gives the tool tip "Zoom In" and the status tip
    // "Enlarges the image". A hint without "|" serves as both.
    const QString short_hint = hint.section('|', 0, 0);
    button->setToolTip(short_hint);
    button->setStatusTip(hint.contains('|') ? hint.section('|', 1) : short_hint);
    // from_button makes some commands beep when they cannot act, which the menu route does
    // silently.
    connect(button, &QAction::triggered, this, [this, cmd = entry.cmd] { Run(cmd, true); });
    buttons_[size_t(entry.cmd)] = button;
    bars_[size_t(entry.bar)]->addAction(button);
    if (QWidget* widget = bars_[size_t(entry.bar)]->widgetForAction(button))
      widget->setAccessibleName(short_hint);
    if (entry.cmd == Cmd::StartBlinking) {
      // The blink frequency edit sits right after the Start Blinking button on the same bar.
      blink_edit_ = new UpDownEdit(1, 10, 2, this);
      blink_edit_->setToolTip("Blink Frequency");
      blink_edit_->setStatusTip("Blink Frequency");
      blink_edit_->Edit()->setAccessibleName("Blink Frequency");
      // Not focused at start: Ctrl+A and the edit keys belong to the main window's commands.
      blink_edit_->Edit()->setFocusPolicy(Qt::ClickFocus);
      connect(blink_edit_, &UpDownEdit::TextChanged, this, &MainWindow::BlinkEditChange);
      bars_[size_t(entry.bar)]->addWidget(blink_edit_);
    }
  }
  for (size_t b = 0; b < bars_.size(); ++b) {
    // kToggles is indexed by bar number, so its order must follow the order of bars_.
    static constexpr Cmd kToggles[] = {Cmd::StandardToolbar, Cmd::BlinkToolbar,
                                       Cmd::DisplayToolbar, Cmd::MagnifierToolbar};
    // Closing a bar by its own handle unchecks its menu entry, so the check always matches the
    // visibility.
    connect(bars_[b], &QToolBar::visibilityChanged, Action(kToggles[b]), &QAction::setChecked);
  }
}

void MainWindow::BuildStatusBar() {
  for (size_t i = 0; i < panels_.size(); ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setFrameShape(QFrame::Panel);
    panels_[i]->setFrameShadow(QFrame::Sunken);
    panels_[i]->setAccessibleName(QString("Status panel %1").arg(i));
    if (i == 0)
      statusBar()->addWidget(panels_[i], 1);
    else
      statusBar()->addPermanentWidget(panels_[i]);
  }
  // Panels 1 to 3 hold the catalog name, the fit order and the configuration file name, which
  // SetCFGPanel writes.
  panels_[1]->setFixedWidth(100);
  panels_[2]->setFixedWidth(100);
  panels_[3]->setFixedWidth(150);
  statusBar()->setSizeGripEnabled(false);
}

void MainWindow::PlaceFromSettings() {
  // A size too small to hold the menu (a damaged ini) gets the default size.
  if (Settings.WinWidth < 200 || Settings.WinHeight < 150) {
    // A stored size below 200 by 150 is replaced by 750 by 500.
    Settings.WinWidth = 750;
    Settings.WinHeight = 500;
  }
  QRect placement(Settings.WinLeft, Settings.WinTop, Settings.WinWidth, Settings.WinHeight);
  // A placement off every screen (another monitor gone) comes back onto the primary screen.
  if (!OnSomeScreen(placement) && QGuiApplication::primaryScreen())
    placement.moveTopLeft(QGuiApplication::primaryScreen()->availableGeometry().topLeft() +
                          QPoint(20, 20));
  // The move comes before the resize, so the checked placement is used as it stands.
  move(placement.topLeft());
  resize(placement.size());
  // Only normal and maximised are restored: the program never starts minimised.
  if (Settings.WinState == 2) setWindowState(Qt::WindowMaximized);
  // BlinkFreq 0 would divide by zero in the blink interval.
  if (Settings.BlinkFreq < 1 || Settings.BlinkFreq > 10) Settings.BlinkFreq = 3;
  // Shows the frequency that has just been checked; Settings.BlinkFreq is kept in 1..10.
  blink_edit_->SetPosition(Settings.BlinkFreq);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // started_ keeps Startup to the first show; later shows, such as a restore from minimised, skip
  // it.
  if (!started_) {
    started_ = true;
    // The zero-delay timer runs Startup from the event loop, after the window is on screen, so the
    // splash and its questions appear above it.
    QTimer::singleShot(0, this, &MainWindow::Startup);
  }
}

void MainWindow::Startup() {
  StartupDone = true;
  {
    // The splash lives only in this block, so it is gone before the questions about existing
    // files.
    SplashWindow splash(this);
    splash.show();
    splash.SetProgress(0);
    try {
      TMPCOrbFile reader(Settings.MPCOrbDir, ui_);
      OrbitDatabase = std::make_unique<OrbitList>(
          reader.Load([&](int percent) { splash.SetProgress(percent); }));
    } catch (const std::exception& error) {
      ui_.ShowMessage(MessageKind::Error, "Error", error.what());
    }
  }
  Report = std::make_unique<TMPCReport>();
  Log = std::make_unique<TLogFile>();
  const std::string report_file = Report->GetFileName(), log_file = Log->GetFileName();
  const bool log_exists = fs::exists(log_file), report_exists = fs::exists(report_file);
  ModalResult answer = ModalResult::None;
  // Asks only when CheckAtStart is set and at least one file exists. With the check off, the
  // answer stays None and existing files are kept.
  if (Settings.CheckAtStart && (log_exists || report_exists)) {
    std::string text;
    if (log_exists && report_exists)
      text = "'" + FileNameOnly(report_file) + "' and '" + FileNameOnly(log_file) +
             "' already exist.\nReplace existing Files?";
    else
      text = "'" + FileNameOnly(report_exists ? report_file : log_file) +
             "' already exists.\nReplace existing File?";
    answer = ui_.Ask("Confirm", text, Buttons::YesNo);
  }
  std::error_code ignored;
  // Yes removes both files and clears the report. With any other answer, existing files are kept
  // and a missing report is cleared. For example, with only the log present and the answer No, the
  // log stays and the report is cleared.
  if (answer == ModalResult::Yes || !log_exists) fs::remove(log_file, ignored);
  if (answer == ModalResult::Yes || !report_exists) {
    fs::remove(report_file, ignored);
    Report->Clear();
  }
  // The existence check is repeated because the removal above may have deleted the file; an
  // existing report is loaded unless Yes was answered.
  if (answer != ModalResult::Yes && fs::exists(report_file)) {
    try {
      Report->Load();
    } catch (const std::exception& error) {
      ui_.ShowMessage(MessageKind::Error, "Error", error.what());
    }
  }
  EnableMenuItems();
  SetCFGPanel();
  // std::exchange empties start_files_, so the command-line files are handled once.
  if (!start_files_.empty()) DropFiles(std::exchange(start_files_, {}));
}

void MainWindow::SetCFGPanel() {
  std::string catalog;
  try {
    // An unknown catalog setting throws, and the panel shows an empty name.
    catalog = GetCatalogName(Settings.Catalog);
  } catch (const std::exception&) {
    catalog.clear();
  }
  panels_[1]->setText(FromLatin1(catalog));
  panels_[2]->setText("Fit Order: " + QString::number(Settings.FitOrder));
  panels_[3]->setText(" " + FromLatin1(FileNameOnly(Settings.CfgFileName)) + " ");
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // Handling the tip here keeps QStatusBar from showing it as a temporary message, which would
    // hide panel 0. An empty tip (the pointer leaving an item) clears the panel.
    panels_[0]->setText(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Minimised is stored as normal: the program never starts minimised.
  Settings.WinState = isMaximized() ? 2 : 0;
  // A maximised or minimised window keeps the last normal placement in Settings, so a restore goes
  // back to it.
  if (!isMaximized() && !isMinimized()) {
    Settings.WinLeft = x();
    Settings.WinTop = y();
    Settings.WinWidth = width();
    Settings.WinHeight = height();
  }
  // Closes all windows without the question, even with AskOnClose set.
  CloseAllWindows(false);
  help_->router.Help(kHelpQuit, 0);  // an open help window must not keep the program running
  try {
    SaveSettings(true, ui_);
  } catch (const std::exception& error) {
    ui_.ShowMessage(MessageKind::Error, "Error", error.what());
  }
  // The close always goes ahead; a failed save of the settings is only reported.
  event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Accepts any URLs here; the drop keeps only local files.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.push_back(ToLatin1(url.toLocalFile()));
  event->acceptProposedAction();
  DropFiles(files);
}

ImageWindow* MainWindow::OpenImageWindow(int slot) {
  auto* window = new ImageWindow;
  host_->AddChild(window);
  // Falls back to the primary screen, and to 1280 by 1024 when no screen exists at all.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  window->SetImage(slot, screen ? screen->size() : QSize(1280, 1024));
  // Returning true refuses to close the window, because a blink window still shows its image.
  window->used_for_blinking = [this](const TCCD* image) {
    for (const BlinkWindow* blink : BlinkWindows()) {
      if (!blink->ImageUsed(image)) continue;
      ui_.ShowMessage(MessageKind::Information, "Information",
                      "Can not close the window while image is used for blinking!");
      return true;
    }
    return false;
  };
  ConnectImageWindow(window);
  connect(window, &ImageWindow::Clicked, this,
          [this, window](QPoint pixel, Qt::KeyboardModifiers modifiers) { MeasureClick(window, pixel, modifiers); });
  connect(window, &ImageWindow::Released, this, [this] {
    results_->hide();
    // Deferred until control returns to the event loop, so the state is computed after the window
    // has left the host.
    QTimer::singleShot(0, this, &MainWindow::EnableMenuItems);
  });
  return window;
}

void MainWindow::ConnectImageWindow(ImageWindow* window) {
  connect(window, &ImageWindow::Readout, panels_[0], &QLabel::setText);
  connect(window, &ImageWindow::CursorAt, this, [this, window](QPoint pixel) {
    // The magnifier is fed only while it is visible. Passing the window as the owner makes the
    // magnifier forget the bitmap once that window is destroyed.
    if (magnifier_->isVisible() && window->Image())
      magnifier_->ShowArea(pixel.x(), pixel.y(), &window->Image()->Bitmap(), window);
  });
  QWidget* picture = window->View()->viewport();
  // The menu is requested on the picture's viewport, so clicks on the scroll bars do not open it.
  picture->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(picture, &QWidget::customContextMenuRequested, this, [this, window, picture](QPoint at) {
    ShowImagePopup(window, picture->mapToGlobal(at));
  });
}

void MainWindow::BlinkImages() {
  // Blinking needs at least two loaded images; with fewer, nothing happens.
  if (LoadedImageCount < 2) return;
  auto* blink = new BlinkWindow;
  // Lets the blink window find the ordinary window that shows a frame's image; returns null when
  // none does.
  blink->image_window = [this](const TCCD* image) -> ImageWindow* {
    for (ImageWindow* window : ImageWindows())
      if (window->Ordinary() && window->Image() == image) return window;
    return nullptr;
  };
  for (int slot = 0; slot < LoadedImageCount; ++slot) blink->SetImage(slot, ui_);
  host_->AddChild(blink);
  ConnectImageWindow(blink);
  connect(blink, &ImageWindow::Released, this,
          [this] { QTimer::singleShot(0, this, &MainWindow::EnableMenuItems); });
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  // The frames are sized for the window's screen, with the same fallbacks as OpenImageWindow.
  blink->PrepareFrames(screen ? screen->size() : QSize(1280, 1024));
  blink->DrawMarkings(false);
}

void MainWindow::DriveBlinking(bool run, int step) {
  for (BlinkWindow* blink : BlinkWindows()) {
    // Applies to every blink window. Stepping first stops the timer, then moves step frames; a
    // step of 0 only starts or stops.
    blink->Timer().SetEnabled(run);
    if (step) blink->StepFrame(step);
  }
}

void MainWindow::ShowImagePopup(ImageWindow* window, QPoint at) {
  // Activating the window first makes the shared actions' states (set by EnableMenuItems) describe
  // this window.
  host_->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(window->parentWidget()));
  EnableMenuItems();
  const bool ordinary = window->Ordinary();
  const TObjList* list = window->ObjectList();
  // The catalog entry is enabled when the object list holds more entries than KnownCount; the
  // comparison is done in int64_t.
  const bool catalog = ordinary && list && int64_t(list->Count()) > list->KnownCount;
  const bool stacked = catalog && window->Image() && window->Image()->CombinedCount >= 2;
  QMenu menu(this);
  // Items of the same caption are the main window's commands; the others are proxies of them.
  auto proxy = [&](const char* caption, Cmd cmd, bool enabled) {
    QString text = caption;
    // The proxy shows the command's shortcut after a tab but does not own the key, so the key
    // stays unambiguous.
    if (const char* keys = EntryOf(cmd).shortcut; *keys) text += QString("\t") + keys;
    QAction* item = menu.addAction(text);
    item->setEnabled(enabled);
    connect(item, &QAction::triggered, this, [this, cmd] { Run(cmd); });
  };
  menu.addAction(Action(Cmd::EditImageParams));
  menu.addAction(Action(Cmd::DisplayHeader));
  menu.addAction(Action(Cmd::BkRng));
  proxy("Image Catalog...", Cmd::ImageCatalog, catalog);
  proxy("&Re-Stack Images", Cmd::ReStack, stacked);
  menu.addSeparator();
  menu.addAction(Action(Cmd::ZoomIn));
  menu.addAction(Action(Cmd::ZoomOut));
  menu.addAction(Action(Cmd::FitWindowSize));
  menu.addSeparator();
  proxy("&Select Markings...", Cmd::SelectMarkings, true);
  menu.addAction(Action(Cmd::InvertDisplay));
  menu.addSeparator();
  proxy(magnifier_->isVisible() ? "Hide &Magifying Glass" : "Show &Magifying Glass", Cmd::Magnifier,
        true);
  menu.addAction(Action(Cmd::IncreaseMagnification));
  menu.addAction(Action(Cmd::DecreaseMagnification));
  menu.exec(at);
}

TextWindow* MainWindow::OpenTextWindow(const std::string& file_name, bool word_wrap,
                                       bool read_only) {
  auto* window = new TextWindow;
  // The window is added before the file is opened; when opening fails, the error is shown and the
  // empty window is still returned.
  host_->AddChild(window);
  connect(window, &TextWindow::PrintRequested, this, [this] { Run(Cmd::PrintText); });
  try {
    window->OpenFile(ui_, file_name, word_wrap, read_only);
  } catch (const std::exception& error) {
    ui_.ShowMessage(MessageKind::Error, "Error", error.what());
  }
  return window;
}

void MainWindow::LoadImage(int first_slot) {
  results_->hide();
  FileDialogRequest request;
  // Series slots accept several files; the dark and flat slots take one.
  request.multiple = first_slot < kSeriesSlotCount;
  request.folder = Settings.ImageDir;
  request.filter = kImageFilter;
  request.caption = "Open";
  std::vector<std::string> files = ChooseFiles(request);
  if (files.empty()) return;
  // The next Open dialog starts in the folder of the first chosen file.
  Settings.ImageDir = FolderOf(files.front());
  uint8_t part = 0;
  // The split question is asked once, using the file type of the alphabetically first path; part
  // stays 0 when no split is asked.
  if (Settings.SplitImages && DetectFileType(*std::min_element(files.begin(), files.end())) == kFileFits) {
    PartImageForm form(this);
    form.exec();
    part = uint8_t(form.Part);
  }
  LoadImageFiles(
      ui_, std::move(files), first_slot,
      [this](int slot) {
        OpenImageWindow(slot);
        TCCD* image = ImageSlots[size_t(slot)].get();
        // Only series images get the time check; dark and flat frames, a set SkipCheck or an empty
        // slot skip it.
        if (slot >= kSeriesSlotCount || Settings.SkipCheck || !image) return;
        ImageParamForm check(this);
        check.setWindowTitle(FromLatin1(FileNameOnly(image->FileName)));
        check.SetTime(image->ObsTime);
        // Cancel keeps the time read from the file.
        if (check.exec() == QDialog::Accepted) image->ObsTime = check.Time;
      },
      part);
}

void MainWindow::DropFiles(const std::vector<std::string>& files) {
  // Qualified so that the free function is called rather than this member. Images open image
  // windows, and other files open as editable, word-wrapped text.
  qm::DropFiles(
      ui_, files, [this](int slot) { OpenImageWindow(slot); },
      [this](const std::string& file) { OpenTextWindow(file, true, false); });
  EnableMenuItems();
}

std::vector<std::string> MainWindow::ChooseFiles(const FileDialogRequest& request) {
  // choose_files_ replaces the dialog when it is set.
  return choose_files_ ? choose_files_(request) : RunFileDialog(this, request);
}

std::vector<ImageWindow*> MainWindow::ImageWindows() const {
  return host_->Children<ImageWindow>();
}
std::vector<BlinkWindow*> MainWindow::BlinkWindows() const {
  return host_->Children<BlinkWindow>();
}
ImageWindow* MainWindow::ActiveImageWindow() const { return host_->Active<ImageWindow>(); }
TextWindow* MainWindow::ActiveTextWindow() const { return host_->Active<TextWindow>(); }

ProgramState MainWindow::State() const {
  ProgramState s;
  s.loaded = LoadedImageCount;
  s.dark = ImageSlots[kDarkSlot] != nullptr;
  s.flat = ImageSlots[kFlatSlot] != nullptr;
  for (int i = 0; i < LoadedImageCount; ++i) {
    const TCCD* image = ImageSlots[size_t(i)].get();
    if (!image) continue;
    s.any_stacked = s.any_stacked || image->CombinedCount > 1;
    s.solved = s.solved || image->HasWCS() || image->HasPlateSolution();
  }
  s.report_exists = Report && fs::exists(Report->GetFileName());
  s.log_exists = Log && fs::exists(Log->GetFileName());
  s.magnifier_visible = magnifier_->isVisible();
  for (const BlinkWindow* blink : BlinkWindows()) {
    s.blink_window = true;
    s.blinking = s.blinking || blink->FrameCount() > 0;
  }
  // A BlinkWindow is also an ImageWindow, so it must be checked first or it would count as an
  // image.
  if (host_->Active<BlinkWindow>()) {
    s.active = ActiveKind::BlinkWindow;
  } else if (const ImageWindow* image = ActiveImageWindow()) {
    s.active = image->Ordinary() ? ActiveKind::OrdinaryImage : ActiveKind::CalibrationImage;
    if (image->Image()) s.active_stacked = image->Image()->CombinedCount > 1;
    // Same test as in ShowImagePopup: more entries than KnownCount means the list has entries
    // besides the known objects.
    if (const TObjList* list = image->ObjectList())
      s.active_catalog = int64_t(list->Count()) > list->KnownCount;
  } else if (ActiveTextWindow()) {
    s.active = ActiveKind::TextWindow;
  }
  QWidget* focus = QApplication::focusWidget();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(focus)) {
    // Records whether the focus is an edit, whether it is read-only, has a selection, can undo,
    // and whether the clipboard holds text to paste.
    s.edit = {true, edit->isReadOnly(), edit->textCursor().hasSelection(),
              edit->document()->isUndoAvailable(), !QApplication::clipboard()->text().isEmpty()};
  } else if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    s.edit = {true, line->isReadOnly(), line->hasSelectedText(), line->isUndoAvailable(),
              !QApplication::clipboard()->text().isEmpty()};
  }
  return s;
}

void MainWindow::EnableMenuItems() {
  const ProgramState state = State();
  for (const CommandEntry& entry : CommandTable()) {
    QAction* action = Action(entry.cmd);
    // Entries without a menu keep their action's state; their tool buttons get their own rule
    // below.
    if (entry.menu != Menu::None) action->setEnabled(MenuItemEnabled(entry.cmd, state));
    if (QAction* button = ToolButton(entry.cmd))
      button->setEnabled(ToolButtonEnabled(entry.cmd, state));
  }
  UpdateMenuTexts();
}

void MainWindow::UpdateMenuTexts() {
  const ImageWindow* image = ActiveImageWindow();
  for (const CommandEntry& entry : CommandTable())
    if (ZoomFactor(entry.cmd)) Action(entry.cmd)->setChecked(image && ZoomChecked(entry.cmd, image->Zoom()));
  Action(Cmd::Magnifier)->setText(magnifier_->isVisible() ? "Hide &Magnifying Glass"
                                                           : "Show &Magnifying Glass");
  // isHidden, unlike isVisible, follows show and hide even while the main window itself is not
  // visible.
  Action(Cmd::ResultsWindow)->setChecked(!results_->isHidden());
  Action(Cmd::StatusBar)->setChecked(!statusBar()->isHidden());
}

void MainWindow::RedrawOverlays(bool redraw_image, bool include_blink) {
  for (ImageWindow* window : ImageWindows()) {
    const bool blink = qobject_cast<BlinkWindow*>(window);
    // Blink windows are skipped unless include_blink is set; dark and flat windows are always
    // skipped.
    if (blink ? !include_blink : !window->Ordinary()) continue;
    if (redraw_image)
      window->Redraw(true);
    window->DrawMarkings(false);
  }
}

void MainWindow::ReloadReports() {
  for (TextWindow* window : host_->Children<TextWindow>()) {
    const std::string& name = window->FileName();
    // Reductions and measurements append to the report and the log, so open views of those files
    // are reloaded.
    if ((Report && name == Report->GetFileName()) || (Log && name == Log->GetFileName()))
      window->Reload(ui_);
  }
}

void MainWindow::Run(Cmd cmd, bool from_button) {
  // Every command ends in EnableMenuItems, so the states follow whatever the command changed.
  switch (cmd) {
    case Cmd::LoadImages:
      // Continues at the first free series slot; does nothing once all series slots are full.
      if (LoadedImageCount < kSeriesSlotCount) LoadImage(LoadedImageCount);
      break;
    case Cmd::LoadDark:
      // The dark and flat commands act only while their slot is empty.
      if (!ImageSlots[kDarkSlot]) LoadImage(kDarkSlot);
      break;
    case Cmd::LoadFlat:
      if (!ImageSlots[kFlatSlot]) LoadImage(kFlatSlot);
      break;
    case Cmd::SaveAllFits: SaveAllFits(); break;
    case Cmd::SaveAsFits: SaveAsFits(); break;
    case Cmd::ExportJpeg: ExportPicture(true); break;
    case Cmd::ExportBitmap: ExportPicture(false); break;
    case Cmd::ViewReport:
      if (Report) OpenTextWindow(Report->GetFileName(), false, true);
      break;
    case Cmd::ViewLog:
      if (Log) OpenTextWindow(Log->GetFileName(), false, true);
      break;
    case Cmd::ResetFiles: ResetFiles(); break;
    case Cmd::LoadText: {
      FileDialogRequest request;
      request.folder = Settings.ImageDir;
      request.caption = "Open";
      request.filter = "All FIles  (*.*)|*.*";
      const std::vector<std::string> files = ChooseFiles(request);
      if (!files.empty()) OpenTextWindow(files.front(), true, false);
      break;
    }
    case Cmd::SaveText: SaveTextFile(); break;
    case Cmd::PrintText: PrintTextFile(); break;
    case Cmd::Exit: close(); break;
    case Cmd::Undo:
    case Cmd::Cut:
    case Cmd::Copy:
    case Cmd::Paste:
    case Cmd::Delete:
    case Cmd::SelectAll: EditCommand(cmd); break;
    case Cmd::DisplayHeader: ShowHeader(); break;
    case Cmd::ImageCatalog: ShowImageCatalog(); break;
    case Cmd::Zoom1x:
    case Cmd::ZoomIn2x:
    case Cmd::ZoomIn4x:
    case Cmd::ZoomOut2x:
    case Cmd::ZoomOut4x:
    case Cmd::ZoomOut8x:
    case Cmd::ZoomIn:
    case Cmd::ZoomOut: Zoom(cmd, from_button); break;
    case Cmd::FitWindowSize:
      for (ImageWindow* window : ImageWindows()) window->Redraw(false);
      break;
    case Cmd::InvertDisplay: InvertDisplay(); break;
    case Cmd::FlipHorizontal: Flip(true, false); break;
    case Cmd::FlipVertical: Flip(false, true); break;
    case Cmd::TileWindows: host_->tileSubWindows(); break;
    case Cmd::CascadeWindows: host_->cascadeSubWindows(); break;
    case Cmd::ArrangeWindows: host_->ArrangeIcons(); break;
    case Cmd::CloseAllImages: CloseAllImages(from_button); break;
    case Cmd::CloseAllWindows: CloseAllWindows(from_button); break;
    case Cmd::ResultsWindow: ToggleResults(); break;
    case Cmd::StandardToolbar:
    case Cmd::DisplayToolbar:
    case Cmd::BlinkToolbar:
    case Cmd::MagnifierToolbar: {
      const ToolBar bar = cmd == Cmd::StandardToolbar  ? ToolBar::Standard
                          : cmd == Cmd::DisplayToolbar ? ToolBar::Display
                          : cmd == Cmd::BlinkToolbar   ? ToolBar::Blink
                                                       : ToolBar::Magnifier;
      // A checkable QAction has already toggled when it triggers, so the new checked state is the
      // wanted visibility.
      Bar(bar)->setVisible(Action(cmd)->isChecked());
      break;
    }
    case Cmd::StatusBar: statusBar()->setVisible(Action(cmd)->isChecked()); break;
    case Cmd::SendReport: {
      try {
        ReportMail mail = PrepareReportMail(Settings, Report ? Report->GetFileName() : "");
        sky::MailServer server = MailServerFromSettings(Settings);
        // The form is parented to the main window, is not modal, and deletes itself on close. A
        // failure to prepare the mail shows the error, and no form opens.
        auto* form = new TMailForm(ui_, StatusPanelMirror(), this);
        form->SetSMTPServer(server.host, server.port, server.password, server.user);
        form->Fill(mail);
        form->show();
      } catch (const std::exception& e) {
        ui_.ShowMessage(MessageKind::Error, "Error", e.what());
      }
      break;
    }
    case Cmd::HelpContents: help_->router.Help(kHelpFinder, 0); break;
    case Cmd::WhatsThis: help_->whats_this.EnterContextMode(); break;
    case Cmd::WebPage:
      // The browser is opened only after the connection check to the home page's host succeeds.
      if (CheckInternetConnection(ui_, QUrl(kHomePage).host().toStdString()))
        QDesktopServices::openUrl(QUrl(kHomePage));
      break;
    case Cmd::DownloadOrbits:
    case Cmd::UpdateOrbits:
      RunOrbitDatabaseCommand(cmd == Cmd::UpdateOrbits, this, ui_, StatusPanelMirror());
      break;
    case Cmd::Settings: {
      TSettingsForm form(ui_, this);
      form.exec();
      // Overlays are redrawn only when the colours changed; the panels are refreshed after every
      // settings dialog.
      if (form.ColorsChanged()) RedrawOverlays(false, true);
      SetCFGPanel();
      break;
    }
    case Cmd::BlinkImages: BlinkImages(); break;
    case Cmd::StopBlinking: DriveBlinking(false, 0); break;
    case Cmd::StartBlinking: DriveBlinking(true, 0); break;
    case Cmd::StepForward: DriveBlinking(false, +1); break;
    case Cmd::StepBackward: DriveBlinking(false, -1); break;
    case Cmd::Magnifier: magnifier_->setVisible(!magnifier_->isVisible()); break;
    case Cmd::IncreaseMagnification: StepMagnification(true); break;
    case Cmd::DecreaseMagnification: StepMagnification(false); break;
    case Cmd::BkRng: {
      // Only for an ordinary image: not the dark frame, the flat field or a blink window.
      ImageWindow* window = ActiveImageWindow();
      if (window && window->Ordinary()) {
        RangeDialog range(*window, ImageWindows(), this);
        range.exec();
      } else if (from_button) {
        // Only the tool button beeps; the menu entry is disabled in this state anyway.
        Beep(BeepKind::Default);
      }
      break;
    }
    case Cmd::SelectMarkings: {
      MarkingsDialog markings(this);
      if (markings.exec() == QDialog::Accepted) RedrawOverlays(false, true);
      break;
    }
    case Cmd::About: {
      AboutBox about(this);
      about.exec();
      break;
    }
    case Cmd::Measure: RunReduction(false); break;
    case Cmd::MovingObjects: RunReduction(true); break;
    case Cmd::TrackStack: TrackAndStack(); break;
    case Cmd::ReStack: ReStack(); break;
    case Cmd::EditImageParams: EditImageParams(); break;
    case Cmd::KnownObjectOverlay: KnownObjectOverlay(); break;
    default:
      // The commands of the dialogs still to come do nothing yet.
      break;
  }
  EnableMenuItems();
}

ImageWindow* MainWindow::WindowOf(const TCCD* image) const {
  // Same search as the blink window's image_window callback.
  for (ImageWindow* window : ImageWindows())
    if (window->Ordinary() && window->Image() == image) return window;
  return nullptr;
}

void MainWindow::RunReduction(bool movers) {
  // Needs at least one loaded image. After a run, even a failed one, the states and the report
  // views are refreshed.
  if (LoadedImageCount < 1) return;
  try {
    ReduceLoadedSeries(ui_, *reduction_ui_, movers);
  } catch (const std::exception& error) {
    ui_.ShowMessage(MessageKind::Error, "Error", error.what());
  }
  EnableMenuItems();
  ReloadReports();
}

void MainWindow::TrackAndStack() {
  AddImageForm select([this] {
    FileDialogRequest request;
    request.multiple = true;
    request.folder = Settings.ImageDir;
    request.filter = kImageFilter;
    request.caption = "Open";
    return ChooseFiles(request);
  }, this);
  // Track and stack needs at least two files; Cancel or fewer files does nothing.
  if (select.exec() != QDialog::Accepted || select.Paths().size() < 2) return;
  LoadImageOptions options = LoadImageOptions::FromSettings();
  // Every stacked image is calibrated with the loaded dark and flat frames, when there are any.
  options.dark = ImageSlots[kDarkSlot].get();
  options.flat = ImageSlots[kFlatSlot].get();
  if (Settings.SplitImages && DetectFileType(select.Paths().front()) == kFileFits) {
    PartImageForm part(this);
    part.exec();
    options.part = uint8_t(part.Part);
  }
  std::vector<std::unique_ptr<TCCD>> owned;
  // The images are owned locally: a load error, an image that did not load, or Cancel in the time
  // check abandons all of them.
  for (const std::string& file : select.Paths()) {
    auto image = std::make_unique<TCCD>();
    try {
      image->LoadImage(ui_, file, options);
    } catch (const std::exception& error) {
      ui_.ShowMessage(MessageKind::Error, "Error", error.what());
      return;
    }
    if (!image->Loaded) return;
    if (!Settings.SkipCheck) {
      ImageParamForm check(this);
      check.setWindowTitle(FromLatin1(fs::path(file).filename().string()));
      check.SetTime(image->ObsTime);
      if (check.exec() != QDialog::Accepted) return;
      image->ObsTime = check.Time;
    }
    owned.push_back(std::move(image));
  }
  std::vector<TCCD*> images;
  for (const auto& image : owned) images.push_back(image.get());
  TStackRecord record;
  const StackTimes times = AlignImagesForStack(images, record);
  TrackForm motion(this);
  // Defaults come from the middle image, for example index 2 of 5, or index 2 of 4.
  motion.SetDefaults(*images[images.size() / 2]);
  motion.SetTime(times.mean_time);
  if (motion.exec() != QDialog::Accepted) return;
  std::vector<std::unique_ptr<TObjList>> lists(images.size());
  try {
    qm::TrackAndStack(ui_, *reduction_ui_, images, lists, record, times, motion.RA, motion.Dec, motion.StackMode,
                  motion.PA, motion.Motion);
  } catch (const std::exception& error) {
    ui_.ShowMessage(MessageKind::Error, "Error", error.what());
    return;
  }
  // With no free series slot, the stacked result is freed with the other local images. Otherwise
  // only the first image and its list enter the next free slot.
  if (LoadedImageCount >= kSeriesSlotCount) return;
  const int slot = LoadedImageCount;
  ImageSlots[size_t(slot)] = std::move(owned[0]);
  ObjListSlots[size_t(slot)] = std::move(lists[0]);
  OpenImageWindow(slot);
  EnableMenuItems();
}

void MainWindow::ReStack() {
  ImageWindow* active = ActiveImageWindow();
  // Only an active ordinary window whose image combines at least two frames can be re-stacked.
  if (!active || !active->Ordinary() || !active->Image() || active->Image()->CombinedCount < 2) return;
  TrackForm motion(this);
  motion.SetMotionOnlyMode();
  motion.SetTime(active->Image()->ObsTime);
  if (motion.exec() != QDialog::Accepted) return;
  std::vector<ImageWindow*> targets{active};
  // The check box extends the re-stack to every ordinary window whose image is stacked.
  if (motion.CheckBoxAll()->isChecked()) {
    targets.clear();
    for (ImageWindow* window : ImageWindows())
      if (window->Ordinary() && window->Image() && window->Image()->CombinedCount > 1) targets.push_back(window);
  }
  for (ImageWindow* window : targets) {
    try {
      // An error in one window is reported, and the remaining windows are still re-stacked; the
      // markings are redrawn either way.
      ReStackImages(ui_, *reduction_ui_, *window->Image(), motion.StackMode, motion.PA, motion.Motion);
    } catch (const std::exception& error) {
      ui_.ShowMessage(MessageKind::Error, "Error", error.what());
    }
    window->DrawMarkings(true);
  }
}

void MainWindow::EditImageParams() {
  ImageWindow* window = ActiveImageWindow();
  if (!window || !window->Ordinary() || !window->Image()) return;
  ImageParamForm form(this);
  form.setWindowTitle(FromLatin1(fs::path(window->Image()->FileName).filename().string()));
  form.SetTime(window->Image()->ObsTime);
  if (form.exec() == QDialog::Accepted) window->Image()->ObsTime = form.Time;
}

void MainWindow::SummaryItemClick() {
  SelectSummaryForm form(this);
  form.exec();
}

void MainWindow::KnownObjectOverlay() {
  int solved = 0;
  // Counts the solved series images to set the number of progress stages.
  for (int i = 0; i < LoadedImageCount; ++i)
    if (const TCCD* image = ImageSlots[size_t(i)].get(); image && (image->HasWCS() || image->HasPlateSolution())) ++solved;
  if (solved == 0) return;
  // Turns on the known-object markings, so the drawn objects stay visible after the redraw.
  Settings.MarkShown[size_t(ObjKind::Known)] = true;
  TProgressWin progress(ui_);
  progress.SetCaption("Selecting Objects");
  progress.SetStages(solved);
  for (ImageWindow* window : ImageWindows()) {
    const TCCD* image = window->Image();
    if (!window->Ordinary() || !image || !(image->HasWCS() || image->HasPlateSolution())) continue;
    window->DrawObjects();
    progress.NextStage();
  }
  RedrawOverlays(false, true);
}

void MainWindow::MeasureClick(ImageWindow* window, QPoint pixel, Qt::KeyboardModifiers modifiers) {
  TCCD* image = window->Image();
  TObjList* list = window->ObjectList();
  if (!window->Ordinary() || !image || !list) return;
  // The flags go to MeasureKeys in the order Alt, Ctrl, Shift.
  const MeasureKeys keys{bool(modifiers & Qt::AltModifier), bool(modifiers & Qt::ControlModifier),
                         bool(modifiers & Qt::ShiftModifier)};
  ManualMeasurement measured;
  const MeasureOutcome outcome = MeasureAt(*image, *list, pixel.x(), pixel.y(), keys, measured);
  // A click that does not apply is ignored silently; a refused measurement beeps.
  if (outcome == MeasureOutcome::NotApplicable) return;
  if (outcome == MeasureOutcome::Refused) {
    Beep(BeepKind::Default);
    return;
  }
  TMoverInfo single{"?", measured.obj->Designation, 0, 0, measured.obj, ' '};
  const VerifyAnswer answer =
      reduction_ui_->Verify(single, {{image, measured.obj, list->C[0], list->C[3]}}, 1, 1, kManualVerifyCaption);
  // Any verdict other than Accept discards the measurement; the reports are reloaded either way.
  if (answer.verdict == Verdict::Accept) {
    try {
      AcceptMeasurement(*image, *list, measured, answer.designation, answer.note);
    } catch (const std::exception& error) {
      ui_.ShowMessage(MessageKind::Error, "Error", error.what());
    }
    RedrawOverlays(false, true);
  }
  ReloadReports();
  EnableMenuItems();
}

void MainWindow::SaveAllFits() {
  struct Target {
    ImageWindow* window;
    std::string path;
  };
  std::vector<Target> targets;
  std::vector<std::string> existing;
  for (ImageWindow* window : ImageWindows()) {
    if (!window->Ordinary() || !window->Image()) continue;
    const TCCD& image = *window->Image();
    const std::string path =
        FolderOf(image.FileName) + image.GetImageName(image.FileType == kFileFits ? "" : ".fits");
    targets.push_back({window, path});
    if (fs::exists(path)) existing.push_back(FileNameOnly(path));
  }
  // Saving replaces the sources by calibrated, flipped 16-bit data: ask once first.
  bool replace = true;
  if (!existing.empty()) {
    std::string names;
    // Builds the name list as "'a.fits', 'b.fits'".
    for (const std::string& name : existing) names += (names.empty() ? "'" : ", '") + name + "'";
    const std::string text = existing.size() == 1
                                 ? names + " already exists.\nReplace existing File?"
                                 : names + " already exist.\nReplace existing Files?";
    replace = ui_.Ask("Confirm", text, Buttons::YesNo) == ModalResult::Yes;
  }
  for (const Target& target : targets) {
    // No skips only the targets that already exist; new files are still written.
    if (!replace && fs::exists(target.path)) continue;
    try {
      target.window->Image()->SaveFITS(ui_, target.path, Settings.FlipHoriz, Settings.FlipVert);
    } catch (const std::exception& error) {
      ui_.ShowMessage(MessageKind::Error, "Error", error.what());
    }
    // The caption is updated even after a failed save.
    target.window->UpdateCaption();
  }
}

void MainWindow::SaveAsFits() {
  ImageWindow* window = ActiveImageWindow();
  if (!window || !window->Ordinary()) return;
  FileDialogRequest request;
  request.save = true;
  request.caption = "Save As";
  request.folder = Settings.ImageDir;
  // The suggested name is the image's name with ".fits".
  request.file_name = window->Image()->GetImageName(".fits");
  request.filter = kFitsFilter;
  request.default_extension = "fits";
  const std::vector<std::string> files = ChooseFiles(request);
  if (files.empty()) return;
  try {
    window->Image()->SaveFITS(ui_, files.front(), Settings.FlipHoriz, Settings.FlipVert);
  } catch (const std::exception& error) {
    ui_.ShowMessage(MessageKind::Error, "Error", error.what());
  }
  window->UpdateCaption();
}

void MainWindow::ExportPicture(bool jpeg) {
  ImageWindow* window = ActiveImageWindow();
  if (!window || !window->Ordinary()) return;
  FileDialogRequest request;
  request.save = true;
  request.caption = "Save As";
  request.folder = Settings.ExportDir;
  request.file_name = window->Image()->GetImageName(jpeg ? ".jpg" : ".bmp");
  request.default_extension = jpeg ? "jpg" : "bmp";
  request.filter = jpeg ? "JPEG Files (*.jpg)|*.jpg" : "Bitmap Files (*.bmp)|*.bmp";
  const std::vector<std::string> files = ChooseFiles(request);
  if (files.empty()) return;
  // The next export dialog starts in the chosen folder.
  Settings.ExportDir = FolderOf(files.front());
  const ImageView* view = window->View();
  const QSize size = view->ZoomedSize();
  // The view draws the zoomed picture in row bands, so the whole picture never has to be held at
  // once; JPEG is written at quality 90.
  const BandPainter paint = [view](QImage& band, int first, int rows) {
    view->Render(band, first, rows);
  };
  BusyCursor busy(ui_);
  try {
    if (jpeg)
      WriteJpeg(files.front(), size.width(), size.height(), 90, paint);
    else
      WriteBitmap(files.front(), size.width(), size.height(), paint);
  } catch (const std::exception& error) {
    ui_.ShowMessage(MessageKind::Error, "Error", error.what());
  }
}

void MainWindow::ResetFiles() {
  // Does nothing before Startup has created the report and the log, or when neither file exists.
  if (!Report || !Log) return;
  const std::string report_file = Report->GetFileName(), log_file = Log->GetFileName();
  const bool report_exists = fs::exists(report_file), log_exists = fs::exists(log_file);
  if (!report_exists && !log_exists) return;
  const std::string names =
      report_exists && log_exists
          ? "'" + FileNameOnly(report_file) + "' and '" + FileNameOnly(log_file) + "'"
          : "'" + FileNameOnly(report_exists ? report_file : log_file) + "'";
  if (ui_.Ask("Confirm", "Do you really want to reset " + names + " ?", Buttons::YesNo) !=
      ModalResult::Yes)
    return;
  std::error_code ignored;
  // The log is closed before its file is removed.
  Log->Close();
  fs::remove(log_file, ignored);
  fs::remove(report_file, ignored);
  // The report is also emptied in memory, so the next write does not bring back the old entries.
  Report->Clear();
}

void MainWindow::SaveTextFile() {
  TextWindow* window = ActiveTextWindow();
  if (!window) return;
  FileDialogRequest request;
  request.save = true;
  request.caption = "Save As";
  request.folder = Settings.ImageDir;
  request.file_name = window->FileName();
  // RunFileDialog strips the dot, so the suggested suffix is "rtf".
  request.default_extension = ".rtf";
  request.filter = "Text Files (*.txt)|*.txt|Rich Text Files (*.rtf)|*.rtf|All FIles  (*.*)|*.*";
  const std::vector<std::string> files = ChooseFiles(request);
  if (files.empty()) return;
  try {
    window->Save(files.front());
  } catch (const std::exception& error) {
    ui_.ShowMessage(MessageKind::Error, "Error", error.what());
    return;
  }
  // After a successful save as, the text becomes editable.
  window->Editor()->setReadOnly(false);
  window->SetCaption(false);
}

void MainWindow::PrintTextFile() {
  TextWindow* window = ActiveTextWindow();
  if (!window) return;
  QPrinter printer;
  // printer_setup_, when set, replaces the print dialog and decides whether to print.
  const bool accepted = printer_setup_ ? printer_setup_(printer)
                                       : QPrintDialog(&printer, this).exec() == QDialog::Accepted;
  if (accepted) window->Print(printer);
}

void MainWindow::EditCommand(Cmd cmd) {
  QWidget* focus = QApplication::focusWidget();
  // With no edit control in focus, the command beeps.
  if (auto* edit = qobject_cast<QPlainTextEdit*>(focus))
    EditWith(edit, cmd);
  else if (auto* line = qobject_cast<QLineEdit*>(focus))
    EditWith(line, cmd);
  else
    Beep(BeepKind::Default);
}

void MainWindow::ShowHeader() {
  ImageWindow* image = ActiveImageWindow();
  if (!image || !image->Ordinary()) return;
  BusyCursor busy(ui_);
  auto* window = new TextWindow;
  host_->AddChild(window);
  window->ShowLines(image->Image()->FileName, image->Image()->GetHeaderLines(), true);
}

void MainWindow::ShowImageCatalog() {
  ImageWindow* image = ActiveImageWindow();
  if (!image || !image->Ordinary() || !image->ObjectList()) return;
  BusyCursor busy(ui_);
  // ShowImageCatalog sorts the shared object list by RA and Dec in place, so any later reader sees
  // that order.
  const TCCD& ccd = *image->Image();
  TObjList& list = *image->ObjectList();
  const PixelScale scale = PlatePixelScale(PlateModels{ccd.PlateX, ccd.PlateY}, ccd.PixelWidth,
                                           ccd.PixelHeight);
  list.SetSortMode(SortMode::ByRaDec);
  const std::string band(1, Settings.Color);
  std::vector<std::string> lines = {
      " Type    RA           dRA        Dec.        dDec     " + band + "      d" + band +
          "         x        y      Flux  FWHM   Peak    Fit  Designation",
      "       h  m   s        \"       \xB0  '   \"       \"      mag     mag                  "
      "       ADU    \"     SNR    RMS",
      " " + std::string(125, '-')};
  for (size_t i = 0; i < list.Count(); ++i)
    if (list[i].Kind != ObjKind::Known)
      lines.push_back(list[i].GetCatalogLine(true, true, true, scale.x, scale.y));
  auto* window = new TextWindow;
  host_->AddChild(window);
  // The text is named after the image with ".cat", for example "/data/m1.fits" gives
  // "/data/m1.cat".
  window->ShowLines(fs::path(ccd.FileName).replace_extension(".cat").string(), lines, false);
}

void MainWindow::Zoom(Cmd cmd, bool from_button) {
  ImageWindow* window = ActiveImageWindow();
  if (!window) {
    // Without an active image window, only a tool button beeps; the menu entry is disabled then.
    if (from_button) Beep(BeepKind::Default);
    return;
  }
  std::optional<float> zoom = ZoomFactor(cmd);
  // Zoom in and zoom out step from the current zoom; the other commands carry a fixed factor.
  if (cmd == Cmd::ZoomIn) zoom = ZoomInStep(window->Zoom());
  if (cmd == Cmd::ZoomOut) zoom = ZoomOutStep(window->Zoom());
  // A step past either end beeps and leaves the zoom unchanged.
  if (!zoom) {
    Beep(BeepKind::Default);
    return;
  }
  window->SetZoomLevel(*zoom);
}

void MainWindow::InvertDisplay() {
  Settings.InvertDisplay = !Settings.InvertDisplay;
  for (ImageWindow* window : ImageWindows())
    if (window->Ordinary()) window->Invert(Settings.InvertDisplay);
  for (BlinkWindow* blink : BlinkWindows()) blink->DrawMarkings(true);
}

void MainWindow::Flip(bool horizontal, bool vertical) {
  // The images and their lists first: the blink windows then mark the flipped lists.
  for (ImageWindow* window : ImageWindows())
    if (window->Ordinary()) window->Flip(horizontal, vertical);
  for (BlinkWindow* blink : BlinkWindows()) blink->Flip(horizontal, vertical);
}

void MainWindow::CloseAllImages(bool ask) {
  // The question is asked only for the tool button, and only with AskOnClose set.
  if (ask && Settings.AskOnClose &&
      ui_.Ask("Confirmation", "Do you want to close all Images?", Buttons::YesNo) !=
          ModalResult::Yes)
    return;
  // Blink windows first: an image window refuses to close while it is a frame.
  for (BlinkWindow* blink : BlinkWindows()) blink->parentWidget()->close();
  // Closing the MDI sub-window removes the frame along with the image window.
  for (ImageWindow* window : ImageWindows())
    if (window->Ordinary()) window->parentWidget()->close();
}

void MainWindow::CloseAllWindows(bool ask) {
  if (ask && Settings.AskOnClose &&
      ui_.Ask("Confirmation", "Do you want to close all Windows?", Buttons::YesNo) !=
          ModalResult::Yes)
    return;
  for (BlinkWindow* blink : BlinkWindows()) blink->parentWidget()->close();
  // Closes every sub-window, text windows included, after the blink windows, for the same reason
  // as in CloseAllImages.
  for (QMdiSubWindow* sub : host_->subWindowList()) sub->close();
  results_->hide();
}

void MainWindow::ToggleResults() {
  // The action has already toggled, so its checked state is the wanted visibility.
  if (Action(Cmd::ResultsWindow)->isChecked()) {
    results_->PlaceBottomRight();
    results_->show();
    results_->raise();
  } else {
    results_->hide();
  }
}

void MainWindow::StepMagnification(bool up) {
  // At 1x going down, or at 10x going up, the command beeps instead.
  if (const std::optional<int> m = MagnificationStep(magnifier_->Magnification(), up))
    magnifier_->SetMagnification(*m);
  else
    Beep(BeepKind::Default);
}

void MainWindow::BlinkEditChange(const QString& text) {
  // An empty text is ignored, so the field can be cleared while typing.
  if (text.isEmpty()) return;
  bool ok = false;
  const int frequency = text.toInt(&ok);
  if (!ok || frequency < 1 || frequency > 10) {
    Beep(BeepKind::Warning);
    // A value outside 1..10, or a value that is not a number, beeps and returns the edit to its
    // last accepted text.
    blink_edit_->Undo();
    return;
  }
  blink_edit_->Accept(frequency);
  Settings.BlinkFreq = uint8_t(frequency);
  // Every open blink window takes the new interval at once.
  for (BlinkWindow* blink : BlinkWindows()) blink->Timer().SetInterval(BlinkInterval(frequency));
}

}  // namespace qm

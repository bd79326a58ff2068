#pragma once
// The main window: the MDI frame with its menus, tool bars and status bar, the deferred
// start-up, loading images (menu, drop, command line), the commands and their enabling, and
// the orderly shutdown.
#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quillmere/ui/command_table.h"

class QLabel;
class QPrinter;
class QToolBar;

namespace qm {

struct DesktopHelp;
class BlinkWindow;
class ImageWindow;
class TCCD;
class Magnifier;
class MdiHost;
class QtReductionDialogs;
class QtUserInterface;
class ResultsWindow;
class TextWindow;
class UpDownEdit;

// What a file dialog asks; the answer is the chosen paths (empty when cancelled).
struct FileDialogRequest {
  bool save = false;
  bool multiple = false;
  std::string caption, folder, file_name, filter, default_extension;
};
using FileChooser = std::function<std::vector<std::string>(const FileDialogRequest&)>;
// Sets up a printer for the print command; false when cancelled.
using PrinterSetup = std::function<bool(QPrinter&)>;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // `start_files` are handled after start-up as a drop.
  MainWindow(QtUserInterface& ui, std::vector<std::string> start_files);
  ~MainWindow() override;

  // The command's menu action (it owns the shortcut) and its tool button's proxy, if any.
  QAction* Action(Cmd cmd) const { return actions_[size_t(cmd)]; }
  QAction* ToolButton(Cmd cmd) const { return buttons_[size_t(cmd)]; }
  QToolBar* Bar(ToolBar bar) const { return bars_[size_t(bar)]; }
  // Runs a command; from a tool button a command without its kind of window beeps.
  void Run(Cmd cmd, bool from_button = false);

  ProgramState State() const;
  void EnableMenuItems();
  // Redraws every ordinary image window's image (`redraw_image`) or only its markings.
  void RedrawOverlays(bool redraw_image, bool include_blink);
  // Reads the report and log text windows again.
  void ReloadReports();
  void SetCFGPanel();
  // Shows the summary-selection form modally; no menu item calls it.
  void SummaryItemClick();
  // The deferred start-up of the first paint; runs once.
  void Startup();

  void LoadImage(int first_slot);
  void DropFiles(const std::vector<std::string>& files);
  TextWindow* OpenTextWindow(const std::string& file_name, bool word_wrap, bool read_only);

  MdiHost* Host() const { return host_; }
  Magnifier* MagnifyingGlass() const { return magnifier_; }
  ResultsWindow* Results() const { return results_; }
  QtReductionDialogs& ReductionUi() const { return *reduction_ui_; }
  QLabel* StatusPanel(int index) const { return panels_[size_t(index)]; }
  UpDownEdit* BlinkEdit() const { return blink_edit_; }
  // Ordinary, calibration and blink windows.
  std::vector<ImageWindow*> ImageWindows() const;
  std::vector<BlinkWindow*> BlinkWindows() const;
  ImageWindow* ActiveImageWindow() const;
  TextWindow* ActiveTextWindow() const;

  void SetFileChooser(FileChooser chooser) { choose_files_ = std::move(chooser); }
  void SetPrinterSetup(PrinterSetup setup) { printer_setup_ = std::move(setup); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Shows a transfer's status text in the first status panel; an empty text clears it.
  std::function<void(const QString&)> StatusPanelMirror();
  void BuildMenus();
  void BuildToolBars();
  void BuildStatusBar();
  void PlaceFromSettings();
  ImageWindow* OpenImageWindow(int slot);
  // The read-out, magnifier and pop-up menu of an image or blink window.
  void ConnectImageWindow(ImageWindow* window);
  // The image window's own menu, at `at` (screen).
  void ShowImagePopup(ImageWindow* window, QPoint at);
  std::vector<std::string> ChooseFiles(const FileDialogRequest& request);
  void UpdateMenuTexts();

  // Commands.
  void SaveAllFits();
  void SaveAsFits();
  void ExportPicture(bool jpeg);
  void ResetFiles();
  void SaveTextFile();
  void PrintTextFile();
  void EditCommand(Cmd cmd);
  void ShowHeader();
  void ShowImageCatalog();
  void Zoom(Cmd cmd, bool from_button);
  void InvertDisplay();
  void Flip(bool horizontal, bool vertical);
  void CloseAllImages(bool ask);
  void CloseAllWindows(bool ask);
  void ToggleResults();
  void BlinkImages();
  // Every blink window: the timer on or off, and `step` frames on (0 for none).
  void DriveBlinking(bool run, int step);
  void BlinkEditChange(const QString& text);
  // "&Data Reduction..." and "&Moving Object Detection...".
  void RunReduction(bool movers);
  void TrackAndStack();
  void ReStack();
  void EditImageParams();
  void KnownObjectOverlay();
  // The manual measurement of a release at image pixel `pixel` of `window`.
  void MeasureClick(ImageWindow* window, QPoint pixel, Qt::KeyboardModifiers modifiers);
  ImageWindow* WindowOf(const TCCD* image) const;
  void StepMagnification(bool up);

  QtUserInterface& ui_;
  std::vector<std::string> start_files_;
  MdiHost* host_;
  ResultsWindow* results_;
  Magnifier* magnifier_;
  std::unique_ptr<QtReductionDialogs> reduction_ui_;
  std::unique_ptr<DesktopHelp> help_;
  std::array<QAction*, kCommandCount> actions_{};
  std::array<QAction*, kCommandCount> buttons_{};
  std::array<QToolBar*, 4> bars_{};
  std::array<QLabel*, 4> panels_{};
  UpDownEdit* blink_edit_ = nullptr;
  FileChooser choose_files_;
  PrinterSetup printer_setup_;
  bool started_ = false;
};

}  // namespace qm

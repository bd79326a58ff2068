/*
 * Holds the menu command table, the tool button table and the rules that decide from a
 * ProgramState whether each command is enabled. EntryOf indexes kCommands by the Cmd value, so
 * rows must stay in enum order; the static_assert checks only their count. MenuItemEnabled tries
 * the menu-open rules, then the change rules, then the row's start value, stopping at the first
 * that decides. ToolButtonEnabled has its own rule for display buttons and otherwise skips the
 * menu-open rules. The zoom helpers map zoom commands to factors and step a zoom by doubling or
 * halving within limits.
 */
#include "quillmere/ui/command_table.h"

#include <cmath>

namespace qm {
namespace {

// Each submenu caption is one shared constant, used in the submenu column of every row that
// belongs under it.
constexpr const char* kExport = "Export Image to...";
constexpr const char* kZoomIn = "&Zoom in";
constexpr const char* kZoomOut = "Zoom &out";

// clang-format off
constexpr CommandEntry kCommands[] = {
  // cmd                       menu             submenu  caption                        shortcut          sep    check  enabled
  {Cmd::LoadImages,            Menu::File,      nullptr, "&Load Images...",             "Ctrl+L",         false, false, true},
  {Cmd::SaveAllFits,           Menu::File,      nullptr, "Save &all FITS",              "",               true,  false, true},
  {Cmd::SaveAsFits,            Menu::File,      nullptr, "&Save as FITS...",            "",               false, false, true},
  {Cmd::ExportJpeg,            Menu::File,      kExport, "JPEG...",                     "",               false, false, true},
  {Cmd::ExportBitmap,          Menu::File,      kExport, "Bitmap...",                   "",               false, false, true},
  {Cmd::LoadDark,              Menu::File,      nullptr, "Load &Dark Frame...",         "",               true,  false, true},
  {Cmd::LoadFlat,              Menu::File,      nullptr, "Load &Flat Field...",         "",               false, false, true},
  {Cmd::ViewReport,            Menu::File,      nullptr, "View &MPC Report File",       "",               true,  false, true},
  {Cmd::ViewLog,               Menu::File,      nullptr, "View Lo&g File",              "",               false, false, true},
  {Cmd::ResetFiles,            Menu::File,      nullptr, "&Reset Files",                "",               false, false, true},
  {Cmd::LoadText,              Menu::File,      nullptr, "L&oad Text File...",          "",               true,  false, true},
  {Cmd::SaveText,              Menu::File,      nullptr, "Save &Text File...",          "",               false, false, true},
  {Cmd::PrintText,             Menu::File,      nullptr, "&Print Text File...",         "",               false, false, true},
  {Cmd::Settings,              Menu::File,      nullptr, "Se&ttings...",                "",               true,  false, true},
  {Cmd::Exit,                  Menu::File,      nullptr, "E&xit",                       "Alt+F4",         true,  false, true},
  {Cmd::Undo,                  Menu::Edit,      nullptr, "&Undo",                       "Ctrl+Z",         false, false, true},
  {Cmd::Cut,                   Menu::Edit,      nullptr, "Cu&t",                        "Ctrl+X",         true,  false, true},
  {Cmd::Copy,                  Menu::Edit,      nullptr, "&Copy",                       "Ctrl+C",         false, false, true},
  {Cmd::Paste,                 Menu::Edit,      nullptr, "&Paste",                      "Ctrl+V",         false, false, true},
  {Cmd::Delete,                Menu::Edit,      nullptr, "&Delete",                     "Ctrl+Del",       false, false, true},
  {Cmd::SelectAll,             Menu::Edit,      nullptr, "Se&lect All",                 "",               true,  false, true},
  {Cmd::Measure,               Menu::Astrometry,nullptr, "&Data Reduction...",          "Ctrl+A",         false, false, false},
  {Cmd::MovingObjects,         Menu::Astrometry,nullptr, "&Moving Object Detection...", "Ctrl+M",         false, false, false},
  {Cmd::TrackStack,            Menu::Astrometry,nullptr, "Track && &Stack...",          "Ctrl+S",         false, false, true},
  {Cmd::EditImageParams,       Menu::Images,    nullptr, "&Edit Image Parameters...",   "",               false, false, true},
  {Cmd::DisplayHeader,         Menu::Images,    nullptr, "&Display Header...",          "",               false, false, true},
  {Cmd::BkRng,                 Menu::Images,    nullptr, "Background and &Range...",    "",               false, false, true},
  {Cmd::ImageCatalog,          Menu::Images,    nullptr, "Image &Catalog...",           "",               false, false, true},
  {Cmd::Zoom1x,                Menu::Images,    kZoomIn, "&1x",                         "",               true,  true,  true},
  {Cmd::ZoomIn2x,              Menu::Images,    kZoomIn, "&2x",                         "",               false, true,  true},
  {Cmd::ZoomIn4x,              Menu::Images,    kZoomIn, "&4x",                         "",               false, true,  true},
  {Cmd::ZoomOut2x,             Menu::Images,    kZoomOut,"&2x",                         "",               false, true,  true},
  {Cmd::ZoomOut4x,             Menu::Images,    kZoomOut,"&4x",                         "",               false, true,  true},
  {Cmd::ZoomOut8x,             Menu::Images,    kZoomOut,"&8x",                         "",               false, true,  true},
  {Cmd::FitWindowSize,         Menu::Images,    nullptr, "&Fit Window Size",            "",               false, false, true},
  {Cmd::SelectMarkings,        Menu::Images,    nullptr, "Select &Markings...",         "",               true,  false, true},
  {Cmd::InvertDisplay,         Menu::Images,    nullptr, "&Invert Display",             "",               false, false, true},
  {Cmd::FlipHorizontal,        Menu::Images,    nullptr, "Flip &horizontal",            "",               false, false, true},
  {Cmd::FlipVertical,          Menu::Images,    nullptr, "Flip &vertical",              "",               false, false, true},
  {Cmd::ReStack,               Menu::Images,    nullptr, " Re-&Stack Images",           "Ctrl+R",         true,  false, true},
  {Cmd::BlinkImages,           Menu::Tools,     nullptr, "&Blink Images",               "Ctrl+B",         false, false, false},
  {Cmd::StopBlinking,          Menu::Tools,     nullptr, "S&top Blinking",              "Ctrl+F9",        false, false, false},
  {Cmd::StepBackward,          Menu::Tools,     nullptr, "Step &Backward",              "Shift+Ctrl+F10", false, false, false},
  {Cmd::StepForward,           Menu::Tools,     nullptr, "Step &Foreward",              "Ctrl+F10",       false, false, false},
  {Cmd::StartBlinking,         Menu::Tools,     nullptr, "&Start Blinking",             "Ctrl+F11",       false, false, false},
  {Cmd::KnownObjectOverlay,    Menu::Tools,     nullptr, "Known Object Overlay",        "",               true,  false, true},
  {Cmd::Magnifier,             Menu::Tools,     nullptr, "&Magnifying Glass",           "Ctrl+F12",       true,  false, true},
  {Cmd::IncreaseMagnification, Menu::Tools,     nullptr, "&Increase Magnification",     "Ctrl+I",         false, false, false},
  {Cmd::DecreaseMagnification, Menu::Tools,     nullptr, "&Decrease Magnification",     "Ctrl+D",         false, false, false},
  {Cmd::SendReport,            Menu::Internet,  nullptr, "Send &MPC Report...",         "",               false, false, true},
  {Cmd::DownloadOrbits,        Menu::Internet,  nullptr, "&Download MPCOrb",            "",               true,  false, true},
  {Cmd::UpdateOrbits,          Menu::Internet,  nullptr, "&Update MPCOrb",              "",               false, false, true},
  {Cmd::WebPage,               Menu::Internet,  nullptr, "&Quillmere Web Page",         "",               true,  false, true},
  {Cmd::TileWindows,           Menu::Windows,   nullptr, "&Tile Windows",               "",               false, false, true},
  {Cmd::CascadeWindows,        Menu::Windows,   nullptr, "&Cascade Windows",            "",               false, false, true},
  {Cmd::ArrangeWindows,        Menu::Windows,   nullptr, "&Arrange all Windows",        "",               false, false, true},
  {Cmd::CloseAllImages,        Menu::Windows,   nullptr, "Close all &Images",           "",               true,  false, true},
  {Cmd::CloseAllWindows,       Menu::Windows,   nullptr, "Close &all Windows",          "",               false, false, true},
  {Cmd::ResultsWindow,         Menu::Windows,   nullptr, "&Results Window",             "",               true,  true,  true},
  {Cmd::StandardToolbar,       Menu::Windows,   nullptr, "&Standard Toolbar",           "",               true,  true,  true},
  {Cmd::DisplayToolbar,        Menu::Windows,   nullptr, "&Display Toolbar",            "",               false, true,  true},
  {Cmd::BlinkToolbar,          Menu::Windows,   nullptr, "&Blink Toolbar",              "",               false, true,  true},
  {Cmd::MagnifierToolbar,      Menu::Windows,   nullptr, "&Magnifyer Toolbar",          "",               false, true,  true},
  {Cmd::StatusBar,             Menu::Windows,   nullptr, "Status &Bar",                 "",               false, true,  true},
  {Cmd::HelpContents,          Menu::Help,      nullptr, "&Help Contents",              "",               false, false, true},
  {Cmd::WhatsThis,             Menu::Help,      nullptr, "What's this?",                "Shift+F1",       false, false, true},
  {Cmd::About,                 Menu::Help,      nullptr, "&About...",                   "Ctrl+F1",        true,  false, true},
  {Cmd::ZoomIn,                Menu::None,      nullptr, "Zoom &In",                    "",               false, false, true},
  {Cmd::ZoomOut,               Menu::None,      nullptr, "Zoom &Out",                   "",               false, false, true},
};

// One button per row, in toolbar order, with its command, object name, text, toolbar and hint.
// TrackStack's hint names Ctrl+T, the extra shortcut from ExtraShortcut, not its menu shortcut
// Ctrl+S.
constexpr ToolButtonSpec kToolButtons[] = {
  {Cmd::LoadImages,            "ToolBtnLoadImage",         "Load", ToolBar::Standard,  "Load Images (Ctrl+L)"},
  {Cmd::LoadDark,              "ToolBtnLoadDark",          "Dark", ToolBar::Standard,  "Load Dark Frame"},
  {Cmd::LoadFlat,              "ToolBtnLoadFlat",          "Flat", ToolBar::Standard,  "Load Flat Field"},
  {Cmd::Settings,              "ToolBtnSettings",          "Settings", ToolBar::Standard,  "Edit Program Settings"},
  {Cmd::Measure,               "ToolBtnMeasure",           "Reduce", ToolBar::Standard,  "Astrometric Data Reduction (Ctrl+A)"},
  {Cmd::MovingObjects,         "ToolBtnMOD",               "MOD", ToolBar::Standard,  "Moving Object Detection (Ctrl+M)"},
  {Cmd::TrackStack,            "ToolBtnStack",             "Stack", ToolBar::Standard,  "Stack Images|Astrometric Data Reduction for stacked Images (Ctrl+T)"},
  {Cmd::SendReport,            "ToolBtnSendMail",          "Mail", ToolBar::Standard,  "Send MPCReport"},
  {Cmd::CloseAllImages,        "ToolBtnCloseImages",       "Close", ToolBar::Standard,  "Close all Images"},
  {Cmd::CloseAllWindows,       "ToolBtnCloseAll",          "Close all", ToolBar::Standard,  "Close all Windows"},
  {Cmd::BlinkImages,           "ToolBtnBlink",             "Blink", ToolBar::Blink,     "Blink current Images (Ctrl+B)"},
  {Cmd::StopBlinking,          "ToolBtnStop",              "Stop", ToolBar::Blink,     "Stop Blinking (Ctrl+F9)"},
  {Cmd::StepBackward,          "ToolBtnStepBack",          "<<", ToolBar::Blink,     "Single Step backward (Shift+Ctrl+F10)"},
  {Cmd::StepForward,           "ToolBtnStep",              ">>", ToolBar::Blink,     "Single Step foreward (Ctrl+F10)"},
  {Cmd::StartBlinking,         "ToolBtnPlay",              "Play", ToolBar::Blink,     "Start Blinking (Ctrl+F11)"},
  {Cmd::BkRng,                 "ToolBtnHisto",             "Histo", ToolBar::Display,   "Background and Range|View Histogram and set Background and Range"},
  {Cmd::SelectMarkings,        "ToolBtnMarkings",          "Marks", ToolBar::Display,   "Select Markings|Select Types of Objects marked on Images after Data Reduction"},
  {Cmd::InvertDisplay,         "ToolBtnInvert",            "Invert", ToolBar::Display,   "Invert Image|Toggle negative/positive Image Display"},
  {Cmd::KnownObjectOverlay,    "ToolButtonKnownObj",       "Known", ToolBar::Display,   "Known Object Overlay"},
  {Cmd::ZoomIn,                "ToolBtnZoomIn",            "+", ToolBar::Display,   "Zoom In"},
  {Cmd::ZoomOut,               "ToolBtnZoomOut",           "-", ToolBar::Display,   "Zoom Out"},
  {Cmd::FitWindowSize,         "ToolBtnFitWindow",         "Fit", ToolBar::Display,   "Fit Window Size|Fit Window Size to Image Size"},
  {Cmd::Magnifier,             "ToolBtnMagnifyer",         "Magnifier", ToolBar::Magnifier, "Show or Hide Magnifying Glass (Ctrl+F12)"},
  {Cmd::IncreaseMagnification, "ToolBtnIncMagnification", "Mag+", ToolBar::Magnifier, "Increase Magnification (Ctrl+I)"},
  {Cmd::DecreaseMagnification, "ToolBtnDecMagnification", "Mag-", ToolBar::Magnifier, "Decrease Magnification (Ctrl+D)"},
};
// clang-format on

static_assert(std::size(kCommands) == kCommandCount);

// The rules of EnableMenuItems, run after every change of images, windows or files.
std::optional<bool> ChangeRule(Cmd cmd, const ProgramState& s) {
  // An empty optional means the rule does not decide, so the next source is asked.
  const bool blinking = s.blinking;
  switch (cmd) {
    case Cmd::LoadDark: return !s.dark;
    case Cmd::LoadFlat: return !s.flat;
    case Cmd::LoadImages:
    // Loading and stacking stay enabled up to 24 loaded images and turn off at the 25th.
    case Cmd::TrackStack: return s.loaded < 25;
    case Cmd::ViewReport:
    case Cmd::SendReport: return s.report_exists;
    case Cmd::ViewLog: return s.log_exists;
    case Cmd::ResetFiles: return s.report_exists || s.log_exists;
    // Reduction needs at least one image and turns off once any image is stacked.
    case Cmd::Measure: return s.loaded >= 1 && !s.any_stacked;
    // Detection needs 3 to 10 images inclusive and no stacked image.
    case Cmd::MovingObjects: return s.loaded >= 3 && s.loaded <= 10 && !s.any_stacked;
    case Cmd::ReStack: return s.any_stacked;
    // Blinking needs two images, and the command is off while blinking so it cannot start twice.
    case Cmd::BlinkImages: return s.loaded >= 2 && !blinking;
    case Cmd::StopBlinking:
    case Cmd::StepForward:
    case Cmd::StepBackward:
    // The four blink controls are enabled exactly while blinking.
    case Cmd::StartBlinking: return blinking;
    case Cmd::KnownObjectOverlay: return s.solved;
    case Cmd::IncreaseMagnification:
    case Cmd::DecreaseMagnification: return s.magnifier_visible;
    // Every other command is left to the next source.
    default: return std::nullopt;
  }
}

// The blink window counts as an image window, so the zoom items work there too.
bool IsImageWindow(ActiveKind kind) {
  return kind == ActiveKind::OrdinaryImage || kind == ActiveKind::CalibrationImage ||
         kind == ActiveKind::BlinkWindow;
}

// The rules applied when a menu opens.
std::optional<bool> MenuOpenRule(Cmd cmd, const ProgramState& s) {
  // Only an ordinary image counts here, not a calibration image or the blink window.
  const bool ordinary = s.active == ActiveKind::OrdinaryImage;
  const bool text = s.active == ActiveKind::TextWindow;
  const FocusedEdit& e = s.edit;
  switch (cmd) {
    case Cmd::PrintText:
    case Cmd::SaveText: return text;
    case Cmd::SaveAllFits: return s.loaded >= 1;
    case Cmd::SaveAsFits:
    case Cmd::ExportJpeg:
    case Cmd::ExportBitmap:
    case Cmd::DisplayHeader:
    case Cmd::BkRng:
    // Saving, exporting and image dialogs need an ordinary image to be the active window.
    case Cmd::EditImageParams: return ordinary;
    case Cmd::ImageCatalog: return ordinary && s.active_catalog;
    case Cmd::InvertDisplay: return s.loaded >= 1;
    case Cmd::ReStack: return ordinary && s.active_stacked;
    case Cmd::StopBlinking:
    // When a menu opens, these two follow whether the blink window exists. StepBackward and
    // StartBlinking still fall through to the blinking state in ChangeRule.
    case Cmd::StepForward: return s.blink_window;
    // The edit commands follow the focused edit control. Without one, all of them are off.
    case Cmd::Undo: return e.present && e.can_undo;
    case Cmd::Cut:
    // Cut and Delete also need the control to be writable. Copy needs only a selection.
    case Cmd::Delete: return e.present && e.has_selection && !e.read_only;
    case Cmd::Copy: return e.present && e.has_selection;
    case Cmd::Paste: return e.present && !e.read_only;
    case Cmd::SelectAll: return e.present;
    default:
      // Each item of the zoom submenus is enabled whenever an image window is active.
      if (ZoomFactor(cmd)) return IsImageWindow(s.active);
      return std::nullopt;
  }
}

}  // namespace

// Both spans refer to static arrays, so they stay valid for the whole program.
std::span<const CommandEntry> CommandTable() { return kCommands; }
std::span<const ToolButtonSpec> ToolButtonTable() { return kToolButtons; }
// Relies on row i of kCommands holding command i.
const CommandEntry& EntryOf(Cmd cmd) { return kCommands[int(cmd)]; }

// TrackStack is the only command with a second shortcut; every other command gets nullptr.
const char* ExtraShortcut(Cmd cmd) { return cmd == Cmd::TrackStack ? "Ctrl+T" : nullptr; }

// Only the zoom submenu commands have a factor. The toolbar's ZoomIn and ZoomOut return none.
std::optional<float> ZoomFactor(Cmd cmd) {
  switch (cmd) {
    case Cmd::Zoom1x: return 1.0f;
    case Cmd::ZoomIn2x: return 2.0f;
    case Cmd::ZoomIn4x: return 4.0f;
    case Cmd::ZoomOut2x: return 0.5f;
    case Cmd::ZoomOut4x: return 0.25f;
    case Cmd::ZoomOut8x: return 0.125f;
    default: return std::nullopt;
  }
}

// For example, a zoom of 0.5 checks ZoomOut2x, and 1.02 checks no item.
bool ZoomChecked(Cmd cmd, float zoom) {
  const std::optional<float> factor = ZoomFactor(cmd);
  // Compared in single precision, as the zoom is kept: 1.005 is within 0.01 of 1.
  return factor && std::fabs(zoom - *factor) <= 0.01f + 1e-6f;
}

// Doubles the zoom while it is below 3.9. Starting at 0.125 the steps are 0.25, 0.5, 1, 2 and 4,
// and at 4 there is no step.
std::optional<float> ZoomInStep(float zoom) {
  if (zoom < 3.9f) return zoom * 2;
  return std::nullopt;
}

// Halves the zoom while it is above 0.2. 0.25 goes to 0.125, and at 0.125 there is no step.
std::optional<float> ZoomOutStep(float zoom) {
  if (zoom > 0.2f) return zoom / 2;
  return std::nullopt;
}

// The first source that decides wins. For example, ReStack follows the menu-open rule (ordinary
// and active_stacked), so ChangeRule's any_stacked is never reached.
bool MenuItemEnabled(Cmd cmd, const ProgramState& state) {
  if (std::optional<bool> on = MenuOpenRule(cmd, state)) return *on;
  if (std::optional<bool> on = ChangeRule(cmd, state)) return *on;
  return EntryOf(cmd).enabled_at_start;
}

// Tool buttons ignore the menu-open rules. The display buttons need only one loaded image,
// whichever window is active.
bool ToolButtonEnabled(Cmd cmd, const ProgramState& state) {
  switch (cmd) {
    case Cmd::BkRng:
    case Cmd::InvertDisplay:
    case Cmd::ZoomIn:
    case Cmd::ZoomOut:
    case Cmd::FitWindowSize: return state.loaded >= 1;
    default:
      // Every other button follows the change rules, then the row's start value. For example, with
      // no image loaded the Reduce button is off.
      if (std::optional<bool> on = ChangeRule(cmd, state)) return *on;
      return EntryOf(cmd).enabled_at_start;
  }
}

}  // namespace qm

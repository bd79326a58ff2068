#pragma once
// The main window's command table: every menu item with its caption, shortcut and menu, every
// tool button with its hint and tool bar, and the rules that enable them. Plain data and pure
// functions, so that the table and the enabling rules are checked without windows.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qm {

enum class Cmd : uint8_t {
  LoadImages, SaveAllFits, SaveAsFits, ExportJpeg, ExportBitmap, LoadDark, LoadFlat,
  ViewReport, ViewLog, ResetFiles, LoadText, SaveText, PrintText, Settings, Exit,
  Undo, Cut, Copy, Paste, Delete, SelectAll,
  Measure, MovingObjects, TrackStack,
  EditImageParams, DisplayHeader, BkRng, ImageCatalog,
  Zoom1x, ZoomIn2x, ZoomIn4x, ZoomOut2x, ZoomOut4x, ZoomOut8x,
  FitWindowSize, SelectMarkings, InvertDisplay, FlipHorizontal, FlipVertical, ReStack,
  BlinkImages, StopBlinking, StepBackward, StepForward, StartBlinking, KnownObjectOverlay,
  Magnifier, IncreaseMagnification, DecreaseMagnification,
  SendReport, DownloadOrbits, UpdateOrbits, WebPage,
  TileWindows, CascadeWindows, ArrangeWindows, CloseAllImages, CloseAllWindows, ResultsWindow,
  StandardToolbar, DisplayToolbar, BlinkToolbar, MagnifierToolbar, StatusBar,
  HelpContents, WhatsThis, About,
  // Tool buttons without a menu item.
  ZoomIn, ZoomOut,
  Count
};
inline constexpr int kCommandCount = int(Cmd::Count);

enum class Menu : uint8_t { File, Edit, Astrometry, Images, Tools, Internet, Windows, Help, None };
inline constexpr std::array<const char*, 8> kMenuCaptions = {
    "&File", "&Edit", "&Astrometry", "&Images", "&Tools", "&Internet", "&Windows", "&Help"};

enum class ToolBar : uint8_t { Standard, Blink, Display, Magnifier };
inline constexpr std::array<const char*, 4> kToolBarCaptions = {
    "Standard Toolbar", "Blink Toolbar", "DisplayToolbar", "Magnifyer Toolbar"};

struct CommandEntry {
  Cmd cmd;
  Menu menu;                  // None: a tool button only
  const char* submenu;        // "Export Image to...", "&Zoom in", "Zoom &out", or nullptr
  const char* caption;        // menu caption
  const char* shortcut;       // QKeySequence text, "" for none
  bool separator_before;
  bool checkable;             // checked at start
  bool enabled_at_start;
};

struct ToolButtonSpec {
  Cmd cmd;
  const char* name;   // the button's object name
  const char* label;  // its face (the program has no icons of its own yet)
  ToolBar bar;
  const char* hint;  // short form, then "|" and the long form for the status bar
};

// In menu order; "&1x" stands in both zoom submenus as the one command Zoom1x.
std::span<const CommandEntry> CommandTable();
std::span<const ToolButtonSpec> ToolButtonTable();
const CommandEntry& EntryOf(Cmd cmd);
// A second shortcut that triggers the same command (Ctrl+T for track and stack, as its hint says).
const char* ExtraShortcut(Cmd cmd);

// Zoom factors of the zoom items.
std::optional<float> ZoomFactor(Cmd cmd);
// A zoom item is checked when the window's zoom is within 0.01 of its factor.
bool ZoomChecked(Cmd cmd, float zoom);
// The zoom tool buttons: doubled below 3.9, halved above 0.2; nothing (a beep) at the limits.
std::optional<float> ZoomInStep(float zoom);
std::optional<float> ZoomOutStep(float zoom);

// What the enabling rules look at.
enum class ActiveKind : uint8_t { None, OrdinaryImage, CalibrationImage, BlinkWindow, TextWindow };
struct FocusedEdit {
  bool present = false;  // the active form's focused control is an edit control
  bool read_only = false, has_selection = false, can_undo = false, clipboard_text = false;
};
struct ProgramState {
  int loaded = 0;  // ordinary images
  bool dark = false, flat = false;
  bool any_stacked = false, solved = false;
  bool report_exists = false, log_exists = false;
  bool blinking = false, blink_window = false;
  bool magnifier_visible = false;
  ActiveKind active = ActiveKind::None;
  bool active_stacked = false;
  bool active_catalog = false;  // its list holds more objects than known-object entries
  FocusedEdit edit;
};

// The enabled state of a menu item: the rules run after every change and those of its menu
// when it opens (both applied, so a shortcut sees what the open menu shows).
bool MenuItemEnabled(Cmd cmd, const ProgramState& state);
// The enabled state of a tool button.
bool ToolButtonEnabled(Cmd cmd, const ProgramState& state);

}  // namespace qm

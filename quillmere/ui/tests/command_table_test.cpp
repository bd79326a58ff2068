// The command table against the program's menus and tool bars, and the enabling rules as one
// table of program states.
#include <QAction>
#include <QKeySequence>
#include <QMenuBar>
#include <QToolBar>
#include <map>
#include <set>

#include "quillmere/ui/command_table.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/tests/ui_fixture.h"
#include "quillmere/ui/up_down_edit.h"

namespace qm::testing {
namespace {

// One menu command as users see it: its Cmd, the action text with & before the mnemonic letter,
// and the shortcut in QKeySequence text form. An empty shortcut string stands for none, because
// QKeySequence("") is empty.
struct Item {
  Cmd cmd;
  const char* caption;
  const char* shortcut;
};
// As the program's users know them, spelling kept.
const Item kItems[] = {
    {Cmd::LoadImages, "&Load Images...", "Ctrl+L"},
    {Cmd::SaveAllFits, "Save &all FITS", ""},
    {Cmd::SaveAsFits, "&Save as FITS...", ""},
    {Cmd::ExportJpeg, "JPEG...", ""},
    {Cmd::ExportBitmap, "Bitmap...", ""},
    {Cmd::LoadDark, "Load &Dark Frame...", ""},
    {Cmd::LoadFlat, "Load &Flat Field...", ""},
    {Cmd::ViewReport, "View &MPC Report File", ""},
    {Cmd::ViewLog, "View Lo&g File", ""},
    {Cmd::ResetFiles, "&Reset Files", ""},
    {Cmd::LoadText, "L&oad Text File...", ""},
    {Cmd::SaveText, "Save &Text File...", ""},
    {Cmd::PrintText, "&Print Text File...", ""},
    {Cmd::Settings, "Se&ttings...", ""},
    {Cmd::Exit, "E&xit", "Alt+F4"},
    {Cmd::Undo, "&Undo", "Ctrl+Z"},
    {Cmd::Cut, "Cu&t", "Ctrl+X"},
    {Cmd::Copy, "&Copy", "Ctrl+C"},
    {Cmd::Paste, "&Paste", "Ctrl+V"},
    {Cmd::Delete, "&Delete", "Ctrl+Del"},
    {Cmd::SelectAll, "Se&lect All", ""},
    {Cmd::Measure, "&Data Reduction...", "Ctrl+A"},
    {Cmd::MovingObjects, "&Moving Object Detection...", "Ctrl+M"},
    {Cmd::TrackStack, "Track && &Stack...", "Ctrl+S"},
    {Cmd::EditImageParams, "&Edit Image Parameters...", ""},
    {Cmd::DisplayHeader, "&Display Header...", ""},
    {Cmd::BkRng, "Background and &Range...", ""},
    {Cmd::ImageCatalog, "Image &Catalog...", ""},
    {Cmd::Zoom1x, "&1x", ""},
    {Cmd::ZoomIn2x, "&2x", ""},
    {Cmd::ZoomIn4x, "&4x", ""},
    {Cmd::ZoomOut2x, "&2x", ""},
    {Cmd::ZoomOut4x, "&4x", ""},
    {Cmd::ZoomOut8x, "&8x", ""},
    {Cmd::FitWindowSize, "&Fit Window Size", ""},
    {Cmd::SelectMarkings, "Select &Markings...", ""},
    {Cmd::InvertDisplay, "&Invert Display", ""},
    {Cmd::FlipHorizontal, "Flip &horizontal", ""},
    {Cmd::FlipVertical, "Flip &vertical", ""},
    {Cmd::ReStack, " Re-&Stack Images", "Ctrl+R"},
    {Cmd::BlinkImages, "&Blink Images", "Ctrl+B"},
    {Cmd::StopBlinking, "S&top Blinking", "Ctrl+F9"},
    {Cmd::StepBackward, "Step &Backward", "Shift+Ctrl+F10"},
    {Cmd::StepForward, "Step &Foreward", "Ctrl+F10"},
    {Cmd::StartBlinking, "&Start Blinking", "Ctrl+F11"},
    {Cmd::KnownObjectOverlay, "Known Object Overlay", ""},
    {Cmd::Magnifier, "Show &Magnifying Glass", "Ctrl+F12"},
    {Cmd::IncreaseMagnification, "&Increase Magnification", "Ctrl+I"},
    {Cmd::DecreaseMagnification, "&Decrease Magnification", "Ctrl+D"},
    {Cmd::SendReport, "Send &MPC Report...", ""},
    {Cmd::DownloadOrbits, "&Download MPCOrb", ""},
    {Cmd::UpdateOrbits, "&Update MPCOrb", ""},
    {Cmd::WebPage, "&Quillmere Web Page", ""},
    {Cmd::TileWindows, "&Tile Windows", ""},
    {Cmd::CascadeWindows, "&Cascade Windows", ""},
    {Cmd::ArrangeWindows, "&Arrange all Windows", ""},
    {Cmd::CloseAllImages, "Close all &Images", ""},
    {Cmd::CloseAllWindows, "Close &all Windows", ""},
    {Cmd::ResultsWindow, "&Results Window", ""},
    {Cmd::StandardToolbar, "&Standard Toolbar", ""},
    {Cmd::DisplayToolbar, "&Display Toolbar", ""},
    {Cmd::BlinkToolbar, "&Blink Toolbar", ""},
    {Cmd::MagnifierToolbar, "&Magnifyer Toolbar", ""},
    {Cmd::StatusBar, "Status &Bar", ""},
    {Cmd::HelpContents, "&Help Contents", ""},
    {Cmd::WhatsThis, "What's this?", "Shift+F1"},
    {Cmd::About, "&About...", "Ctrl+F1"},
};

// One tool button: its QAction's object name, both hint texts, and the object name of the toolbar
// that must hold it. Bar names are kept exactly as set, so "Standard Toolbar" has a space and
// "DisplayToolbar" has none.
struct Button {
  const char* name;
  const char* tool_tip;
  const char* status_tip;
  const char* bar;
};
const Button kButtons[] = {
    {"ToolBtnSettings", "Edit Program Settings", "Edit Program Settings", "Standard Toolbar"},
    {"ToolBtnLoadDark", "Load Dark Frame", "Load Dark Frame", "Standard Toolbar"},
    {"ToolBtnLoadFlat", "Load Flat Field", "Load Flat Field", "Standard Toolbar"},
    {"ToolBtnLoadImage", "Load Images (Ctrl+L)", "Load Images (Ctrl+L)", "Standard Toolbar"},
    {"ToolBtnMeasure", "Astrometric Data Reduction (Ctrl+A)", "Astrometric Data Reduction (Ctrl+A)", "Standard Toolbar"},
    {"ToolBtnMOD", "Moving Object Detection (Ctrl+M)", "Moving Object Detection (Ctrl+M)", "Standard Toolbar"},
    {"ToolBtnStack", "Stack Images", "Astrometric Data Reduction for stacked Images (Ctrl+T)", "Standard Toolbar"},
    {"ToolBtnSendMail", "Send MPCReport", "Send MPCReport", "Standard Toolbar"},
    {"ToolBtnCloseImages", "Close all Images", "Close all Images", "Standard Toolbar"},
    {"ToolBtnCloseAll", "Close all Windows", "Close all Windows", "Standard Toolbar"},
    {"ToolBtnBlink", "Blink current Images (Ctrl+B)", "Blink current Images (Ctrl+B)", "Blink Toolbar"},
    {"ToolBtnStop", "Stop Blinking (Ctrl+F9)", "Stop Blinking (Ctrl+F9)", "Blink Toolbar"},
    {"ToolBtnStepBack", "Single Step backward (Shift+Ctrl+F10)", "Single Step backward (Shift+Ctrl+F10)", "Blink Toolbar"},
    {"ToolBtnStep", "Single Step foreward (Ctrl+F10)", "Single Step foreward (Ctrl+F10)", "Blink Toolbar"},
    {"ToolBtnPlay", "Start Blinking (Ctrl+F11)", "Start Blinking (Ctrl+F11)", "Blink Toolbar"},
    {"ToolBtnHisto", "Background and Range", "View Histogram and set Background and Range", "DisplayToolbar"},
    {"ToolBtnMarkings", "Select Markings", "Select Types of Objects marked on Images after Data Reduction", "DisplayToolbar"},
    {"ToolBtnInvert", "Invert Image", "Toggle negative/positive Image Display", "DisplayToolbar"},
    {"ToolButtonKnownObj", "Known Object Overlay", "Known Object Overlay", "DisplayToolbar"},
    {"ToolBtnZoomIn", "Zoom In", "Zoom In", "DisplayToolbar"},
    {"ToolBtnZoomOut", "Zoom Out", "Zoom Out", "DisplayToolbar"},
    {"ToolBtnFitWindow", "Fit Window Size", "Fit Window Size to Image Size", "DisplayToolbar"},
    {"ToolBtnMagnifyer", "Show or Hide Magnifying Glass (Ctrl+F12)", "Show or Hide Magnifying Glass (Ctrl+F12)", "Magnifyer Toolbar"},
    {"ToolBtnIncMagnification", "Increase Magnification (Ctrl+I)", "Increase Magnification (Ctrl+I)", "Magnifyer Toolbar"},
    {"ToolBtnDecMagnification", "Decrease Magnification (Ctrl+D)", "Decrease Magnification (Ctrl+D)", "Magnifyer Toolbar"},
};

// Adds nothing to DesktopTest; each test builds its own MainWindow with no files to open.
class CommandTableTest : public DesktopTest {};

TEST_F(CommandTableTest, MenusCarryEveryCaptionAndShortcut) {
  // The window is never shown; its actions, menus and toolbars already exist after construction.
  MainWindow window(ui, {});
  for (const Item& item : kItems) {
    const QAction* action = window.Action(item.cmd);
    // The comparison includes the ampersands, so moving a mnemonic letter fails here.
    EXPECT_EQ(action->text().toStdString(), item.caption);
    // shortcut() is the action's first key only; the extra Ctrl+T of Track & Stack is checked
    // separately.
    EXPECT_EQ(action->shortcut(), QKeySequence(item.shortcut)) << item.caption;
  }
  // Track and stack answers Ctrl+T too, as its hint says.
  EXPECT_TRUE(window.Action(Cmd::TrackStack)->shortcuts().contains(QKeySequence("Ctrl+T")));
  // Every menu item appears in the menu bar.
  std::set<const QAction*> in_menus;
  // The lambda is held in a std::function so that it can call itself, which collects the actions
  // of nested submenus at any depth.
  std::function<void(const QMenu*)> collect = [&](const QMenu* menu) {
    for (QAction* a : menu->actions()) {
      in_menus.insert(a);
      if (a->menu()) collect(a->menu());
    }
  };
  for (QAction* top : window.menuBar()->actions()) collect(top->menu());
  // A std::set count is 0 or 1, so this fails for any command whose action sits in no menu.
  for (const Item& item : kItems) EXPECT_TRUE(in_menus.count(window.Action(item.cmd))) << item.caption;
}

TEST_F(CommandTableTest, NoShortcutIsAmbiguous) {
  MainWindow window(ui, {});
  std::map<QString, int> owners;
  // findChildren walks every QAction below the window, tool buttons included, and keys are
  // compared by their text form. If a tool button repeated its menu item's key, that key would
  // count twice.
  for (QAction* action : window.findChildren<QAction*>())
    for (const QKeySequence& key : action->shortcuts()) ++owners[key.toString()];
  // Any key bound to two actions fails here, for example a second Ctrl+T besides Track & Stack's.
  for (const auto& [key, count] : owners) EXPECT_EQ(count, 1) << key.toStdString();
}

TEST_F(CommandTableTest, ToolButtonsCarryTheirHintsOnTheirBars) {
  MainWindow window(ui, {});
  for (const Button& b : kButtons) {
    QAction* button = window.findChild<QAction*>(b.name);
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->toolTip().toStdString(), b.tool_tip);
    EXPECT_EQ(button->statusTip().toStdString(), b.status_tip);
    // The hints quote shortcuts, but those keys belong to the menu actions; a button with its own
    // key would make that key ambiguous.
    EXPECT_TRUE(button->shortcut().isEmpty()) << b.name;
    const QToolBar* bar = window.findChild<QToolBar*>(b.bar);
    ASSERT_NE(bar, nullptr) << b.bar;
    EXPECT_TRUE(bar->actions().contains(button)) << b.name;
  }
  // The toolbar's object name and its title are both the same spelling, "Magnifyer Toolbar".
  EXPECT_EQ(window.findChild<QToolBar*>("Magnifyer Toolbar")->windowTitle(), "Magnifyer Toolbar");
  EXPECT_EQ(window.BlinkEdit()->toolTip(), "Blink Frequency");
}

TEST_F(CommandTableTest, StartStates) {
  MainWindow window(ui, {});
  // With no images, no blink window and no magnifier, these commands start disabled.
  for (Cmd off : {Cmd::Measure, Cmd::MovingObjects, Cmd::BlinkImages, Cmd::StopBlinking,
                  Cmd::StepBackward, Cmd::StepForward, Cmd::StartBlinking,
                  Cmd::IncreaseMagnification, Cmd::DecreaseMagnification})
    EXPECT_FALSE(window.Action(off)->isEnabled()) << EntryOf(off).caption;
  // Every toolbar and the status bar start visible, so their toggle actions start checked.
  for (Cmd checked : {Cmd::StandardToolbar, Cmd::DisplayToolbar, Cmd::BlinkToolbar,
                      Cmd::MagnifierToolbar, Cmd::StatusBar})
    EXPECT_TRUE(window.Action(checked)->isChecked()) << EntryOf(checked).caption;
  // The blink frequency field starts at 3.
  EXPECT_EQ(window.BlinkEdit()->Text(), "3");
}

// One row per program state: the commands enabled in it (menu items, then tool buttons), every
// other command of the lists disabled.
ProgramState With(std::function<void(ProgramState&)> change) {
  // Starts from a default ProgramState and applies one change, so each row below states only how
  // it differs from the defaults.
  ProgramState s;
  change(s);
  return s;
}

TEST(EnablingTest, TableOfStates) {
  // A watched command is expected disabled unless it is in `always` or in the row's set for that
  // column.
  const std::vector<Cmd> watched = {
      Cmd::LoadImages, Cmd::LoadDark, Cmd::LoadFlat, Cmd::TrackStack, Cmd::ViewReport,
      Cmd::ViewLog, Cmd::ResetFiles, Cmd::SendReport, Cmd::Measure, Cmd::MovingObjects,
      Cmd::ReStack, Cmd::BlinkImages, Cmd::StopBlinking, Cmd::StepForward, Cmd::StepBackward,
      Cmd::StartBlinking, Cmd::KnownObjectOverlay, Cmd::IncreaseMagnification,
      Cmd::DecreaseMagnification, Cmd::SaveAllFits, Cmd::SaveAsFits, Cmd::ExportJpeg,
      Cmd::ExportBitmap, Cmd::SaveText, Cmd::PrintText, Cmd::DisplayHeader, Cmd::BkRng,
      Cmd::EditImageParams, Cmd::ImageCatalog, Cmd::InvertDisplay, Cmd::Zoom1x, Cmd::ZoomOut8x,
      Cmd::Undo, Cmd::Cut, Cmd::Copy, Cmd::Paste, Cmd::Delete, Cmd::SelectAll};
  // These commands are on in every state except where the loop removes them: Load Images and Track
  // & Stack at 25 or more images, Load Dark once a dark is loaded, and Load Flat once a flat is
  // loaded.
  const std::vector<Cmd> always = {Cmd::LoadImages, Cmd::LoadDark, Cmd::LoadFlat,
                                   Cmd::TrackStack};
  struct Case {
    const char* name;
    ProgramState state;
    std::set<Cmd> menu;     // enabled besides `always`
    std::set<Cmd> buttons;  // tool buttons enabled besides those of `always`
  };
  // n images loaded and no window active; image_menu commands other than Save All and Invert stay
  // off.
  auto images = [](int n) { return With([n](ProgramState& s) { s.loaded = n; }); };
  auto active_image = [](int n) {
    return With([n](ProgramState& s) {
      s.loaded = n;
      s.active = ActiveKind::OrdinaryImage;
    });
  };
  // The menu commands that need an active image window. Its zoom entries are represented by 1x and
  // the 1/8 step.
  const std::set<Cmd> image_menu = {Cmd::SaveAllFits, Cmd::SaveAsFits, Cmd::ExportJpeg,
                                    Cmd::ExportBitmap, Cmd::DisplayHeader, Cmd::BkRng,
                                    Cmd::EditImageParams, Cmd::InvertDisplay, Cmd::Zoom1x,
                                    Cmd::ZoomOut8x};
  // Set union; `a` is taken by value, so neither argument changes.
  auto plus = [](std::set<Cmd> a, std::set<Cmd> b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  // The Background and Range and Invert buttons are on whenever images are loaded, even with no
  // active window. In the "1 image" row the Invert menu item is on but the Background and Range
  // menu item is off.
  const std::set<Cmd> display_buttons = {Cmd::BkRng, Cmd::InvertDisplay};
  // Moving Object Detection appears only in the 3-image row: it is off at 1 image and off again at
  // 11 and 25.
  const Case cases[] = {
      {"no image", {}, {}, {}},
      {"1 image", images(1), {Cmd::Measure, Cmd::SaveAllFits, Cmd::InvertDisplay},
       plus({Cmd::Measure}, display_buttons)},
      {"1 image, active", active_image(1), plus({Cmd::Measure}, image_menu),
       plus({Cmd::Measure}, display_buttons)},
      {"3 images", images(3),
       {Cmd::Measure, Cmd::MovingObjects, Cmd::BlinkImages, Cmd::SaveAllFits, Cmd::InvertDisplay},
       plus({Cmd::Measure, Cmd::MovingObjects, Cmd::BlinkImages}, display_buttons)},
      {"11 images", images(11),
       {Cmd::Measure, Cmd::BlinkImages, Cmd::SaveAllFits, Cmd::InvertDisplay},
       plus({Cmd::Measure, Cmd::BlinkImages}, display_buttons)},
      {"25 images", With([](ProgramState& s) { s.loaded = 25; }),
       {Cmd::Measure, Cmd::BlinkImages, Cmd::SaveAllFits, Cmd::InvertDisplay,
        Cmd::LoadDark, Cmd::LoadFlat},
       plus({Cmd::Measure, Cmd::BlinkImages, Cmd::LoadDark, Cmd::LoadFlat}, display_buttons)},
      {"dark and flat, active dark", With([](ProgramState& s) {
         // A dark and a flat loaded with no images: base turns Load Dark and Load Flat off. The
         // active calibration image enables only the zoom entries from image_menu.
         s.dark = s.flat = true;
         s.active = ActiveKind::CalibrationImage;
       }),
       {Cmd::LoadImages, Cmd::TrackStack, Cmd::Zoom1x, Cmd::ZoomOut8x},
       {Cmd::LoadImages, Cmd::TrackStack}},
      {"a stack, active", With([](ProgramState& s) {
         // With an active stack, Re-Stack is on, while Measure and Moving Object Detection are off
         // even though 3 images are loaded.
         s.loaded = 3;
         s.any_stacked = s.active_stacked = true;
         s.active = ActiveKind::OrdinaryImage;
       }),
       plus({Cmd::ReStack, Cmd::BlinkImages}, image_menu),
       plus({Cmd::BlinkImages}, display_buttons)},
      {"solved, with a catalogue", With([](ProgramState& s) {
         // Once the image is solved, Known Object Overlay is on both as a menu item and as a
         // button. The catalogue enables Image Catalog in the menu only.
         s.loaded = 1;
         s.solved = s.active_catalog = true;
         s.active = ActiveKind::OrdinaryImage;
       }),
       plus({Cmd::Measure, Cmd::KnownObjectOverlay, Cmd::ImageCatalog}, image_menu),
       plus({Cmd::Measure, Cmd::KnownObjectOverlay}, display_buttons)},
      {"report and log", With([](ProgramState& s) { s.report_exists = s.log_exists = true; }),
       {Cmd::ViewReport, Cmd::ViewLog, Cmd::ResetFiles, Cmd::SendReport},
       {Cmd::SendReport}},
      {"only the log", With([](ProgramState& s) { s.log_exists = true; }),
       {Cmd::ViewLog, Cmd::ResetFiles}, {}},
      {"blinking", With([](ProgramState& s) {
         // Blinking two images enables the four stepping and play controls and turns Blink Images
         // off. The zoom entries are on while the blink window is active.
         s.loaded = 2;
         s.blinking = s.blink_window = true;
         s.active = ActiveKind::BlinkWindow;
       }),
       {Cmd::Measure, Cmd::StopBlinking, Cmd::StepForward, Cmd::StepBackward,
        Cmd::StartBlinking, Cmd::SaveAllFits, Cmd::InvertDisplay, Cmd::Zoom1x, Cmd::ZoomOut8x},
       plus({Cmd::Measure, Cmd::StopBlinking, Cmd::StepForward, Cmd::StepBackward,
             Cmd::StartBlinking},
            display_buttons)},
      {"magnifier shown", With([](ProgramState& s) { s.magnifier_visible = true; }),
       {Cmd::IncreaseMagnification, Cmd::DecreaseMagnification},
       {Cmd::IncreaseMagnification, Cmd::DecreaseMagnification}},
      {"text window, writable, selection", With([](ProgramState& s) {
         // The five flags fill ProgramState's edit member in its declared order. In this row all
         // six edit commands are on, along with saving and printing text.
         s.active = ActiveKind::TextWindow;
         s.edit = {true, false, true, true, true};
       }),
       {Cmd::SaveText, Cmd::PrintText, Cmd::Undo, Cmd::Cut, Cmd::Copy, Cmd::Paste, Cmd::Delete,
        Cmd::SelectAll},
       {}},
      {"text window, read-only, selection", With([](ProgramState& s) {
         // Compared with the writable row, the second and fourth flags differ, and only Copy and
         // Select All remain among the edit commands.
         s.active = ActiveKind::TextWindow;
         s.edit = {true, true, true, false, true};
       }),
       {Cmd::SaveText, Cmd::PrintText, Cmd::Copy, Cmd::SelectAll}, {}},
  };
  for (const Case& c : cases) {
    for (Cmd cmd : watched) {
      // Worked case: in the "25 images" row Load Images is in `always`, but loaded >= 25 makes
      // base false. It is in no row set either, so it must be disabled.
      const bool base = std::find(always.begin(), always.end(), cmd) != always.end() &&
                        !(c.state.loaded >= 25 && (cmd == Cmd::LoadImages || cmd == Cmd::TrackStack)) &&
                        !(c.state.dark && cmd == Cmd::LoadDark) &&
                        !(c.state.flat && cmd == Cmd::LoadFlat);
      const bool listed = base || c.menu.count(cmd);
      EXPECT_EQ(MenuItemEnabled(cmd, c.state), listed) << c.name << ": " << EntryOf(cmd).caption;
      // A command's button is checked only if ToolButtonTable has an entry for it; this is found
      // by a linear scan.
      bool has_button = false;
      for (const ToolButtonSpec& b : ToolButtonTable()) has_button = has_button || b.cmd == cmd;
      if (has_button) {
        // Buttons follow the same base rule as menu items but have their own set per row.
        EXPECT_EQ(ToolButtonEnabled(cmd, c.state), base || c.buttons.count(cmd))
            << c.name << ": button of " << EntryOf(cmd).caption;
      }
    }
  }
}

TEST(EnablingTest, ZoomChecksAndSteps) {
  // The check uses a tolerance: 1.005 counts as 1x, while 1.02 does not.
  EXPECT_TRUE(ZoomChecked(Cmd::Zoom1x, 1.005f));
  EXPECT_FALSE(ZoomChecked(Cmd::Zoom1x, 1.02f));
  EXPECT_FALSE(ZoomChecked(Cmd::ZoomIn2x, 1.005f));
  EXPECT_TRUE(ZoomChecked(Cmd::ZoomOut8x, 0.125f));
  // The zoom expected one step in and one step out; nullopt means there is no step, which happens
  // above 4x and below 1/8.
  struct Step {
    float zoom;
    std::optional<float> in, out;
  };
  // For example, 2 steps in to 4 and out to 1, while 0.125 steps in to 0.25 and cannot step out.
  const Step steps[] = {{4.0f, std::nullopt, 2.0f}, {2.0f, 4.0f, 1.0f},
                        {0.25f, 0.5f, 0.125f}, {0.125f, 0.25f, std::nullopt}};
  for (const Step& s : steps) {
    EXPECT_EQ(ZoomInStep(s.zoom), s.in) << s.zoom;
    EXPECT_EQ(ZoomOutStep(s.zoom), s.out) << s.zoom;
  }
}

}  // namespace
}  // namespace qm::testing

// The Qt layer the windows share: the busy cursor, the progress window, beeps of the edit
// commands, hints in the status bar, the window state at exit and the pinned results window.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QWidget>
#include <filesystem>
#include <stdexcept>

#include "quillmere/core/log_file.h"
#include "quillmere/ui/interval_timer.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/mdi_host.h"
#include "quillmere/ui/results_window.h"
#include "quillmere/ui/tests/ui_fixture.h"

namespace fs = std::filesystem;

namespace qm::testing {
namespace {

class QtLayerTest : public DesktopTest {};

// Each `BusyCursor` sets the wait cursor for its lifetime. Nested ones keep it until the outer one
// ends, and unwinding through an exception still removes it.
TEST_F(QtLayerTest, BusyCursorNestsAndSurvivesExceptions) {
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  try {
    BusyCursor outer(ui);
    {
      BusyCursor inner(ui);
      ASSERT_NE(QApplication::overrideCursor(), nullptr);
    }
    // The inner guard has ended, yet the outer one still holds the wait cursor.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    throw std::runtime_error("load failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The progress window is found among top-level widgets by its caption, and it must be visible
// while shown and hidden afterwards.
TEST_F(QtLayerTest, ProgressWindow) {
  ui.ShowProgress(true);
  ui.SetProgressPosition(40);
  QWidget* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle() == "Progess Window" && w->isVisible()) window = w;
  ASSERT_NE(window, nullptr);
  ui.ShowProgress(false);
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->windowTitle() == "Progess Window" && w->isVisible());
}

// An interval of 0 stops the timer while it stays enabled. A non-zero interval resumes it without
// enabling it again, and disabling stops it at any interval.
TEST_F(QtLayerTest, TimerIntervalZeroStops) {
  IntervalTimer timer;
  timer.SetInterval(333);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Running());
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
  timer.SetInterval(100);
  EXPECT_TRUE(timer.Running());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Running());
}

// With focus on the MDI host there is no edit control, so Copy only beeps. With a line edit
// focused, Select All acts on it and the beep count stays at 1.
TEST_F(QtLayerTest, EditCommandsBeepWithoutAnEditControl) {
  MainWindow window(ui, {});
  window.show();
  QApplication::setActiveWindow(&window);
  window.Host()->setFocus();
  window.Run(Cmd::Copy);
  EXPECT_EQ(beeps, 1);
  auto* edit = new QLineEdit("abc", &window);
  edit->show();
  edit->setFocus();
  QApplication::processEvents();
  // The second half runs only if the edit really got the focus, so a window system that withholds
  // focus does not fail the test.
  if (QApplication::focusWidget() == edit) {
    window.Run(Cmd::SelectAll);
    EXPECT_EQ(edit->selectedText(), "abc");
    EXPECT_EQ(beeps, 1);
  }
}

// A status tip sent to the main window lands in status panel 0. `SetCFGPanel` writes the fit order
// into panel 2.
TEST_F(QtLayerTest, HintsGoToStatusPanelZero) {
  MainWindow window(ui, {});
  QStatusTipEvent tip(window.ToolButton(Cmd::TrackStack)->statusTip());
  QApplication::sendEvent(&window, &tip);
  EXPECT_EQ(window.StatusPanel(0)->text(), "Astrometric Data Reduction for stacked Images (Ctrl+T)");
  window.Startup();
  Settings.FitOrder = 3;
  window.SetCFGPanel();
  EXPECT_EQ(window.StatusPanel(2)->text(), "Fit Order: 3");
}

// Closing a normal window stores its state 0 and its current position. A maximised window stores
// only state 2, and keeps the normal placement from before.
TEST_F(QtLayerTest, WindowStateAtExit) {
  Settings.WinLeft = 30;
  Settings.WinTop = 40;
  Settings.WinWidth = 700;
  Settings.WinHeight = 500;
  {
    MainWindow window(ui, {});
    window.show();
    window.move(50, 60);
    window.close();
  }
  EXPECT_EQ(Settings.WinState, 0);
  EXPECT_EQ(Settings.WinLeft, 50);
  {
    MainWindow window(ui, {});
    window.showMaximized();
    window.close();
  }
  // Maximised: only the state; the normal placement stays as stored.
  EXPECT_EQ(Settings.WinState, 2);
  EXPECT_EQ(Settings.WinLeft, 50);
  EXPECT_EQ(Settings.WinWidth, 700);
}

// The results window keeps its right and bottom edges one pixel inside the host area, and it stays
// there after the main window is resized.
TEST_F(QtLayerTest, ResultsWindowStaysAtTheBottomRight) {
  MainWindow window(ui, {});
  window.resize(900, 700);
  window.show();
  // The command reads the action's checked state, so it is set before `Run`.
  window.Action(Cmd::ResultsWindow)->setChecked(true);
  window.Run(Cmd::ResultsWindow);
  ResultsWindow* results = window.Results();
  ASSERT_TRUE(results->isVisible());
  auto at_corner = [&] {
    const QSize area = window.Host()->size();
    return results->x() + results->width() == area.width() - 1 &&
           results->y() + results->height() == area.height() - 1;
  };
  EXPECT_TRUE(at_corner());
  window.resize(1100, 800);
  QApplication::processEvents();
  EXPECT_TRUE(at_corner());
  window.Action(Cmd::ResultsWindow)->setChecked(false);
  window.Run(Cmd::ResultsWindow);
  EXPECT_FALSE(results->isVisible());
}

// Arranging lines the minimised windows up from the bottom-left in creation order, even those
// moved by hand. The window that is not minimised keeps its place.
TEST_F(QtLayerTest, ArrangeLinesMinimisedWindowsUpAlongTheBottom) {
  MainWindow window(ui, {});
  window.resize(900, 700);
  window.show();
  MdiHost& host = *window.Host();
  std::vector<QMdiSubWindow*> subs;
  for (int i = 0; i < 6; ++i) subs.push_back(host.AddChild(new QLabel(QString("window %1").arg(i))));
  const QPoint normal_place = subs[2]->pos();
  for (int i : {0, 1, 3, 4, 5}) subs[size_t(i)]->showMinimized();
  subs[1]->move(300, 40);  // the user dragged an icon away
  subs[4]->move(10, 10);
  window.Run(Cmd::ArrangeWindows);
  // Left to right in creation order, each against the last; a row full goes on above it.
  const int bottom = host.viewport()->height();
  // The loop below recomputes each icon's expected place. It starts a new row only when the row
  // already holds an icon and the next one would pass the viewport width. Each row sits one icon
  // height above the last.
  int x = 0, row_bottom = bottom;
  for (int i : {0, 1, 3, 4, 5}) {
    QMdiSubWindow* icon = subs[size_t(i)];
    if (x > 0 && x + icon->width() > host.viewport()->width()) {
      x = 0;
      row_bottom -= icon->height();
    }
    EXPECT_EQ(icon->pos(), QPoint(x, row_bottom - icon->height())) << i;
    x += icon->width();
  }
  EXPECT_EQ(subs[2]->pos(), normal_place);
  EXPECT_FALSE(subs[2]->isMinimized());
}

// The reset question names only the report and log files that exist. No keeps them, Yes deletes
// them, and once neither exists the command is disabled.
TEST_F(QtLayerTest, ResetFilesAsksAndDeletes) {
  MainWindow window(ui, {});
  Settings.CheckAtStart = false;
  window.Startup();
  const std::string report = Report->GetFileName(), log = Log->GetFileName();
  WriteBytes(report, "COD XXX\n");
  WriteBytes(log, "line\n");
  answer = ModalResult::No;
  window.Run(Cmd::ResetFiles);
  EXPECT_EQ(boxes.back().text, "Do you really want to reset 'MPCReport.txt' and 'Quillmere.log' ?");
  EXPECT_TRUE(fs::exists(report));
  answer = ModalResult::Yes;
  fs::remove(log);
  window.Run(Cmd::ResetFiles);
  EXPECT_EQ(boxes.back().text, "Do you really want to reset 'MPCReport.txt' ?");
  EXPECT_FALSE(fs::exists(report));
  EXPECT_FALSE(window.Action(Cmd::ResetFiles)->isEnabled());
}

}  // namespace
}  // namespace qm::testing

/*
 * Drives the frmWatch form on the offscreen application. Error boxes are captured into a list,
 * controls are set through SetControls, and button and timer handlers are called directly. The
 * checks read captions, combo items, clipboard text, pixels of the form's drawing, the timer's
 * state and the error numbers shown.
 */
#include "drubelle/watch_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>

#include "qt_environment.h"

namespace drubelle {
namespace {

const std::filesystem::path kEdgeStars = DRUBELLE_TEST_DATA "/edge_stars.dat";

class WatchWindowTest : public ::testing::Test {
 protected:
  WatchWindowTest() : form(kEdgeStars) {
    // Replacing errorBox records each error number instead of showing a box, so tests compare the
    // list.
    form.errorBox = [this](const ViewerError& e) { errors.push_back(e.number()); };
    form.show();
  }
  // The bright star of the fixture with a large proper motion, alone in its field.
  void ShowFastStar(bool trail) {
    // Field 16 h to 17 h, declination -46 up to -44, magnitude cut 99, 10 steps of 1000 years.
    Controls c;
    c.ra = "16";
    c.ra_range = "1";
    c.dec = "-44";
    c.dec_range = "2";
    c.magnitude = "99";
    c.increment = "1000";
    c.steps = "10";
    c.trail = trail;
    form.SetControls(c);
    form.cmdLoad_Click();
  }
  QColor DrawnAt(QPoint p) const { return form.drawing().pixelColor(p); }

  frmWatch form;
  std::vector<int> errors;
};

TEST_F(WatchWindowTest, ControlsCarryTheirCaptionsTipsAndItems) {
  EXPECT_EQ(form.windowTitle(), "Drubelle");
  const std::pair<QAbstractButton*, const char*> kCaptions[] = {
      {form.cmdLoad, "&Load stars"}, {form.cmdRun, "&Run"},      {form.cmdStop, "&Stop"},
      {form.cmdPrint, "&Print"},     {form.cmdHelp, "&Help"},    {form.cmdExit, "&Exit"},
      {form.optPast, "Past"},        {form.optFuture, "Future"}, {form.chkTrack, "Trail"}};
  for (auto [button, caption] : kCaptions) EXPECT_EQ(button->text(), caption);
  // Only the magnitude combo starts filled, with 6.5, and the four field combos have no tip.
  const std::tuple<QComboBox*, const char*, const char*> kCombos[] = {
      {form.cboMagnitude, "6.5", "Cut-off magnitude"},
      {form.cboIncrement, "", "Years per step"},
      {form.cboSteps, "", "Number of steps"},
      {form.cboTimeStep, "", "Seconds between steps"},
      {form.cboRA, "", ""},
      {form.cboRARange, "", ""},
      {form.cboDec, "", ""},
      {form.cboDecRange, "", ""}};
  for (auto [combo, text, tip] : kCombos) {
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->currentText(), text);
    EXPECT_EQ(combo->toolTip(), tip);
  }
  QStringList increments;
  for (int i = 0; i < form.cboIncrement->count(); ++i) increments << form.cboIncrement->itemText(i);
  EXPECT_EQ(increments, (QStringList{"1000", "10000", "100000"}));
  QStringList labels;
  for (QLabel* label : form.findChildren<QLabel*>()) labels << label->text();
  for (const char* label : {"RA (hrs)", "Range", "Dec (degrees)", "Magnitude", "Increment (yrs)",
                            "Steps", "Time steps (sec)"})
    EXPECT_TRUE(labels.contains(label)) << label;
}

TEST_F(WatchWindowTest, LoadPutsTheKeptListOnTheClipboard) {
  // RA 22 with range 4 crosses 24 h, so hours 0 and 1 are kept as 24 and 25. The declination
  // window [-10, 10) keeps "-003000" (floor -1) and "+000001" (floor 0).
  Controls c;
  c.ra = "22";
  c.ra_range = "4";
  c.dec = "10";
  c.dec_range = "20";
  form.SetControls(c);
  form.cmdLoad_Click();
  // Records of the wrapped part carry their shifted hours.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "240512.3+001500 5.00 0.100-0.200\r\n"
            "255959.9-003000 6.00-0.050 0.050\r\n"
            "235959.9+000001 3.00 0.000 0.000");
  EXPECT_TRUE(errors.empty());
}

TEST_F(WatchWindowTest, TrailKeepsTheFirstFrameAndOtherwiseItIsCleared) {
  for (bool trail : {true, false}) {
    ShowFastStar(trail);
    form.cmdRun_Click();
    form.Timer1_Timer();  // year 0
    QImage first = form.drawing();
    QPoint star;
    // Scans row by row for the first pure yellow pixel: the star at year 0.
    for (int y = 0; y < first.height() && star.isNull(); ++y)
      for (int x = 0; x < first.width(); ++x)
        if (first.pixelColor(x, y) == QColor(255, 255, 0)) star = {x, y};
    ASSERT_FALSE(star.isNull());
    // Ten ticks take the star 10000 years on. Only with the trail does its yellow year-0 disc
    // remain; otherwise that pixel returns to the window colour.
    for (int tick = 1; tick <= 10; ++tick) form.Timer1_Timer();
    EXPECT_EQ(form.windowTitle(), "Drubelle     10000 years into the future.");
    if (trail)
      EXPECT_EQ(DrawnAt(star), QColor(255, 255, 0));
    else
      EXPECT_EQ(DrawnAt(star), form.palette().color(QPalette::Window));
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(WatchWindowTest, TimerFollowsRunStopAndErrors) {
  ShowFastStar(false);
  form.cboTimeStep->setEditText("2");
  form.cmdRun_Click();
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 2000);
  form.cmdStop_Click();
  EXPECT_FALSE(form.Timer1->isActive());
  // Steps of 0 pass Run and fail at the first timer tick, which shows error 11 once and stops the
  // timer.
  form.cboSteps->setEditText("0");
  form.cmdRun_Click();
  form.Timer1_Timer();
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_EQ(errors, std::vector<int>{11});
}

TEST_F(WatchWindowTest, ResizeClearsTheDrawing) {
  ShowFastStar(false);
  // Widening by 15 pixels and processing the resize event leaves a drawing as wide as the form,
  // cleared to the window colour.
  form.resize(form.width() + 15, form.height());
  QApplication::processEvents();
  QImage drawing = form.drawing();
  EXPECT_EQ(drawing.width(), form.width());
  EXPECT_EQ(drawing.pixelColor(drawing.width() / 2, drawing.height() / 2),
            form.palette().color(QPalette::Window));
}

TEST_F(WatchWindowTest, PrintingWithoutAPrinterShowsTheError) {
  if (!QPrinterInfo::defaultPrinter().isNull() || !QPrinterInfo::availablePrinters().isEmpty())
    GTEST_SKIP() << "this machine has a printer";
  // The zero-delay single shot closes whatever modal widget is active once the event loop runs, so
  // a dialog opened by cmdPrint_Click cannot block the test.
  QTimer::singleShot(0, [] {
    if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
  });
  form.cmdPrint_Click();
  EXPECT_EQ(errors, std::vector<int>{482});
}

TEST_F(WatchWindowTest, HelpWithoutItsFileShowsTheError) {
  // The folder is restored before the check, so a failed expectation does not leave later tests in
  // the data folder.
  std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(DRUBELLE_TEST_DATA);  // no drubelle.hlp there
  form.cmdHelp_Click();
  std::filesystem::current_path(here);
  EXPECT_EQ(errors, std::vector<int>{53});
}

}  // namespace
}  // namespace drubelle

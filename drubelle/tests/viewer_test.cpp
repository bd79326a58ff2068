/*
 * Tests Viewer against a canvas that only counts clears and discs, on the edge_stars data. Each
 * test changes the controls it needs. It then checks loading, the per-tick frames and their
 * colours and titles, the timer interval and the error numbers.
 */
#include "drubelle/viewer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "drubelle/viewer_error.h"

namespace drubelle {
namespace {

const std::filesystem::path kEdgeStars = DRUBELLE_TEST_DATA "/edge_stars.dat";

// Remembers what was drawn.
class RecordingCanvas : public Canvas {
 public:
  InnerSize Size() const override { return {12000, 7200}; }
  // Clear resets the disc count, so discs counts only what was drawn since the last clear.
  void Clear() override {
    ++clears;
    discs = 0;
  }
  void Discs(const std::vector<StarMark>& marks, Rgb, Rgb fill) override {
    discs += marks.size();
    last_fill = fill;
  }
  int clears = 0;
  size_t discs = 0;
  Rgb last_fill{};
};

class ViewerTest : public ::testing::Test {
 protected:
  // Every test starts from the whole sky with a magnitude cut of 99, 10 steps of 10000 years one
  // second apart.
  ViewerTest() : viewer(canvas, kEdgeStars) {
    viewer.controls.ra = "0";
    viewer.controls.ra_range = "24";
    viewer.controls.dec = "90";
    viewer.controls.dec_range = "180";
    viewer.controls.magnitude = "99";
    viewer.controls.increment = "10000";
    viewer.controls.steps = "10";
    viewer.controls.time_step = "1";
  }
  // Returns the ViewerError number thrown by f, or 0 when f returns normally.
  static int ErrorNumber(const std::function<void()>& f) {
    try {
      f();
    } catch (const ViewerError& e) {
      return e.number();
    }
    return 0;
  }
  RecordingCanvas canvas;
  Viewer viewer;
};

TEST_F(ViewerTest, LoadDoesNothingUntilTheFieldCombosAreFilled) {
  // Emptying any one of the five field combos makes Load return nothing without clearing the
  // canvas.
  for (std::string Controls::*combo : {&Controls::ra, &Controls::ra_range, &Controls::dec,
                                       &Controls::dec_range, &Controls::magnitude}) {
    Controls filled = viewer.controls;
    viewer.controls.*combo = "";
    EXPECT_FALSE(viewer.Load());
    EXPECT_EQ(canvas.clears, 0);
    viewer.controls = filled;
  }
  // The combos that only the animation reads may stay empty.
  viewer.controls.steps = viewer.controls.increment = "";
  // The declination window is [-90, 90), so a star whose floored declination is 90 lies outside.
  std::optional<std::string> kept = viewer.Load();
  ASSERT_TRUE(kept);
  EXPECT_EQ(viewer.kept().size(), 13u);  // all but the star at exactly +90
  EXPECT_EQ(canvas.discs, 13u);
  EXPECT_EQ(viewer.title(), "Drubelle");
}

TEST_F(ViewerTest, LoadFailures) {
  Viewer missing(canvas, "no-such-catalog.dat");
  missing.controls = viewer.controls;
  EXPECT_EQ(ErrorNumber([&] { missing.Load(); }), 53);
  // "0.5" rounds to 0 (halves to even) and "x" reads as 0, so all four give a range below 1.
  for (const char* range : {"0", "0.5", "-3", "x"}) {
    viewer.controls.dec_range = range;
    EXPECT_EQ(ErrorNumber([&] { viewer.Load(); }), 11) << range;
    EXPECT_EQ(canvas.discs, 0u);
  }
}

TEST_F(ViewerTest, TenStepsDrawElevenFramesFromYellowToRed) {
  ASSERT_TRUE(viewer.Load());
  viewer.Run();
  EXPECT_EQ(viewer.timer_interval_ms(), 1000);
  // Ticks 0 through 10 give eleven frames. Tick n shows 10000 × n years with green 255 - 25n.
  for (long tick = 0; tick <= 10; ++tick) {
    std::optional<Frame> frame = viewer.Tick();
    ASSERT_TRUE(frame) << tick;
    EXPECT_EQ(frame->counter, tick);
    EXPECT_EQ(frame->years, 10000.0 * tick);
    EXPECT_EQ(frame->fill, (Rgb{255, uint8_t(255 - 25 * tick), 0}));
    EXPECT_EQ(canvas.last_fill, frame->fill);
  }
  EXPECT_EQ(viewer.title(), "Drubelle     100000 years into the future.");
  int clears = canvas.clears;
  // Past the last step, Tick returns nothing and draws nothing, yet the interval stays.
  EXPECT_FALSE(viewer.Tick());
  EXPECT_FALSE(viewer.Tick());
  EXPECT_EQ(canvas.clears, clears);  // later ticks draw nothing
  EXPECT_EQ(viewer.timer_interval_ms(), 1000);
}

TEST_F(ViewerTest, ColourStepIsAtLeastOneAndTheGreenStopsAtZero) {
  viewer.controls.steps = "300";
  ASSERT_TRUE(viewer.Load());
  viewer.Run();
  for (int i = 0; i < 256; ++i) viewer.Tick();
  EXPECT_EQ(canvas.last_fill, (Rgb{255, 0, 0}));
  // Run restarts the count with the changed steps and direction, without a new Load.
  viewer.controls.steps = "2";
  viewer.controls.direction = Direction::kPast;
  viewer.Run();
  viewer.Tick();
  std::optional<Frame> second = viewer.Tick();
  EXPECT_EQ(second->fill, (Rgb{255, 128, 0}));  // 255 - 127
  EXPECT_EQ(second->title, "Drubelle     10000 years into the past.");
}

TEST_F(ViewerTest, TrailKeepsEarlierFrames) {
  viewer.controls.trail = true;
  ASSERT_TRUE(viewer.Load());
  int clears = canvas.clears;
  viewer.Run();
  viewer.Tick();
  viewer.Tick();
  EXPECT_EQ(canvas.clears, clears);
  // With the trail nothing is cleared between frames, so the loaded frame and two ticks make three
  // sets of discs.
  EXPECT_EQ(canvas.discs, 3 * viewer.kept().size());
}

TEST_F(ViewerTest, StopAndRunStartOver) {
  ASSERT_TRUE(viewer.Load());
  viewer.Run();
  viewer.Tick();
  viewer.Tick();
  viewer.Stop();
  // Stop turns the timer off and the next Tick starts again at counter 0. A time step of 0 leaves
  // the timer off, and 0.25 s gives 250 ms.
  EXPECT_FALSE(viewer.timer_interval_ms());
  EXPECT_EQ(viewer.Tick()->counter, 0);
  viewer.controls.time_step = "0";
  viewer.Run();
  EXPECT_FALSE(viewer.timer_interval_ms());
  viewer.controls.time_step = "0.25";
  viewer.Run();
  EXPECT_EQ(viewer.timer_interval_ms(), 250);
  viewer.Load();
  EXPECT_FALSE(viewer.timer_interval_ms());  // Load stops the timer and resets the colour
  EXPECT_EQ(canvas.last_fill, kYellow);
}

TEST_F(ViewerTest, StepsOrRangesBelowOneStopTheTimerWithOneError) {
  ASSERT_TRUE(viewer.Load());
  // A count or range of 0 passes Run and is met on the next Tick. That tick throws error 11, stops
  // the timer and draws nothing.
  for (auto [combo, text] : {std::pair{&Controls::steps, "0"}, {&Controls::ra_range, "0"}}) {
    Controls good = viewer.controls;
    viewer.controls.*combo = text;
    viewer.Run();
    size_t discs = canvas.discs;
    EXPECT_EQ(ErrorNumber([&] { viewer.Tick(); }), 11);
    EXPECT_FALSE(viewer.timer_interval_ms());
    EXPECT_EQ(canvas.discs, discs);
    viewer.controls = good;
  }
}

}  // namespace
}  // namespace drubelle

/*
 * Checks the frame-blink logic in two layers. The first layer is free functions: frames in time
 * order, wrapping positions, timer interval, search radius, detection box, and normalising and
 * flipping offsets. The second layer is a fixture that fills the global ImageSlots, ObjListSlots
 * and LoadedImageCount. It then runs a whole BlinkFrames series through Add and Prepare. The
 * fixture's TearDown clears those globals again so later tests start from empty slots.
 */
#include "quillmere/ui/logic/blink_frames.h"

#include <gtest/gtest.h>

#include <memory>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/objects.h"

namespace qm {
namespace {

// The result lists input indices sorted by time. Equal times keep their input order: 0.4167 occurs
// at 1 and 3, so 1 comes before 3, then 2 (0.4201), then 0 (0.4236).
TEST(BlinkFrames, ShowsFramesInTimeOrderWhateverTheSlots) {
  // 22:10, 22:00, 22:05 and a second image at 22:00 that keeps its place after the first.
  EXPECT_EQ(TimeOrder({0.4236, 0.4167, 0.4201, 0.4167}), (std::vector<int>{1, 3, 2, 0}));
  EXPECT_TRUE(TimeOrder({}).empty());
}

TEST(BlinkFrames, PositionsWrapBothWays) {
  // Positions run from 1 to count. Going back from 1 of 3 gives 3, going forward from 3 gives 1,
  // and a count of 0 gives 0.
  struct Case { int position, delta, count, expected; };
  const Case cases[] = {
      {1, -1, 3, 3}, {3, +1, 3, 1}, {2, +1, 3, 3}, {1, +1, 1, 1},
      {1, -1, 0, 0},  // no frames: nothing to show, no endless loop
  };
  for (const Case& c : cases)
    EXPECT_EQ(WrapPosition(c.position, c.delta, c.count), c.expected)
        << c.position << " " << c.delta << " of " << c.count;

  // With nothing added, both directions answer -1.
  BlinkFrames none;
  EXPECT_EQ(none.Step(+1), -1);
  EXPECT_EQ(none.Step(-1), -1);
}

TEST(BlinkFrames, TimerIntervalAndSearchRadius) {
  // These match 1000 ms divided by the argument: 4 gives 250 and 3 gives 333.
  EXPECT_EQ(BlinkInterval(4), 250);
  EXPECT_EQ(BlinkInterval(3), 333);
  struct Case { int align_pixels, radius; };
  // With 1000 and 800 as the first arguments, 300 and 50 come back unchanged while 0 and 900 give
  // 1000.
  for (Case c : {Case{300, 300}, Case{0, 1000}, Case{900, 1000}, Case{50, 50}})
    EXPECT_EQ(BlinkSearchRadius(1000, 800, c.align_pixels), c.radius) << c.align_pixels;
  struct Box { int align_pixels; uint16_t box; };
  // Zero gives no box, any value from 1 to 256 gives 256, and 700 passes through.
  for (Box b : {Box{0, 0}, Box{1, 256}, Box{255, 256}, Box{256, 256}, Box{700, 700}})
    EXPECT_EQ(AlignmentDetectionBox(b.align_pixels), b.box) << b.align_pixels;
}

TEST(BlinkFrames, OffsetsNormaliseAndFlipBack) {
  std::vector<FrameOffset> offsets{{0, 5}, {-7, 2}, {-4, 9}};
  // The smallest dx (-7) and dy (2) are moved to 0, giving dx 7,0,3 and dy 3,0,7. The returned
  // extent is each span: 0-(-7)=7 and 9-2=7.
  const FrameOffset extent = NormaliseOffsets(offsets);
  EXPECT_EQ(extent.dx, 7);
  EXPECT_EQ(extent.dy, 7);
  auto dxs = [&] { return std::vector<int>{offsets[0].dx, offsets[1].dx, offsets[2].dx}; };
  auto dys = [&] { return std::vector<int>{offsets[0].dy, offsets[1].dy, offsets[2].dy}; };
  EXPECT_EQ(dxs(), (std::vector<int>{7, 0, 3}));

  // Flipping x replaces each dx by 7-dx (7,0,3 becomes 0,7,4). Flipping twice restores it, and
  // flipping y leaves dx alone.
  FlipOffsets(offsets, true, false);
  EXPECT_EQ(dxs(), (std::vector<int>{0, 7, 4}));
  EXPECT_EQ(dys(), (std::vector<int>{3, 0, 7}));
  FlipOffsets(offsets, true, false);
  EXPECT_EQ(dxs(), (std::vector<int>{7, 0, 3}));
  FlipOffsets(offsets, false, true);
  EXPECT_EQ(dys(), (std::vector<int>{4, 7, 0}));
  EXPECT_EQ(dxs(), (std::vector<int>{7, 0, 3}));
}

// Three blank images, the middle one with a list left from an earlier reduction: a transform
// but no object to align on.
class BlinkSeries : public ::testing::Test {
 protected:
  void SetUp() override {
    // Observation times per slot: slot 1 is earliest, then slot 2, then slot 0, which gives the
    // order 1,2,0 checked below.
    const double times[] = {2461000.60, 2461000.50, 2461000.55};
    for (int slot = 0; slot < 3; ++slot) {
      ImageSlots[size_t(slot)] = std::make_unique<TCCD>();
      ImageSlots[size_t(slot)]->Resize(64, 48);
      ImageSlots[size_t(slot)]->ObsTime = times[slot];
    }
    LoadedImageCount = 3;
    ObjListSlots[1] = std::make_unique<TObjList>();
    ObjListSlots[1]->C = {40, 1, 0, -12, 0, 1};
  }
  void TearDown() override {
    for (auto& image : ImageSlots) image.reset();
    for (auto& list : ObjListSlots) list.reset();
    LoadedImageCount = 0;
  }
};

TEST_F(BlinkSeries, FrameWithoutObjectsStaysAtTheOrigin) {
  BlinkFrames frames;
  // No object lists are passed, so every frame has nothing to align on and its offset must stay
  // 0,0.
  for (int slot = 0; slot < 3; ++slot) frames.Add(slot, nullptr);
  frames.Prepare();
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(frames.Offset(frame).dx, 0);
    EXPECT_EQ(frames.Offset(frame).dy, 0);
  }
  EXPECT_EQ(frames.Order(), (std::vector<int>{1, 2, 0}));
  // Current and Step answer slot numbers. The first frame in time order is slot 1, and stepping
  // back from it wraps to the last one, slot 0.
  EXPECT_EQ(frames.Current(), 1);
  EXPECT_EQ(frames.Step(-1), 0);
  EXPECT_TRUE(frames.UsesSlot(2));
  EXPECT_FALSE(frames.UsesSlot(3));
  // The lists are given back as they were: empty.
  for (int slot = 0; slot < 3; ++slot) EXPECT_TRUE(ObjListSlots[size_t(slot)]->Empty());
}

}  // namespace
}  // namespace qm

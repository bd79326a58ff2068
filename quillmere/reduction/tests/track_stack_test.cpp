// Track and stack: the combine rules, missing pixels, the shift of a motion and re-stacking.
// The pixel rule as a whole is checked against numpy by check_stack.py.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/tests/image_files.h"
#include "quillmere/reduction/scripted_dialogs.h"
#include "quillmere/reduction/track_stack.h"

namespace qm {
namespace {

using testing::Fits16;
using testing::TempFile;
using testing::WriteBytes;

TEST(StackCombine, FunctionsOverPositiveValues) {
  struct Case {
    std::vector<double> values;
    double sum, mean, median;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, 0, 0},
      {{10.5, 0, 20.25, -1}, 61, 15, 15},  // two of four: twice their sum, truncated
      {{3, 1, 2}, 6, 2, 2},
      {{2, 3}, 5, 2, 2},                // halves round to even
      {{2.5, 3.5, 0, 9}, 20, 5, 3.5},   // odd count: the middle value itself
      {{40000, 30000}, 65535, 35000, 35000},
      {{30000.75, 0}, 60001, 30001, 30000.75},
  };
  for (const Case& c : cases) {
    std::vector<double> v = c.values;
    EXPECT_EQ(SumOfPositive(v), c.sum) << ::testing::PrintToString(c.values);
    EXPECT_EQ(MeanOfPositive(v), c.mean) << ::testing::PrintToString(c.values);
    EXPECT_EQ(MedianOfPositive(v), c.median) << ::testing::PrintToString(c.values);
  }
}

class Stack : public ::testing::Test {
 protected:
  void SetUp() override { Settings = TSettings{}; }
  void TearDown() override { Settings = TSettings{}; }

  template <class F>
  std::string Write(int width, int height, F value) {
    const std::string path = TempFile("img" + std::to_string(count_++) + ".fits");
    WriteBytes(path, Fits16(width, height, value));
    return path;
  }
  template <class F>
  std::unique_ptr<TCCD> Make(int width, int height, F value) {
    auto image = std::make_unique<TCCD>();
    LoadImageOptions options;
    options.no_progress = true;
    image->LoadImage(ui, Write(width, height, value), options);
    return image;
  }
  std::vector<uint16_t> Pixels(const TCCD& image) {
    std::vector<uint16_t> p;
    for (int y = 0; y < image.Height; ++y) p.insert(p.end(), image.Row(y), image.Row(y) + image.Width);
    return p;
  }

  int count_ = 0;
  std::ostringstream messages;
  HeadlessUserInterface ui{messages};
  ScriptedReductionDialogs dialogs{ui.Answers(), messages};
};

TEST_F(Stack, OneImageIsKeptOrSkySubtracted) {
  auto image = Make(20, 10, [](int x, int y) { return 100 + x + 20 * y; });
  const std::vector<uint16_t> before = Pixels(*image);
  TCCD* list[] = {image.get()};
  for (uint8_t mode : {kStackAverage, kStackMedian}) {
    CombineShifted(list, std::vector<double>{0}, std::vector<double>{0}, 1, mode, nullptr);
    EXPECT_EQ(Pixels(*image), before) << int(mode);
  }
  // 0.5 % of 200 pixels is the lowest one, 100: it becomes missing and the rest drop by 100.
  CombineShifted(list, std::vector<double>{0}, std::vector<double>{0}, 1, kStackAdd, nullptr);
  EXPECT_EQ(image->GetPixel(0, 0), 0);
  EXPECT_EQ(image->GetPixel(19, 9), 100 + 19 + 180 - 100);
}

TEST_F(Stack, MissingNeighboursAreLeftOut) {
  // Image 1 has one pixel of data, at (5, 3); everything else is missing.
  auto first = Make(12, 8, [](int, int) { return 50; });
  auto second = Make(12, 8, [](int x, int y) { return x == 5 && y == 3 ? 400 : 0; });
  TCCD* images[] = {first.get(), second.get()};
  // Shift (1, -0.5): (x, y) reads (x - 1, y) and (x - 1, y + 1) by halves; the neighbours
  // towards x - 2 have weight 0. (7, 3) has only the data at weight 0: missing, not 0 / 0.
  CombineShifted(images, std::vector<double>{0, 1}, std::vector<double>{0, -0.5}, 2, kStackAverage, nullptr);
  EXPECT_EQ(first->GetPixel(6, 3), 225);
  EXPECT_EQ(first->GetPixel(6, 2), 225);
  EXPECT_EQ(first->GetPixel(7, 3), 50);
  EXPECT_EQ(first->GetPixel(7, 2), 50);
  EXPECT_EQ(first->GetPixel(5, 3), 50);

  // Shift (-0.25, 0): (x, y) reads 0.75 of (x + 0, y) and 0.25 of (x + 1, y), missing ones left
  // out: (4, 3) takes the data alone; (5, 3) takes it alone as well.
  auto third = Make(12, 8, [](int x, int y) { return x == 5 && y == 3 ? 400 : 0; });
  auto base = Make(12, 8, [](int, int) { return 50; });
  TCCD* fractional[] = {base.get(), third.get()};
  CombineShifted(fractional, std::vector<double>{0, -0.25}, std::vector<double>{0, 0}, 2, kStackMedian, nullptr);
  EXPECT_EQ(base->GetPixel(4, 3), 225);
  EXPECT_EQ(base->GetPixel(5, 3), 225);
  EXPECT_EQ(base->GetPixel(6, 3), 50);
  EXPECT_EQ(base->GetPixel(3, 3), 50);
}

TEST_F(Stack, EveryCountCombinesAsTheFunctions) {
  // Unshifted images with missing pixels: each pixel is the function of its column of values,
  // for every count the pixel loops sort or sum. 300 columns: two tiles, the second partly
  // filled, each run through the sort in blocks.
  std::mt19937 rng(3);
  constexpr int kWide = 300;
  for (int n = 1; n <= 27; ++n) {
    std::vector<std::unique_ptr<TCCD>> owned;
    std::vector<TCCD*> images;
    for (int i = 0; i < n; ++i) {
      // Row 0 holds every value: its pixels take the comparators that lead to the middle only.
      owned.push_back(Make(kWide, 3, [&](int, int y) { return y > 0 && rng() % 4 == 0 ? 0 : 1 + rng() % 60000; }));
      images.push_back(owned.back().get());
    }
    for (uint8_t mode : {kStackAverage, kStackMedian}) {
      std::vector<uint16_t> want;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < kWide; ++x) {
          std::vector<double> column;
          for (const TCCD* image : images) column.push_back(image->GetPixel(x, y));
          want.push_back(uint16_t(std::nearbyint(mode == kStackMedian ? MedianOfPositive(column) : MeanOfPositive(column))));
        }
      const std::vector<uint16_t> first = Pixels(*images[0]);
      CombineShifted(images, std::vector<double>(size_t(n), 0.0), std::vector<double>(size_t(n), 0.0), n, mode, nullptr);
      EXPECT_EQ(Pixels(*images[0]), want) << n << " images, mode " << int(mode);
      for (int y = 0; y < 3; ++y) std::copy_n(first.begin() + y * kWide, kWide, images[0]->Row(y));
    }
  }
}

TEST_F(Stack, MediansNearAHalfRoundAsTheExactValues) {
  // Images 1.. are read half a pixel over and 2^-30 more: (x, y) takes (p + q) / 2 + 2^-30 (q - p)
  // of its pixel p and the next one q, exactly, and no float holds that. With pixels of a few
  // levels, many middle values (or means of the middle two) lie 2^-30 off a half: they round
  // by that small part, which the nearest floats lose. Rows 1 and 2 have missing pixels, so
  // that odd and even counts meet in one tile; row 0 has every value.
  constexpr double kOff = 0x1p-30;
  constexpr int kWide = 300;
  std::mt19937 rng(5);
  for (int n : {2, 4, 5, 24, 25}) {
    std::vector<std::unique_ptr<TCCD>> owned;
    std::vector<TCCD*> images;
    for (int i = 0; i < n; ++i) {
      owned.push_back(Make(kWide, 3, [&](int, int y) { return y > 0 && rng() % 5 == 0 ? 0 : 100 + rng() % 4; }));
      images.push_back(owned.back().get());
    }
    auto sample = [&](int i, int x, int y) {
      const double p = images[size_t(i)]->GetPixel(x, y);
      const double q = i == 0 || x + 1 == kWide ? 0 : images[size_t(i)]->GetPixel(x + 1, y);
      if (i == 0 || q == 0) return p;
      return p == 0 ? q : (0.5 - kOff) * p + (0.5 + kOff) * q;
    };
    std::vector<uint16_t> want;
    int lost_by_floats = 0;  // pixels whose median from the nearest floats rounds otherwise
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < kWide; ++x) {
        std::vector<double> exact, floats;
        for (int i = 0; i < n; ++i) {
          exact.push_back(sample(i, x, y));
          floats.push_back(float(exact.back()));
        }
        want.push_back(uint16_t(std::nearbyint(MedianOfPositive(exact))));
        lost_by_floats += std::nearbyint(MedianOfPositive(floats)) != want.back();
      }
    EXPECT_GT(lost_by_floats, 10) << n << " images";
    std::vector<double> shift_x(size_t(n), -(0.5 + kOff));
    shift_x[0] = 0;
    CombineShifted(images, shift_x, std::vector<double>(size_t(n), 0.0), n, kStackMedian, nullptr);
    EXPECT_EQ(Pixels(*images[0]), want) << n << " images";
  }
}

TEST_F(Stack, ShiftsFollowTheSky) {
  // North down and east left, as the reduction expects: X (west) along +x, Y (north) along -y,
  // 2 arcsec per pixel.
  TCCD first;
  first.PixelWidth = first.PixelHeight = 0.01f;
  const double scale = 2.0 / 206243.86;  // [rad/pixel] with the program's constant
  first.PlateX[0] = 1e-9;
  first.PlateY[0] = 1e-9;
  first.PlateX[1] = scale;
  first.PlateY[2] = -scale;
  TStackRecord record;
  record.ObsTimes = {2460000.5, 2460000.5 + 10 / 1440.0};
  record.OffsetX = {0, 1.5f};
  record.OffsetY = {0, -0.5f};
  struct Case {
    double pa, x, y;  // the object moves 10 pixels in 10 minutes towards pa
  };
  // Image 1 is read at (x, y) - shift: a northward mover (towards -y) needs shift y = +10.
  const Case cases[] = {{0, 0, 10}, {90, 10, 0}, {180, 0, -10}, {270, -10, 0}};
  for (const Case& c : cases) {
    const StackShifts s = MotionShifts(first, record, c.pa, 2.0);
    EXPECT_EQ(s.x[0], 0);
    EXPECT_NEAR(s.x[1], c.x + 1.5, 1e-4) << c.pa;
    EXPECT_NEAR(s.y[1], c.y - 0.5, 1e-4) << c.pa;
  }
  // No motion needs no plate; a motion without one is refused.
  TCCD unsolved;
  EXPECT_EQ(MotionShifts(unsolved, record, 30, 0).x[1], 1.5);
  EXPECT_THROW(MotionShifts(unsolved, record, 30, 1.0), std::runtime_error);
}

TEST_F(Stack, ReStackReloadsAndChecksSizes) {
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i)
    files.push_back(Write(16, 12, [i](int x, int y) { return 100 + 10 * i + x + y; }));
  std::vector<std::unique_ptr<TCCD>> owned;
  std::vector<TCCD*> images;
  for (const std::string& f : files) {
    owned.push_back(std::make_unique<TCCD>());
    LoadImageOptions options;
    options.no_progress = true;
    owned.back()->LoadImage(ui, f, options);
    owned.back()->ObsTime = 2460000.5 + double(images.size()) / 1440;
    images.push_back(owned.back().get());
  }
  TStackRecord record;
  AlignImagesForStack(images, record);
  record.OffsetX = {0, 1, 2};
  TCCD& stacked = *images[0];
  stacked.Stack = record;
  stacked.WCS.CRPIX1 = 8.5;
  StackImages(ui, dialogs, images, kStackAverage, stacked.Stack, 0, 0);
  const std::vector<uint16_t> once = Pixels(stacked);
  EXPECT_EQ(stacked.GetPixel(5, 5), 119);  // mean of 110, 119 (from 4, 5) and 128 (from 3, 5)
  EXPECT_EQ(stacked.Stack.Mode, kStackAverage);

  // Again from the files: the same pixels, and the reference pixel is not moved twice.
  stacked.StackOffsetX = 0.25;  // as a stack along a motion leaves it
  stacked.WCS.CRPIX1 -= 0.25;
  ReStackImages(ui, dialogs, stacked, kStackAverage, 0, 0);
  EXPECT_EQ(Pixels(stacked), once);
  EXPECT_EQ(stacked.WCS.CRPIX1, 8.5);

  // A file that changed its size stops the re-stack and leaves the stack as it was.
  WriteBytes(files[2], Fits16(12, 12, [](int, int) { return 7; }));
  EXPECT_THROW(ReStackImages(ui, dialogs, stacked, kStackMedian, 0, 0), std::runtime_error);
  EXPECT_EQ(Pixels(stacked), once);
  EXPECT_EQ(stacked.Stack.Mode, kStackAverage);
}

}  // namespace
}  // namespace qm

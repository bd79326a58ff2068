/*
 * Tests the display-range logic: scaling a histogram into bins, drawing its columns with heights
 * and greys, moving the background and range-end sliders, checking typed background/range pairs,
 * and carrying a range over to another image. HistogramOf turns a list of values into a one-row
 * image so the histogram is built the same way as for a real frame.
 */
#include "quillmere/ui/logic/display_range.h"

#include <gtest/gtest.h>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/histogram.h"

namespace qm {
namespace {

// The histogram covers columns 0 to n-1 of row 0 of a one-row image.
THistogram HistogramOf(const std::vector<uint16_t>& values) {
  TCCD image;
  image.Resize(int(values.size()), 1);
  for (size_t x = 0; x < values.size(); ++x) image.SetPixel(int(x), 0, values[x]);
  THistogram histogram;
  histogram.Compute(image, 0, nullptr, 0, int(values.size()) - 1, 0);
  return histogram;
}

TEST(DisplayRange, SpanStaysWithinTheLevels) {
  const THistogram ramp = HistogramOf({1, 100, 30000, 65535});
  const HistogramSpan full = ScaleHistogram(ramp, 0, 65535, 256);
  // The span starts at 0 and never ends above 65535, the top 16-bit level.
  EXPECT_EQ(full.low, 0);
  EXPECT_LE(full.high, 65535);
  EXPECT_EQ(full.bin_width, 256);  // round(65535 / 256 + 0.5)

  // One value everywhere: the span is empty but a bin is still a value wide.
  const THistogram flat = HistogramOf(std::vector<uint16_t>(50, 1000));
  // With all 50 pixels at 1000 the span is empty, but the bin width is kept at 1 or more.
  const HistogramSpan one = ScaleHistogram(flat, 1000, 1, 400);
  EXPECT_GE(one.bin_width, 1);
  const HistogramPicture picture = DrawHistogramColumns(flat, one, 1000, 1, 400, 110, false);
  EXPECT_EQ(picture.top, 55u);
  uint64_t sum = 0;
  for (const HistogramColumn& c : picture.columns) sum += c.sum;
  // Summing every column must recover all 50 pixels, so none are lost to binning.
  EXPECT_EQ(sum, 50u);
}

TEST(DisplayRange, BarsAndGreys) {
  // 10 pixels at 100, 1 at 200, value 0 left out.
  std::vector<uint16_t> values(10, 100);
  values.push_back(200);
  values.push_back(0);
  const THistogram histogram = HistogramOf(values);
  const HistogramSpan span{0, 300, 1};
  const HistogramPicture picture = DrawHistogramColumns(histogram, span, 50, 100, 300, 120, false);
  // The tallest column is scaled against the 11 counted pixels, since value 0 is not counted.
  EXPECT_EQ(picture.top, 11u);
  EXPECT_EQ(picture.columns[0].sum, 0u);
  EXPECT_EQ(picture.columns[100].height, 100);  // round(10 / 11 x 110)
  EXPECT_EQ(picture.columns[200].height, 10);   // round(1 / 11 x 110)
  // The grey ramp runs from black at 50 to white at 150, so 100 is halfway. The last call's true
  // flag turns column 10 from 0 to 255.
  EXPECT_EQ(picture.columns[100].grey, 128);    // round(255 x 50 / 100)
  EXPECT_EQ(picture.columns[10].grey, 0);
  EXPECT_EQ(picture.columns[250].grey, 255);
  EXPECT_EQ(DrawHistogramColumns(histogram, span, 50, 100, 300, 120, true).columns[10].grey, 255);
}

TEST(DisplayRange, SlidersStopShortOfEachOther) {
  const HistogramSpan span{100, 1100, 10};
  // The background slider moves while bk + rng stays at 500, so the range end does not follow it.
  const SliderMove bk = MoveBackgroundSlider(span, 60, 50, 200, 300);
  EXPECT_EQ(bk.position, 49);
  EXPECT_EQ(bk.bk, 590);
  EXPECT_EQ(bk.bk + bk.rng, 500);  // the end stays where it was...
  const SliderMove end = MoveRangeEndSlider(span, 5, 10, 200);
  // Asked for position 5, the range-end slider stops at 11, keeping rng at 10.
  EXPECT_EQ(end.position, 11);
  EXPECT_EQ(end.rng, 10);
  const SliderMove fine = MoveBackgroundSlider(span, 20, 50, 200, 300);
  EXPECT_EQ(fine.bk, 300);
  EXPECT_EQ(fine.rng, 200);
}

TEST(DisplayRange, EditsRefuseRangesPastTheTop) {
  struct Case { long long bk, rng; bool valid; };
  // A pair passes only when bk is not negative, rng is at least 1 and bk + rng stays at or below
  // 65535. So 60000+5535 passes, but 60000+5536 and 65535+1 fail.
  for (Case c : {Case{0, 1, true}, Case{65534, 1, true}, Case{65535, 1, false},
                 Case{60000, 5536, false}, Case{60000, 5535, true}, Case{10, 0, false},
                 Case{-1, 10, false}})
    EXPECT_EQ(ValidDisplayRange(c.bk, c.rng), c.valid) << c.bk << " " << c.rng;
}

TEST(DisplayRange, ImageWithoutDataKeepsItsRange) {
  const THistogram reference = HistogramOf({10, 20, 30, 40});
  TCCD empty;
  empty.Resize(4, 4);
  empty.SetDisplayRange(7, 9, false, false, false);
  // The image has no data, so it answers false and keeps its low level 7, with the high end at 7 +
  // 9 = 16.
  EXPECT_FALSE(ApplyRangeAtSameRanks(reference, 20, 10, empty, true, false, false));
  EXPECT_EQ(empty.DisplayLow, 7);
  EXPECT_EQ(empty.DisplayHigh, 16);
  EXPECT_FALSE(empty.LogDisplay);
}

}  // namespace
}  // namespace qm

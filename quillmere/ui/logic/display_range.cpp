/*
 * Holds the arithmetic of the histogram dialog. ScaleHistogram picks a span of whole bins around
 * the display range, and DrawHistogramColumns sums the counts in each bin into a column with a bar
 * height and a grey. The slider functions map a column back to a value through the same span, so
 * the picture and the sliders must share the one span. RangeAtSameRanks finds the range in another
 * image at the percentile ranks the current range has in a reference histogram, and
 * ApplyRangeAtSameRanks sets that range on the image.
 */
#include "quillmere/ui/logic/display_range.h"

#include <algorithm>
#include <cmath>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/histogram.h"

namespace qm {

HistogramSpan ScaleHistogram(const THistogram& histogram, int bk, int rng, int width) {
  // The span opens 10% of the range below the background, or lower when the 0.5th percentile is
  // lower, and never below 0. For example, bk 1000, rng 2000 and a 0.5th percentile of 900 give
  // low 800.
  double low = std::max(0.0, std::min(bk - 0.1 * rng, double(histogram.GetPercentile(0.5f))));
  double high = std::min(65535.0, std::max(bk + 1.2 * rng, double(histogram.GetPercentile(95.0f))));
  HistogramSpan span;
  // An image of one value spans nothing: a bin is still one value wide.
  span.bin_width = std::max(1, int(std::lround((high - low) / std::max(width, 1) + 0.5)));
  // Low is rounded down and high rounded up to whole bins. For example, low 800, high 3400 and
  // width 256 give bin_width lround(2600/256+0.5) = 11, low 72*11 = 792 and high 310*11 = 3410.
  span.low = int(std::trunc(low / span.bin_width)) * span.bin_width;
  span.high = std::min(65535, int(std::trunc(high / span.bin_width + 1)) * span.bin_width);
  return span;
}

HistogramPicture DrawHistogramColumns(const THistogram& histogram, const HistogramSpan& span,
                                      int bk, int rng, int width, int height, bool invert) {
  HistogramPicture picture;
  picture.columns.resize(size_t(std::max(width, 0)));
  uint64_t largest = 0;
  for (int x = 0; x < width; ++x) {
    HistogramColumn& column = picture.columns[size_t(x)];
    column.first_value = span.Value(x);
    // The end is capped at 65536, so the last column reads no value past the 16-bit range.
    const int end = std::min(65536, column.first_value + span.bin_width);
    // The loop starts at 1, so the count of value 0 never adds to a column.
    for (int v = std::max(1, column.first_value); v < end; ++v) column.sum += histogram.Count(uint16_t(v));
    largest = std::max(largest, column.sum);
    // The grey ramps from 0 at bk to 255 at bk + rng. Values outside that range clamp to black or
    // white before any inversion.
    const int grey = std::clamp(int(std::lround(255.0 * (column.first_value - bk) / rng)), 0, 255);
    column.grey = invert ? 255 - grey : grey;
  }
  // The scale top is 1.1 times the largest sum, which leaves headroom above the tallest bar.
  picture.top = uint64_t(std::llround(1.1 * double(largest)));
  for (HistogramColumn& column : picture.columns) {
    if (column.sum == 0) continue;
    // Empty columns keep height 0, and others get at least 1 pixel. For example, sum 500, top 1100
    // and height 110 give lround(500/1100*100) = 45.
    column.height = picture.top == 0 ? 1
                    : std::max(1, int(std::lround(double(column.sum) / double(picture.top) *
                                                  (height - 10))));
  }
  return picture;
}

bool RangeAtSameRanks(const THistogram& reference, int bk, int rng, const THistogram& image,
                      RangeAtRanks& result) {
  if (image.Total() == 0) return false;
  // The ranks are the percentages of reference pixels below bk and below bk + rng, clamped to the
  // 16-bit range.
  const float low_rank = reference.PercentBelow(uint16_t(std::clamp(bk, 0, 65535)));
  const float high_rank = reference.PercentBelow(uint16_t(std::clamp(bk + rng, 0, 65535)));
  result.low = image.GetPercentile(low_rank);
  // The range is at least 1, even when both ranks land on the same value in the image.
  result.range = std::max(1, int(image.GetPercentile(high_rank)) - int(result.low));
  return true;
}

bool ApplyRangeAtSameRanks(const THistogram& reference, int bk, int rng, TCCD& image,
                           bool logarithmic, bool invert, bool render) {
  THistogram histogram;
  // The image's own histogram is computed here, and its values at the reference ranks become the
  // new range.
  histogram.Compute(image, 0, nullptr, image.Height - 1, image.Width - 1, 0);
  RangeAtRanks range;
  if (!RangeAtSameRanks(reference, bk, rng, histogram, range)) return false;
  image.SetDisplayRange(range.low, range.range, render, logarithmic, invert);
  return true;
}

}  // namespace qm

namespace qm {

SliderMove MoveBackgroundSlider(const HistogramSpan& span, int position, int end_position, int bk,
                                int rng) {
  SliderMove move;
  // The background stops one column left of the range-end slider. The range is recomputed so the
  // end bk + rng stays put: for example, bk 1000 and rng 2000 with the new bk 1200 give rng 1800.
  move.position = std::min(position, end_position - 1);
  move.bk = span.Value(move.position);
  move.rng = bk + rng - move.bk;
  return move;
}

SliderMove MoveRangeEndSlider(const HistogramSpan& span, int position, int bk_position, int bk) {
  SliderMove move;
  // The range end stays at least one column right of the background, which keeps the returned rng
  // at least one bin wide.
  move.position = std::max(position, bk_position + 1);
  move.bk = bk;
  move.rng = span.Value(move.position) - bk;
  return move;
}

}  // namespace qm

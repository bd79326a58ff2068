#pragma once
// The arithmetic of the background-and-range dialog over a histogram, without any window: the
// span a histogram picture shows, its columns, the slider positions, and the range carried to
// other images by percentile rank.
#include <cstdint>
#include <vector>

namespace qm {

class TCCD;
class THistogram;

// The displayed span of a histogram picture `width` columns wide for the display range `bk` ..
// `bk` + `rng`: whole bins of `bin_width` values (at least 1) from `low` to `high`, within
// 0 .. 65535.
struct HistogramSpan {
  int low = 0, high = 0, bin_width = 1;
  // Slider position (column) of a value.
  int Column(int value) const { return (value - low) / bin_width; }
  // First value of a column.
  int Value(int column) const { return low + column * bin_width; }
};
HistogramSpan ScaleHistogram(const THistogram& histogram, int bk, int rng, int width);

struct HistogramColumn {
  int first_value = 0;
  uint64_t sum = 0;  // counts of the column's bin_width values
  int height = 0;    // [pixel] of the bar
  int grey = 0;      // 0..255
};
// The columns of a histogram picture `height` pixels high (10 of them left above the tallest
// bar's share) and their top of scale: 1.1 times the largest sum.
struct HistogramPicture {
  std::vector<HistogramColumn> columns;
  uint64_t top = 0;
};
HistogramPicture DrawHistogramColumns(const THistogram& histogram, const HistogramSpan& span,
                                      int bk, int rng, int width, int height, bool invert);

// The edits' rules: a background 0 <= bk < 65535 and a range >= 1 whose end stays below 65536.
inline bool ValidDisplayRange(long long bk, long long rng) {
  return bk >= 0 && bk < 65535 && rng >= 1 && bk + rng < 65536;
}

// The range of `image` at the percentile ranks `bk` and `bk` + `rng` have in `reference`:
// false (nothing set) when the image holds no non-zero pixel.
struct RangeAtRanks {
  uint16_t low = 0;
  int range = 1;
};
bool RangeAtSameRanks(const THistogram& reference, int bk, int rng, const THistogram& image,
                      RangeAtRanks& result);
// "Apply to all Images" for one image: its display range at those ranks with the logarithmic
// flag, the picture rendered when `render`; false leaves an image without data as it was.
bool ApplyRangeAtSameRanks(const THistogram& reference, int bk, int rng, TCCD& image,
                           bool logarithmic, bool invert, bool render);

}  // namespace qm

namespace qm {

// A slider dragged to `position`: where it stays and the range it sets. The background slider
// stops one column short of the range-end slider and keeps the range's end; the range-end
// slider stops one column right of the background slider.
struct SliderMove {
  int position = 0, bk = 0, rng = 1;
};
SliderMove MoveBackgroundSlider(const HistogramSpan& span, int position, int end_position, int bk,
                                int rng);
SliderMove MoveRangeEndSlider(const HistogramSpan& span, int position, int bk_position, int bk);

}  // namespace qm

#pragma once
// The count of every pixel value 0..65535 of an image region. Value 0 means missing data and
// stays out of the total.
#include <array>
#include <cstdint>

namespace qm {

class TCCD;
class TProgressWin;

class THistogram {
 public:
  // Counts the pixels of columns x0..x1 and rows y0..y1 (inclusive); points outside the image
  // count as 0. `progress` may be null.
  void Compute(const TCCD& image, int x0, TProgressWin* progress, int y1, int x1, int y0);
  // The first level L >= 1 at which the count of levels 1..L reaches p percent of the total;
  // 65535 when it never does, 1 for an empty histogram.
  uint16_t GetPercentile(float p) const;
  // Percent of the total at levels 1..n; 0 for n = 0.
  float PercentBelow(uint16_t n) const;
  uint32_t Total() const { return total_; }
  uint32_t Count(uint16_t level) const { return counts_[level]; }

 private:
  void CountInParallel(const TCCD& image, int xa, int xb, int ya, int yb, TProgressWin* progress);
  std::array<uint32_t, 65536> counts_{};
  uint32_t total_ = 0;
};

}  // namespace qm

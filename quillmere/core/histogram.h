#pragma once
// The count of every pixel value 0..65535 of an image region. Value 0 means missing data and
// stays out of the total.
#include <array>
#include <cstdint>
#include <vector>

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

  // Counting inside another pass over the image, as Compute counts: Start takes the same
  // region and gives its part inside the image; each thread counts its rows of that part into
  // a table of its own (CountRow) and Add takes the tables in.
  struct Inside {
    int x0, x1, y0, y1;  // inclusive; empty when x1 < x0 or y1 < y0
    bool HasRow(int y) const { return y >= y0 && y <= y1 && x0 <= x1; }
  };
  using Table = std::array<uint32_t, 65536>;
  Inside Start(const TCCD& image, int x0, int y1, int x1, int y0);
  static void CountRow(const uint16_t* row, const Inside& inside, Table& table) {
    const int x0 = inside.x0, x1 = inside.x1;  // not read again after each count
    for (int x = x0; x <= x1; ++x) ++table[row[x]];
  }
  // Adds the first `count` tables.
  void Add(const std::vector<Table>& tables, int count);

 private:
  std::array<uint32_t, 65536> counts_{};
  uint32_t total_ = 0;
};

}  // namespace qm

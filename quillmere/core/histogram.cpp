/*
 * Counts the pixel values of an image region into 65536 bins, either in one call (Compute) or
 * inside a pass the caller runs itself. In the second form, Start clears the counts and records
 * the points outside the image, CountRow fills one table per thread, and Add sums the tables in.
 * The total leaves out level 0, so percentiles and percentages cover only levels 1 and up.
 */
#include "quillmere/core/histogram.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/row_bands.h"

namespace qm {

THistogram::Inside THistogram::Start(const TCCD& image, int x0, int y1, int x1, int y0) {
  counts_.fill(0);
  total_ = 0;
  // A reversed region counts nothing and returns an empty Inside.
  if (x1 < x0 || y1 < y0) return {0, -1, 0, -1};
  // Points outside the image count as missing (0).
  const Inside inside{std::max(x0, 0), std::min(x1, image.Width - 1), std::max(y0, 0),
                      std::min(y1, image.Height - 1)};
  const uint64_t inside_rows = inside.y1 >= inside.y0 ? uint64_t(inside.y1 - inside.y0 + 1) : 0;
  const uint64_t inside_columns = inside.x1 >= inside.x0 ? uint64_t(inside.x1 - inside.x0 + 1) : 0;
  // Example: x -2..3 and y 0..1 on an image 2 wide and at least 2 high. That is 12 points, of
  // which 2 columns × 2 rows = 4 lie inside, so 8 go to level 0.
  const uint64_t all = uint64_t(y1 - y0 + 1) * uint64_t(x1 - x0 + 1);
  counts_[0] = uint32_t(all - inside_rows * inside_columns);
  return inside;
}

void THistogram::Add(const std::vector<Table>& tables, int count) {
  // Levels in slices on several threads; integer sums, so the order does not matter.
  std::atomic<uint64_t> total{0};
  // Each chunk owns a slice of levels, so no two threads write the same bin. Only the running
  // total is shared, through the atomic.
  ParallelChunks(counts_.size(), 8, 4096, [&](size_t first, size_t end) {
    uint64_t slice_total = 0;
    for (size_t level = first; level < end; ++level) {
      uint32_t sum = counts_[level];
      for (int t = 0; t < count; ++t) sum += tables[size_t(t)][level];
      counts_[level] = sum;
      // Level 0 is summed into its bin but kept out of the total.
      if (level > 0) slice_total += sum;
    }
    total += slice_total;
  });
  total_ = uint32_t(total);
}

void THistogram::Compute(const TCCD& image, int x0, TProgressWin* progress, int y1, int x1,
                         int y0) {
  const Inside inside = Start(image, x0, y1, x1, y0);
  if (inside.x1 < inside.x0 || inside.y1 < inside.y0) return;
  const int rows = inside.y1 - inside.y0 + 1;
  // A table per thread, added up at the end.
  const int workers = RowWorkers(rows, inside.x1 - inside.x0 + 1);
  std::vector<Table>& tables = WorkerScratch<Table>(workers);
  // The tables come from reused scratch memory, so they are cleared before each count.
  for (int w = 0; w < workers; ++w) tables[size_t(w)].fill(0);
  ForRowRuns(rows, inside.x1 - inside.x0 + 1, progress, [&](int r0, int r1, int worker) {
    for (int y = inside.y0 + r0; y < inside.y0 + r1; ++y)
      CountRow(image.Row(y), inside, tables[size_t(worker)]);
  });
  Add(tables, workers);
}

uint16_t THistogram::GetPercentile(float p) const {
  // Example: total 1000 and p 25 give a target of 250, and the first level whose running sum
  // reaches 250 is returned. With total 0 the target is 0, so level 1 is returned.
  const double target = std::nearbyint(double(total_) * p / 100);
  uint64_t sum = 0;
  for (int level = 1; level < 65536; ++level) {
    sum += counts_[level];
    if (double(sum) >= target) return uint16_t(level);
  }
  return 65535;
}

float THistogram::PercentBelow(uint16_t n) const {
  // Checking for an empty histogram first avoids dividing by a zero total.
  if (n == 0 || total_ == 0) return 0;
  uint64_t sum = 0;
  for (int level = 1; level <= n; ++level) sum += counts_[level];
  return float(double(sum) * 100 / total_);
}

}  // namespace qm

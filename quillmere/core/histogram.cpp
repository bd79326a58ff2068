#include "quillmere/core/histogram.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/row_bands.h"

namespace qm {

void THistogram::CountInParallel(const TCCD& image, int xa, int xb, int ya, int yb,
                                 TProgressWin* progress) {
  // Counts per thread, added up: integer sums, so the order does not matter. One band, so
  // that each thread fills one scratch count.
  std::mutex merge;
  const int rows = yb - ya + 1;
  ForRowBands(rows, xb - xa + 1, progress, [&](int r0, int r1) {
    std::vector<uint32_t> local(65536, 0);
    for (int y = ya + r0; y < ya + r1; ++y) {
      const uint16_t* row = image.Row(y);
      for (int x = xa; x <= xb; ++x) ++local[row[x]];
    }
    std::lock_guard<std::mutex> lock(merge);
    for (size_t v = 0; v < local.size(); ++v) counts_[v] += local[v];
  }, rows);
}

void THistogram::Compute(const TCCD& image, int x0, TProgressWin* progress, int y1, int x1, int y0) {
  counts_.fill(0);
  total_ = 0;
  if (x1 < x0 || y1 < y0) return;
  // Points outside the image count as missing (0); the rest is one pass over the kept rows.
  const int xa = std::max(x0, 0), xb = std::min(x1, image.Width - 1);
  const int ya = std::max(y0, 0), yb = std::min(y1, image.Height - 1);
  const uint64_t inside_rows = yb >= ya ? uint64_t(yb - ya + 1) : 0;
  const uint64_t inside_columns = xb >= xa ? uint64_t(xb - xa + 1) : 0;
  const uint64_t all = uint64_t(y1 - y0 + 1) * uint64_t(x1 - x0 + 1);
  counts_[0] = uint32_t(all - inside_rows * inside_columns);
  if (inside_rows == 0 || inside_columns == 0) return;
  if (inside_rows * inside_columns < (1u << 20)) {  // small regions: one pass, no scratch
    for (int y = ya; y <= yb; ++y) {
      const uint16_t* row = image.Row(y);
      for (int x = xa; x <= xb; ++x) ++counts_[row[x]];
    }
  } else {
    CountInParallel(image, xa, xb, ya, yb, progress);
  }
  uint64_t total = 0;
  for (int level = 1; level < 65536; ++level) total += counts_[level];
  total_ = uint32_t(total);
}

uint16_t THistogram::GetPercentile(float p) const {
  const double target = std::nearbyint(double(total_) * p / 100);
  uint64_t sum = 0;
  for (int level = 1; level < 65536; ++level) {
    sum += counts_[level];
    if (double(sum) >= target) return uint16_t(level);
  }
  return 65535;
}


float THistogram::PercentBelow(uint16_t n) const {
  if (n == 0 || total_ == 0) return 0;
  uint64_t sum = 0;
  for (int level = 1; level <= n; ++level) sum += counts_[level];
  return float(double(sum) * 100 / total_);
}

}  // namespace qm

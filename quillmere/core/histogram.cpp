#include "quillmere/core/histogram.h"

#include <algorithm>
#include <cmath>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/progress.h"

namespace qm {

void THistogram::Compute(const TCCD& image, int x0, TProgressWin* progress, int y1, int x1, int y0) {
  counts_.fill(0);
  if (x1 < x0 || y1 < y0) return;
  // Points outside the image count as missing (0); the rest is one pass over the kept rows.
  const int xa = std::max(x0, 0), xb = std::min(x1, image.Width - 1);
  const int64_t inside_per_row = xb >= xa ? xb - xa + 1 : 0;
  for (int y = y0; y <= y1; ++y) {
    if (progress && image.Height) progress->SetFraction(double(y) / image.Height);
    if (y < 0 || y >= image.Height || inside_per_row == 0) {
      counts_[0] += uint32_t(x1 - x0 + 1);
      continue;
    }
    counts_[0] += uint32_t(x1 - x0 + 1 - inside_per_row);
    const uint16_t* row = image.Row(y);
    for (int x = xa; x <= xb; ++x) ++counts_[row[x]];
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

#pragma once
// Dark and flat correction of one row of pixels, shared by the whole-image operations and by
// loading, which corrects each row while it is still in the cache.
#include <cstdint>
#include <vector>

namespace qm {

class TCCD;

// Pixel minus dark, down to 0 (missing).
inline void SubtractDarkRow(uint16_t* row, const uint16_t* dark, int n) {
  for (int x = 0; x < n; ++x) row[x] = row[x] > dark[x] ? uint16_t(row[x] - dark[x]) : 0;
}

// Division by the flat field relative to its median, rounded to even and clamped to 65535;
// flat value 0 leaves the pixel alone.
class FlatDivisor {
 public:
  explicit FlatDivisor(const TCCD& flat);
  // Whether this was made from `flat` as it is loaded now.
  bool Describes(const TCCD& flat) const;
  void ApplyRow(uint16_t* row, const uint16_t* flat, int n) const;

 private:
  uint16_t median_;
  std::vector<double> relative_;  // f / median for each flat value f
  const TCCD* flat_;
  const uint16_t* flat_pixels_;
};

}  // namespace qm

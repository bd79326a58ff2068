#pragma once
// Dark and flat correction of one row of pixels, shared by the whole-image operations and by
// loading, which corrects each row while it is still in the cache.
#include <algorithm>
#include <cmath>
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
  void ApplyRow(uint16_t* row, const uint16_t* flat, int n) const {
    for (int x = 0; x < n; ++x)
      if (flat[x] != 0) row[x] = Divide(row[x], flat[x]);
  }

 private:
  // The product with the reciprocal lies within 3 units in the last place of the quotient,
  // under 2.2e-11 below 65536 (above, both clamp): it rounds as the quotient does unless it
  // is that close to a half, and then the division itself decides.
  uint16_t Divide(uint16_t value, uint16_t f) const {
    const Factor& factor = factors_[f];
    const double product = value * factor.reciprocal;
    double rounded = NearbyInt(product);
    if (std::fabs(product - rounded) > 0.5 - 1e-9) rounded = NearbyInt(value / factor.relative);
    return uint16_t(std::min(rounded, 65535.0));
  }
  // std::nearbyint for 0 <= v < 2^52 without the library call: adding 2^52 leaves no
  // fraction bits, so the sum rounds as nearbyint does (to even, in the current mode).
  static double NearbyInt(double v) {
    constexpr double kNoFraction = 4503599627370496.0;  // 2^52
    return (v + kNoFraction) - kNoFraction;
  }
  struct Factor {
    double relative;    // f / median
    double reciprocal;  // 1 / relative
  };
  std::vector<Factor> factors_;  // for each flat value f
};

}  // namespace qm

#pragma once
// Dark and flat correction of one row of pixels, shared by the whole-image operations and by
// loading, which corrects each row while it is still in the cache.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace qm {

class TCCD;

// std::nearbyint for 0 <= v < 2^52 without the library call: adding 2^52 leaves no fraction
// bits, so the sum rounds as nearbyint does (to even, in the current mode).
inline double NearbyIntNonNegative(double v) {
  constexpr double kNoFraction = 4503599627370496.0;  // 2^52
  return (v + kNoFraction) - kNoFraction;
}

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
  void ApplyRow(uint16_t* row, const uint16_t* flat, int n) const {
    for (int x = 0; x < n; ++x)
      if (flat[x] != 0) row[x] = Divide(row[x], flat[x]);
  }

 private:
  // The product with the reciprocal in 32.32 fixed point lies within 8.2e-6 of the quotient
  // (rounding of the reciprocal times at most 65535): it rounds as the quotient does unless its
  // fraction is that close to a half, and then the division itself decides. Above 65535 both
  // clamp.
  uint16_t Divide(uint16_t value, uint16_t f) const {
    const Factor& factor = factors_[f];
    const uint64_t product = value * factor.reciprocal + kHalf;  // < 2^64 for 16-bit operands
    uint64_t rounded = product >> 32;
    if (uint32_t(uint32_t(product) + kNearHalf) < 2 * kNearHalf)
      rounded = uint64_t(NearbyIntNonNegative(value / factor.relative));
    return uint16_t(std::min<uint64_t>(rounded, 65535));
  }
  static constexpr uint64_t kHalf = uint64_t(1) << 31;
  static constexpr uint32_t kNearHalf = 1 << 16;  // 1.5e-5 in the fraction's 32 bits
  struct Factor {
    double relative;      // f / median
    uint64_t reciprocal;  // median / f x 2^32, rounded
  };
  std::vector<Factor> factors_;  // for each flat value f
  const TCCD* flat_;
  const uint16_t* flat_pixels_;
};

}  // namespace qm

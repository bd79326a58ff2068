#pragma once
// One plate polynomial: coefficients 0..45 of a bivariate polynomial in the pixel offsets from a
// reference pixel, by total degree up to 8 (coefficient 45 stays 0). Copied by value.
#include <array>

namespace qm {

using TPlateModel = std::array<double, 46>;

}  // namespace qm

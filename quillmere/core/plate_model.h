#pragma once
#include <array>
#include <cstddef>

namespace qm {

// One plate polynomial of total degree up to 8 in dx = x - x0, dy = y - y0 [pixel]. Terms by
// degree d = 0..8, within a degree dx^(d-k) dy^k for k = 0..d: 1, dx, dy, dx^2, dx dy, dy^2, ...
// Coefficients 0..44 are used; 45 stays 0. Copied by value.
struct TPlateModel {
  std::array<double, 46> c{};
  double operator()(double dx, double dy) const;  // plate.cpp
  double& operator[](size_t i) { return c[i]; }
  double operator[](size_t i) const { return c[i]; }
};

}  // namespace qm

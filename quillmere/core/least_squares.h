#pragma once
// Linear least squares by Givens rotations, and the straight-line fit.
#include <span>
#include <stdexcept>
#include <vector>

namespace qm {

// The rows of an overdetermined system a_1 x_1 + ... + a_m x_m = b, one observation a row.
class LsqRows {
 public:
  explicit LsqRows(size_t variables) : variables_(variables) {}
  // `coefficients` holds a_1 .. a_m (m = Variables()).
  void Add(std::span<const double> coefficients, double observation);
  size_t Variables() const { return variables_; }
  size_t Count() const { return cells_.size() / (variables_ + 1); }

 private:
  friend std::vector<double> LinLsqFit(LsqRows rows);
  size_t variables_;
  std::vector<double> cells_;  // row after row: a_1 .. a_m, -b
};

// Least-squares solution x_1 .. x_m. Throws std::runtime_error
// "Error: Singular Matrix in Function LinLsqFit." when the rows do not fix every variable.
std::vector<double> LinLsqFit(LsqRows rows);

struct Line {
  double slope;
  double intercept;
};
// Least-squares line y = slope x + intercept. Throws std::domain_error when fewer than two
// distinct x values are given (the slope is undefined).
Line LinearRegression(std::span<const double> x, std::span<const double> y);
inline double LinearValue(double x, const Line& line) { return line.slope * x + line.intercept; }

}  // namespace qm

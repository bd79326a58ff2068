/*
 * Solves the overdetermined system held in LsqRows by Givens rotations. Add appends each row as
 * its coefficients followed by the negated observation. LinLsqFit rotates those rows in place into
 * an upper triangle and then back-substitutes. LinearRegression fits a straight line directly from
 * sums about the means, without LsqRows.
 */
#include "quillmere/core/least_squares.h"

#include <algorithm>
#include <cmath>

namespace qm {

void LsqRows::Add(std::span<const double> coefficients, double observation) {
  if (coefficients.size() != variables_) throw std::invalid_argument("LsqRows: wrong row length");
  cells_.insert(cells_.end(), coefficients.begin(), coefficients.end());
  cells_.push_back(-observation);
}

std::vector<double> LinLsqFit(LsqRows rows) {
  const size_t m = rows.variables_, width = m + 1, n = rows.Count();
  auto a = [&](size_t row, size_t col) -> double& { return rows.cells_[row * width + col]; };
  // Rotate every later row's entry of column i into the diagonal: an upper triangle remains.
  for (size_t i = 0; i < m; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (a(j, i) == 0) continue;
      double c, s;
      // When a(i,i) is below 1e-12 of a(j,i), the rotation becomes a swap up to sign (c = 0, s =
      // 1): row i takes minus row j, and row j takes the old row i.
      if (std::fabs(a(i, i)) >= 1e-12 * std::fabs(a(j, i))) {
        // r takes the sign of a(i,i). Example: a(i,i) = 3 and a(j,i) = 4 give r = 5, c = 0.6, s =
        // -0.8, and then s·3 + c·4 = 0 clears a(j,i).
        double r = std::copysign(std::hypot(a(i, i), a(j, i)), a(i, i));
        c = a(i, i) / r;
        s = -a(j, i) / r;
        a(i, i) = r;
      } else {
        c = 0;
        s = 1;
        a(i, i) = -a(j, i);
      }
      a(j, i) = 0;
      // k runs up to m, so the -b column is rotated together with the coefficients.
      for (size_t k = i + 1; k <= m; ++k) {
        double t = c * a(i, k) - s * a(j, k);
        a(j, k) = s * a(i, k) + c * a(j, k);
        a(i, k) = t;
      }
    }
  }
  std::vector<double> x(m);
  for (size_t i = m; i-- > 0;) {
    // A variable is left unfixed when there are fewer rows than variables or a pivot is zero.
    if (i >= n || a(i, i) == 0) throw std::runtime_error("Error: Singular Matrix in Function LinLsqFit.");
    double sum = a(i, m);
    for (size_t k = i + 1; k < m; ++k) sum += a(i, k) * x[k];
    // Column m holds -b, so the row reads sum + a(i,i)·x_i = 0.
    x[i] = -sum / a(i, i);
  }
  return x;
}

Line LinearRegression(std::span<const double> x, std::span<const double> y) {
  auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  if (x.size() != y.size() || x.empty() || *lo == *hi)
    throw std::domain_error("LinearRegression: all x values are equal");
  // Sums about the means: the same line as the raw sums, without their cancellation.
  double n = double(x.size()), mx = 0, my = 0;
  for (size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= n;
  my /= n;
  double sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    sxy += (x[i] - mx) * (y[i] - my);
  }
  double slope = sxy / sxx;
  return {slope, my - slope * mx};
}

}  // namespace qm

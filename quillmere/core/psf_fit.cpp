#include "quillmere/core/psf_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace qm {
namespace {

constexpr double kWidthPerSigma = 1.41421;
constexpr int kB = 0, kA = 1, kX0 = 2, kY0 = 3, kW = 4, kParams = 5;
using Vector = std::array<double, kParams>;
using Matrix = std::array<Vector, kParams>;

struct Sample {
  double x, y, value;
};

double Profile(const Vector& p, double x, double y) {
  double dx = x - p[kX0], dy = y - p[kY0];
  return p[kB] + p[kA] * std::exp(-(dx * dx + dy * dy) / (p[kW] * p[kW]));
}

// Solves m s = b in place (s returned in b) by Gauss-Jordan elimination with full pivoting.
// False on a pivot below 1e-12 or a column chosen twice.
bool GaussJordan(Matrix m, Vector& b) {
  std::array<int, kParams> used{};
  for (int step = 0; step < kParams; ++step) {
    double big = -1;
    int row = -1, col = -1;
    for (int j = 0; j < kParams; ++j) {
      if (used[j] == 1) continue;
      for (int k = 0; k < kParams; ++k) {
        if (used[k] == 0 && std::fabs(m[j][k]) >= big) {
          big = std::fabs(m[j][k]);
          row = j;
          col = k;
        }
      }
    }
    if (col < 0 || ++used[col] > 1) return false;
    std::swap(m[row], m[col]);
    std::swap(b[row], b[col]);
    double pivot = m[col][col];
    if (!(std::fabs(pivot) >= 1e-12)) return false;
    m[col][col] = 1;
    for (double& v : m[col]) v /= pivot;
    b[col] /= pivot;
    for (int r = 0; r < kParams; ++r) {
      if (r == col) continue;
      double f = m[r][col];
      m[r][col] = 0;
      for (int k = 0; k < kParams; ++k) m[r][k] -= m[col][k] * f;
      b[r] -= b[col] * f;
    }
  }
  return true;
}

// One fit's Levenberg-Marquardt state (the classical scheme with a damping factor lambda).
class Marquardt {
 public:
  Marquardt(const std::vector<Sample>& window, const Vector& start)
      : window_(window), exps_(window.size()), a_(start) {
    chisq_ = Curvature(a_, alpha_, beta_);
    old_chisq_ = chisq_;
  }

  // One damped step; a lower chi-square is taken and lambda falls, else lambda rises.
  // False when the system is singular.
  bool Step() {
    Matrix damped = alpha_;
    for (int j = 0; j < kParams; ++j) damped[j][j] *= 1 + lambda_;
    Vector da = beta_;
    if (!GaussJordan(damped, da)) return false;
    Vector trial;
    for (int j = 0; j < kParams; ++j) trial[j] = a_[j] + da[j];
    Matrix trial_alpha;
    Vector trial_beta;
    chisq_ = Curvature(trial, trial_alpha, trial_beta);
    if (chisq_ < old_chisq_) {
      lambda_ *= 0.1;
      old_chisq_ = chisq_;
      alpha_ = trial_alpha;
      beta_ = trial_beta;
      a_ = trial;
    } else {
      lambda_ *= 10.0;
      chisq_ = old_chisq_;
    }
    return true;
  }

  Vector& Params() { return a_; }
  double ChiSquare() const { return chisq_; }

 private:
  // Chi-square at p with the curvature matrix and the gradient (half the derivatives).
  double Curvature(const Vector& p, Matrix& alpha_out, Vector& beta_out) {
    const double w2 = p[kW] * p[kW];
    // The exponentials first: a call inside the summing loop would have every sum saved and
    // restored around it.
    for (size_t i = 0; i < window_.size(); ++i) {
      const Sample& s = window_[i];
      double dx = s.x - p[kX0], dy = s.y - p[kY0], r2 = dx * dx + dy * dy;
      exps_[i] = std::exp(-r2 / w2);
    }
    // Sums in locals, which the samples cannot alias: they stay in registers.
    Matrix alpha{};
    Vector beta{};
    double chisq = 0;
    for (size_t i = 0; i < window_.size(); ++i) {
      const Sample& s = window_[i];
      double dx = s.x - p[kX0], dy = s.y - p[kY0], r2 = dx * dx + dy * dy;
      double e = exps_[i], ae2 = 2 * p[kA] * e / w2;
      Vector d{1, e, ae2 * dx, ae2 * dy, ae2 * r2 / p[kW]};
      double residual = s.value - (p[kB] + p[kA] * e);
#pragma GCC unroll 5
      for (int j = 0; j < kParams; ++j) {
#pragma GCC unroll 5
        for (int k = 0; k <= j; ++k) alpha[j][k] += d[j] * d[k];
        beta[j] += residual * d[j];
      }
      chisq += residual * residual;
    }
    for (int j = 0; j < kParams; ++j)
      for (int k = j + 1; k < kParams; ++k) alpha[j][k] = alpha[k][j];
    alpha_out = alpha;
    beta_out = beta;
    return chisq;
  }

  const std::vector<Sample>& window_;
  std::vector<double> exps_;  // exp(-r^2 / w^2) of each sample, for Curvature
  Vector a_;
  Matrix alpha_;
  Vector beta_;
  double chisq_, old_chisq_;
  double lambda_ = 0.001;
};

std::vector<Sample> FitWindow(const PixelReader& pixel, int width, int height, int x, int y,
                              int radius) {
  std::vector<Sample> window;
  const size_t side = size_t(std::max(2 * radius + 1, 0));
  window.reserve(side * side);
  for (int j = std::max(0, y - radius); j <= std::min(height - 1, y + radius); ++j) {
    for (int i = std::max(0, x - radius); i <= std::min(width - 1, x + radius); ++i) {
      if (std::sqrt(double((i - x) * (i - x) + (j - y) * (j - y))) <= radius)
        window.push_back({double(i), double(j), double(pixel(i, j))});
    }
  }
  return window;
}

// Settled when chi-square has stopped falling (relative change below 1e-6) twice.
bool Settle(Marquardt& fit, int x, int y, int radius, double start_amplitude) {
  if (!fit.Step()) return false;
  int stable = 0;
  for (int iteration = 1;; ++iteration) {
    Vector& a = fit.Params();
    double before = fit.ChiSquare();
    // A wandering amplitude is pulled back to the start (no test without a start amplitude).
    if (start_amplitude != 0 && std::fabs(start_amplitude - a[kA]) / start_amplitude > 0.25)
      a[kA] = start_amplitude;
    if (!fit.Step()) return false;
    double after = fit.ChiSquare();
    if (after <= before) {
      // An unchanged chi-square (also 0 on a perfect fit) counts as settled.
      if (after == before || std::fabs((before - after) / after) < 1e-6) ++stable;
    } else {
      stable = 0;
    }
    if (iteration > 1000 || std::fabs(x - a[kX0]) > radius || std::fabs(y - a[kY0]) > radius)
      return false;
    if (stable >= 2) return true;
  }
}

}  // namespace

double GaussProfile(double sigma, double background, double amplitude, double x0, double y0,
                    double x, double y) {
  return Profile({background, amplitude, x0, y0, kWidthPerSigma * sigma}, x, y);
}

PsfFit FitPSF(const PixelReader& pixel, int width, int height, int x, int y, int radius,
              const PsfParams& start) {
  const std::vector<Sample> window = FitWindow(pixel, width, height, x, y, radius);
  const Vector start_vector{start.background, start.amplitude, start.xc, start.yc,
                            kWidthPerSigma * start.sigma};
  Marquardt fit(window, start_vector);
  bool converged = Settle(fit, x, y, radius, start.amplitude);
  const Vector& a = converged ? fit.Params() : start_vector;

  double deviation = 0;
  for (const Sample& s : window) deviation += std::fabs(Profile(a, s.x, s.y) - s.value);
  double scale = std::fabs(double(window.size()) * a[kA]);
  double quality = scale > 0 ? deviation / scale : std::numeric_limits<double>::infinity();
  return {{a[kB], a[kA], a[kX0], a[kY0], std::fabs(a[kW]) / kWidthPerSigma}, quality, converged};
}

}  // namespace qm

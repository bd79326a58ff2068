/*
 * Aligns two lists of sky objects by their pixel positions. ProjectToImage puts catalogue places
 * on the pixel grid. MatchPattern pairs a pair of one list with a pair of similar length, turn and
 * brightness step in the other, and tries the similarity transform that makes them coincide. The
 * transform that matches the most objects is refined by least squares and stored in `other.C`. Its
 * trial count goes to ChanceExplainsMatch, which asks whether chance explains the number matched.
 * FindShift is the translation-only alternative, found by voting on whole-pixel offsets.
 */
#include "quillmere/core/pattern_match.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "quillmere/core/least_squares.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/progress.h"

namespace qm {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The objects that take part in matching and alignment.
bool Takes(const TObj& o, bool only_stationary) {
  // Known objects never take part; objects with no measured record pass the signal-to-noise test.
  if (o.Kind == ObjKind::Known) return false;
  if (only_stationary && o.Kind != ObjKind::Stationary && o.Kind != ObjKind::Reference) return false;
  const TCCDObj* m = o.Measured();
  return !(m && m->PeakSNR < 5.0f);
}

double Nint(double v) { return std::nearbyint(v); }  // halves to even

void Report(TProgressWin* progress, double fraction) {
  if (progress) progress->SetFraction(fraction);
}

// Affine map: X = c0 + c1 x + c2 y, Y = c3 + c4 x + c5 y, the layout of TObjList::C.
struct Transform {
  std::array<double, 6> c;
  double X(const TObj& o) const { return c[0] + c[1] * o.X + c[2] * o.Y; }
  double Y(const TObj& o) const { return c[3] + c[4] * o.X + c[5] * o.Y; }
};

}  // namespace

void ProjectToImage(TObjList& list, int width, int height, double ra0_h, double dec0_deg,
                    float pixel_width, float pixel_height, float focal_length, float position_angle,
                    float distortion) {
  const double sx = double(focal_length) / pixel_width, sy = double(focal_length) / pixel_height;
  const double t = position_angle * kPi / 180;
  // r0 is half the frame diagonal. The distortion term moves a point outward by distortion *
  // (r/r0)^3 pixels: distortion pixels at a corner and an eighth of that at r0/2.
  const double r0_squared = (width / 2.0) * (width / 2.0) + (height / 2.0) * (height / 2.0);
  const double r0 = std::sqrt(r0_squared);
  for (size_t i = 0; i < list.Count(); ++i) {
    TObj& o = list[i];
    Standard s = RaDecToStandard(ra0_h, dec0_deg, o.RA, o.Dec);
    double x = sx * (s.X * std::cos(t) + s.Y * std::sin(t));
    // The y term has the opposite sign to x, so y is mirrored relative to the standard coordinate
    // Y.
    double y = sy * (s.X * std::sin(t) - s.Y * std::cos(t));
    if (distortion != 0) {
      double q = (x * x + y * y) / r0_squared;
      x += distortion * q * x / r0;
      y += distortion * q * y / r0;
    }
    // XT and YT start equal to X and Y, so the projected list is already in the common frame
    // before any transform.
    o.X = o.XT = float(x);
    o.Y = o.YT = float(y);
  }
}

std::vector<TPair> MakePairs(TObjList& list, size_t start, bool only_stationary,
                             float max_distance, size_t count) {
  std::vector<TPair> pairs;
  const size_t end = std::min(list.Count(), start + count);
  const bool by_magnitude = list.GetSortMode() == SortMode::ByMag;
  for (size_t i = start; i < end; ++i) {
    TObj& a = list[i];
    if (!Takes(a, only_stationary)) continue;
    for (size_t j = i + 1; j < end; ++j) {
      TObj& b = list[j];
      if (!Takes(b, only_stationary)) continue;
      double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y;
      double d = std::sqrt(dx * dx + dy * dy);
      // Pairs closer than one pixel are dropped (MatchPattern's lower_bound relies on this), as
      // are pairs at or beyond max_distance. The negated test also drops NaN distances.
      if (!(d > 1.0 && d < max_distance)) continue;
      TPair p;
      p.Distance = float(d);
      // The angle is measured from the +Y axis (atan2 of dx, dy), the convention the rotation
      // matrix in MatchPattern uses.
      p.Angle = float(std::atan2(dx, dy));
      if (by_magnitude) {
        p.MagDiff = b.Mag - a.Mag;
      } else {
        const TCCDObj *ma = a.Measured(), *mb = b.Measured();
        double fa = ma ? ma->Flux : 0, fb = mb ? mb->Flux : 0;
        // Log base 2.5 of the flux ratio; 0 when either object lacks a positive flux.
        p.MagDiff = (fa > 0 && fb > 0) ? float(std::log(fa / fb) / std::log(2.5)) : 0.0f;
      }
      p.Obj1 = &a;
      p.Obj2 = &b;
      pairs.push_back(p);
    }
  }
  // Sorted by length so MatchPattern can binary-search the start of the allowed length band;
  // stable_sort keeps pairs of equal length in creation order.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const TPair& x, const TPair& y) { return x.Distance < y.Distance; });
  return pairs;
}

PatternMatch MatchPattern(TObjList& self, TObjList& other, size_t start, TProgressWin* progress,
                 bool only_stationary, float match_radius, float max_distance,
                 float rotation_tolerance, float scale_tolerance, size_t other_count, size_t count,
                 size_t other_start) {
  // Clamps the windows to the list sizes; a start past the end gives an empty window and no pairs.
  count = std::min(count, self.Count() > start ? self.Count() - start : 0);
  other_count = std::min(other_count, other.Count() > other_start ? other.Count() - other_start : 0);
  const std::vector<TPair> a_pairs = MakePairs(self, start, only_stationary, max_distance, count);
  const std::vector<TPair> b_pairs =
      MakePairs(other, other_start, only_stationary, max_distance, other_count);
  // The self list is sorted by X only after both pair lists are built.
  self.SetSortMode(SortMode::ByX);
  const double r2 = double(match_radius) * match_radius;
  int best_count = 0;
  size_t trials = 0;
  double best_mean = r2;
  Transform best{};

  for (size_t ia = 0; ia < a_pairs.size(); ++ia) {
    const TPair& a = a_pairs[ia];
    Report(progress, double(ia) / double(a_pairs.size()));
    // The first pair of B not shorter than the shortest scale allows (every pair is longer than
    // one pixel, so a start below that begins at the first pair).
    const float shortest = (1 - scale_tolerance) * a.Distance;
    auto first = std::lower_bound(b_pairs.begin(), b_pairs.end(), shortest,
                                  [](const TPair& p, float len) { return p.Distance < len; });
    for (auto b = first; b != b_pairs.end(); ++b) {
      const double s = double(a.Distance) / b->Distance;
      double rot = double(a.Angle) - b->Angle;
      if (rot > kPi) rot -= 2 * kPi;
      if (rot < -kPi) rot += 2 * kPi;
      // A turn within tolerance of a half circle passes as well as one near zero.
      const bool turned = std::fabs(rot) <= rotation_tolerance ||
                          std::fabs(rot + kPi) <= rotation_tolerance ||
                          std::fabs(rot - kPi) <= rotation_tolerance;
      if (std::fabs(s - 1) < scale_tolerance && turned &&
          std::fabs(a.MagDiff - b->MagDiff) < 2.0f) {
        ++trials;
        // With s and rot from this pair, the matrix X = s(cos x + sin y), Y = s(-sin x + cos y)
        // turns b's pair vector onto a's direction and length.
        Transform trial{{0, s * std::cos(rot), s * std::sin(rot), 0, -s * std::sin(rot),
                         s * std::cos(rot)}};
        // Translation first puts b.Obj1 on a.Obj1. Adding b.Obj2's remaining offset then makes
        // b.Obj2 land exactly on a.Obj2.
        trial.c[0] = a.Obj1->X - trial.X(*b->Obj1);
        trial.c[3] = a.Obj1->Y - trial.Y(*b->Obj1);
        const double dx2 = a.Obj2->X - trial.X(*b->Obj2), dy2 = a.Obj2->Y - trial.Y(*b->Obj2);
        trial.c[0] += dx2;
        trial.c[3] += dy2;

        LsqRows xs(3), ys(3);
        double sum = 0;
        int k = 0;
        for (size_t io = other_start; io < other_start + other_count; ++io) {
          TObj& o = other[io];
          if (!Takes(o, only_stationary)) continue;
          const double xt = trial.X(o), yt = trial.Y(o);
          // Each transformed object of the other window is scored against the brightest self
          // object within match_radius. Its squared offset is measured against that object's
          // XT/YT. The least-squares rows map other X/Y to self X/Y.
          TCCDObj* m = self.FindBrightestNear(match_radius, xt, yt);
          if (!m || !Takes(*m, only_stationary)) continue;
          const double d2 = (m->XT - xt) * (m->XT - xt) + (m->YT - yt) * (m->YT - yt);
          if (d2 >= r2) continue;
          const double row[3] = {1, o.X, o.Y};
          xs.Add(row, m->X);
          ys.Add(row, m->Y);
          sum += d2;
          ++k;
        }
        if (k > 0) {
          const double mean = sum / k;
          // More matches win. At an equal count, the smaller mean squared offset wins, so the
          // first of equally good trials is kept only if no later one is tighter.
          if ((k > best_count && mean < match_radius) || (k == best_count && mean < best_mean)) {
            best_count = k;
            best_mean = mean;
            best = trial;
            // A full six-term fit is tried only with at least six matches; fewer keep the pure
            // similarity trial.
            if (k >= 6) {
              try {
                std::vector<double> fx = LinLsqFit(xs), fy = LinLsqFit(ys);
                best.c = {fx[0], fx[1], fx[2], fy[0], fy[1], fy[2]};
              } catch (const std::runtime_error&) {
                // Degenerate star positions (all on a line): keep the trial itself.
              }
            }
          }
        }
      }
      // Pairs of b are examined up to the first one longer than (1 + tol) times a's length, and
      // that one is still tried before the break.
      if (!(b->Distance <= (1 + scale_tolerance) * a.Distance)) break;
    }
  }
  Report(progress, 1.0);
  // With no match at all, other.C and the transformed positions are left as they were.
  if (best_count > 0) {
    other.C = best.c;
    other.ApplyTransform();
  }
  return {best_count, trials};
}

bool ChanceExplainsMatch(int identified, int candidates, size_t detections, double area,
                         float match_radius, size_t trials) {
  // A trial makes two stars coincide; each other star finds a partner by chance when a detection
  // lies within the radius of its place. The tail of that binomial, times the trials, is how
  // often a wrong transform matches this many stars.
  if (identified < 3) return true;
  // Two stars coincide by construction, so only the rest count. For example, 10 identified of 15
  // candidates gives k = 8 successes out of n = 13.
  const int k = identified - 2, n = std::max(candidates - 2, k);
  // Poisson chance that at least one of the detections, spread uniformly over the area, falls
  // within match_radius of a given place.
  const double p = -std::expm1(-double(detections) * kPi * match_radius * match_radius / area);
  if (!(p < 1)) return true;
  const double log_p = std::log(p), log_q = std::log1p(-p), log_n = std::lgamma(n + 1.0);
  double tail = 0;
  for (int j = k; j <= n; ++j) {
    const double term =
        std::exp(log_n - std::lgamma(j + 1.0) - std::lgamma(n - j + 1.0) + j * log_p + (n - j) * log_q);
    tail += term;
    // The tail sum is stopped early once past the binomial mean and a term adds under 1e-12 of the
    // sum.
    if (j > n * p && term < 1e-12 * tail) break;
  }
  // A true match stands far beyond this (10 of 15 stars among 600 detections of a 256 x 256
  // frame: 0.005; 69 of 73: 1e-140); a chance one of 3 or 4 stars among thousands lies above 1.
  constexpr double kChanceLimit = 0.05;
  return double(std::max<size_t>(trials, 1)) * tail > kChanceLimit;
}

int FindShift(TObjList& self, TObjList& other, size_t count, TProgressWin* progress,
              bool only_stationary, float max_shift, size_t other_count) {
  count = std::min(count, self.Count());
  other_count = std::min(other_count, other.Count());
  if (count < 1 || other_count < 1) return 0;
  // Votes fill a cells x cells grid: max_shift 10 gives 21 cells per axis, covering shifts
  // -10..10.
  const int64_t cells = int64_t(2 * Nint(max_shift) + 1);
  // Only cells that get a vote are stored, in 32-bit counters: a window of the image's size
  // costs nothing extra.
  std::unordered_map<int64_t, uint32_t> votes;
  uint32_t best_votes = 0;
  double bx = 0, by = 0;
  for (size_t i = 0; i < count; ++i) {
    const TObj& a = self[i];
    if (!Takes(a, only_stationary)) continue;
    Report(progress, 0.5 * double(i) / double(count));
    for (size_t j = 0; j < other_count; ++j) {
      const TObj& b = other[j];
      if (!Takes(b, only_stationary)) continue;
      // An offset of -3.4 px with max_shift 10 lands in cell round(6.6) = 7. Offsets outside the
      // grid are skipped.
      const double cx = Nint(double(a.X) - b.X + max_shift), cy = Nint(double(a.Y) - b.Y + max_shift);
      if (cx < 0 || cy < 0 || cx >= double(cells) || cy >= double(cells)) continue;
      uint32_t& n = votes[int64_t(cy) * cells + int64_t(cx)];
      // The strict comparison keeps the cell that first reached the top count, so the earliest of
      // tied cells wins.
      if (++n > best_votes) {
        best_votes = n;
        bx = Nint(cx - max_shift);
        by = Nint(cy - max_shift);
      }
    }
  }
  // The second pass averages the exact offsets of every pair within 2 px of the winning cell on
  // both axes. The mean becomes a pure translation.
  other.C = TObjList::kIdentity;
  double sx = 0, sy = 0;
  int n = 0;
  for (size_t i = 0; i < count; ++i) {
    const TObj& a = self[i];
    if (!Takes(a, only_stationary)) continue;
    Report(progress, 0.5 + 0.5 * double(i) / double(count));
    for (size_t j = 0; j < other_count; ++j) {
      const TObj& b = other[j];
      if (!Takes(b, only_stationary)) continue;
      const double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y;
      if (std::fabs(dx - bx) <= 2.0 && std::fabs(dy - by) <= 2.0) {
        sx += dx;
        sy += dy;
        ++n;
      }
    }
  }
  Report(progress, 1.0);
  if (n >= 1) {
    other.C[0] = sx / n;
    other.C[3] = sy / n;
    // XT/YT are updated for the whole other list, not only the first other_count objects. If no
    // pair qualified, C is identity but XT/YT keep their old values.
    for (size_t j = 0; j < other.Count(); ++j) {
      other[j].XT = float(other[j].X + other.C[0]);
      other[j].YT = float(other[j].Y + other.C[3]);
    }
  }
  return n;
}

}  // namespace qm

#include "quillmere/core/orbit_elements.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "quillmere/core/parallel_chunks.h"
#include "quillmere/core/settings.h"

namespace qm {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegToRad = kPi / 180;
constexpr double kGauss = 0.01720209895;                 // k [rad/day, AU^1.5]
constexpr double kGaussDegPerDay = 0.985607668601425;    // k [deg/day]
constexpr double kLightDaysPerAU = 0.0057755183;
constexpr double kParabolicLimit = 0.999;  // from here on the near-parabolic solution
// Obliquity of the ecliptic of J2000 (23.4392911 deg).
const double kSinEps = std::sin(23.4392911 * kDegToRad);
const double kCosEps = std::cos(23.4392911 * kDegToRad);

constexpr AnomalyRadius kNoSolution{0, 0, false};

// acos of a cosine computed from distances, which rounding can push just past +-1.
double SafeAcos(double c) { return std::acos(std::clamp(c, -1.0, 1.0)); }

// Mean anomaly brought into (-pi, pi]: the same orbit point, and Newton's start stays near it.
double ReduceAngle(double m) {
  m = std::remainder(m, 2 * kPi);
  return m <= -kPi ? m + 2 * kPi : m;
}

// Orientation of the orbit in equatorial J2000 axes: the unit vectors toward perihelion (p) and
// 90 degrees further along the motion (q); a point at true anomaly v and distance r lies at
// r (cos v p + sin v q). The same rotation as A + u, B + u, C + u in sines, with fewer of them.
struct Orientation {
  Vec3 p, q;
};

Orientation OrbitOrientation(double node_rad, double incl_rad, double peri_rad) {
  const double sn = std::sin(node_rad), cn = std::cos(node_rad);
  const double si = std::sin(incl_rad), ci = std::cos(incl_rad);
  const double sw = std::sin(peri_rad), cw = std::cos(peri_rad);
  auto equatorial = [](double x, double y, double z) {
    return Vec3{x, y * kCosEps - z * kSinEps, y * kSinEps + z * kCosEps};
  };
  return {equatorial(cw * cn - sw * sn * ci, cw * sn + sw * cn * ci, sw * si),
          equatorial(-sw * cn - cw * sn * ci, -sw * sn + cw * cn * ci, cw * si)};
}

}  // namespace

namespace {

// Where Newton's steps on Kepler's equation start for mean anomaly m in (-pi, pi]: at m, or for
// high eccentricity near perihelion (where that converges slowly) at a cubic approximation.
double KeplerStart(double m, double e) {
  if (!(e > 0.97 && std::abs(m) < 30 * kDegToRad)) return m;
  const double alpha = (1 - e) / (4 * e + 0.5);
  const double beta = m / (8 * e + 1);
  const double z = std::cbrt(beta + std::copysign(std::sqrt(beta * beta + alpha * alpha * alpha), beta));
  double s = z - alpha / z;
  s -= 0.078 * std::pow(s, 5) / (1 + e);
  return m + e * (3 * s - 4 * s * s * s);
}

// Newton's steps on E - e sin E = m until a step is below 1e-8 rad; NaN after 1000 steps.
double EccentricAnomaly(double m, double e, double start) {
  double ecc_anomaly = start, step;
  int steps = 0;
  do {
    step = (m + e * std::sin(ecc_anomaly) - ecc_anomaly) / (1 - e * std::cos(ecc_anomaly));
    ecc_anomaly += step;
    ++steps;
  } while (std::abs(step) >= 1e-8 && steps < 1001);
  return steps >= 1001 ? std::numeric_limits<double>::quiet_NaN() : ecc_anomaly;
}

AnomalyRadius EllipticPlace(double ecc_anomaly, double a_au, double e) {
  if (std::isnan(ecc_anomaly)) return kNoSolution;
  return {2 * std::atan(std::sqrt((1 + e) / (1 - e)) * std::tan(ecc_anomaly / 2)),
          a_au * (1 - e * std::cos(ecc_anomaly)), true};
}

}  // namespace

AnomalyRadius SolveKeplerElliptic(double m_rad, double a_au, double e) {
  const double m = ReduceAngle(m_rad);
  return EllipticPlace(EccentricAnomaly(m, e, KeplerStart(m, e)), a_au, e);
}

AnomalyRadius SolveNearParabolic(double perihelion_jd, double jd, double e, double q_au) {
  if (q_au <= 0) return kNoSolution;
  if (jd == perihelion_jd) return {0, q_au, true};
  const double q1 = kGauss * std::sqrt((1 + e) / q_au) / (2 * q_au);
  const double g = (1 - e) / (1 + e);
  const double q2 = q1 * (jd - perihelion_jd);
  // Start from the parabolic solution (Barker's equation).
  double s = 2 / (3 * std::abs(q2));
  s = 2 / std::tan(2 * std::atan(std::exp(std::log(std::tan(std::atan(s) / 2)) / 3)));
  if (jd < perihelion_jd) s = -s;
  int passes = 0;
  double s0;
  do {
    s0 = s;
    double z = 1, y = s * s, g1 = -y * s;
    double q3 = q2 + 2 * g * s * y / 3;
    double f;
    do {
      z += 1;
      g1 = -g1 * g * y;
      const double z1 = (z - (z + 1) * g) / (2 * z + 1);
      f = z1 * g1;
      q3 += f;
      if (z > 500 || std::abs(f) > 1000) return kNoSolution;
    } while (std::abs(f) >= 1e-8);
    if (++passes > 500) return kNoSolution;
    // Newton on s^3/3 + s = q3 (monotonic: always converges).
    double s1;
    int newton = 0;
    do {
      s1 = s;
      s = (2 * s * s * s / 3 + q3) / (s * s + 1);
    } while (std::abs(s - s1) >= 1e-8 && ++newton < 1000);
  } while (std::abs(s - s0) >= 1e-8);
  double v = 2 * std::atan(s);
  const double r = q_au * (1 + e) / (1 + e * std::cos(v));
  if (v < 0) v += 2 * kPi;
  return {v, r, true};
}

AnomalyRadius SolveKeplerHyperbolic(double perihelion_jd, double jd, double e, double q_au) {
  if (q_au <= 0 || e <= 1) return kNoSolution;
  const double a = q_au / (e - 1);
  const double m = kGauss / (a * std::sqrt(a)) * (jd - perihelion_jd);
  double f = std::copysign(std::log(2 * std::abs(m) / e + 1.8), m);
  for (int steps = 0;; ++steps) {
    if (steps == 100) return kNoSolution;
    const double step = (e * std::sinh(f) - f - m) / (e * std::cosh(f) - 1);
    f -= step;
    if (std::abs(step) <= 1e-12 * std::max(1.0, std::abs(f))) break;
  }
  return {2 * std::atan(std::sqrt((e + 1) / (e - 1)) * std::tanh(f / 2)), a * (e * std::cosh(f) - 1),
          true};
}

Ephemeris FailedEphemeris() { return {0, -90, 999.9, 999.9, 999.9f, 999.9f}; }

Ephemeris EphemPos(const TOrbElem& elem, char band, bool single_pass, double jd_tt, const Vec3& sun) {
  const bool elliptic = elem.e < kParabolicLimit;
  double a = 0, n_rad = 0;
  if (elliptic) {
    a = elem.q_au / (1 - elem.e);
    if (!(a > 0)) return FailedEphemeris();  // q = 0 or a missing
    n_rad = kGaussDegPerDay / (a * std::sqrt(a)) * kDegToRad;
  }
  const Orientation o =
      OrbitOrientation(elem.node_deg * kDegToRad, elem.incl_deg * kDegToRad, elem.peri_deg * kDegToRad);
  const double sun_distance = std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);

  double t = jd_tt, delta = 0, previous_delta, r = 0;
  double first_r = 0, first_delta = 0, xi = 0, eta = 0, zeta = 0;
  double previous_m = 0, ecc_anomaly = 0;
  for (int pass = 0;; ++pass) {
    AnomalyRadius p;
    if (elliptic) {
      // A light-time pass moves the object by minutes of its motion: Newton's steps start from
      // the last pass's solution and need one or two steps.
      const double m = ReduceAngle((t - elem.perihelion_jd) * n_rad);
      const bool near_last = pass > 0 && !std::isnan(ecc_anomaly) && std::abs(m - previous_m) < 0.1;
      ecc_anomaly = EccentricAnomaly(m, elem.e, near_last ? ecc_anomaly : KeplerStart(m, elem.e));
      previous_m = m;
      p = EllipticPlace(ecc_anomaly, a, elem.e);
    } else {
      p = SolveNearParabolic(elem.perihelion_jd, t, elem.e, elem.q_au);
      if (!p.ok && elem.e > 1) p = SolveKeplerHyperbolic(elem.perihelion_jd, t, elem.e, elem.q_au);
    }
    if (!p.ok) return FailedEphemeris();
    r = p.r_au;
    const double rc = r * std::cos(p.v_rad), rs = r * std::sin(p.v_rad);
    xi = sun.x + rc * o.p.x + rs * o.q.x;
    eta = sun.y + rc * o.p.y + rs * o.q.y;
    zeta = sun.z + rc * o.p.z + rs * o.q.z;
    previous_delta = delta;
    delta = std::sqrt(xi * xi + eta * eta + zeta * zeta);
    if (pass == 0) {
      first_r = r;
      first_delta = delta;
    }
    t = jd_tt - kLightDaysPerAU * delta;
    // Light time converges in two or three passes; the bound only guards against NaN.
    if (single_pass || std::abs(delta - previous_delta) < 0.0001 || pass == 50) break;
  }

  Ephemeris result;
  double ra = std::atan2(eta, xi);
  while (ra < 0) ra += 2 * kPi;
  result.ra_h = ra / kDegToRad / 15;
  result.dec_deg = std::asin(std::clamp(zeta / delta, -1.0, 1.0)) / kDegToRad;
  result.r_au = first_r;
  result.delta_au = first_delta;
  if (elem.IsComet()) {
    result.mag = float(elem.H + 5 * std::log10(delta) + elem.G * std::log10(r));
  } else {
    const double phase = SafeAcos((r * r + delta * delta - sun_distance * sun_distance) / (2 * r * delta));
    const double tau = std::tan(phase / 2);
    const double phi1 = std::exp(-3.33 * std::pow(tau, 0.63));
    const double phi2 = std::exp(-1.87 * std::pow(tau, 1.22));
    double m = elem.H + 5 * std::log10(r * delta) - 2.5 * std::log10((1 - elem.G) * phi1 + elem.G * phi2);
    switch (band) {
      case 'V': break;
      case 'B': m += 0.8; break;
      case 'R': m -= 0.4; break;
      default: throw std::invalid_argument("EphemPos: Invalid Color Band");
    }
    result.mag = float(m);
  }
  result.elong_deg = float(
      SafeAcos((delta * delta + sun_distance * sun_distance - r * r) / (2 * sun_distance * delta)) / kDegToRad);
  return result;
}

bool MayLieWithin(const TOrbElem& elem, double jd_tt, const Vec3& sun, const Vec3& centre, double radius_rad) {
  // A failed solution gives EphemPos's fixed failure place: that one is left to the caller.
  AnomalyRadius p;
  if (elem.e < kParabolicLimit) {
    const double a = elem.q_au / (1 - elem.e);
    if (!(a > 0)) return true;
    const double m = ReduceAngle((jd_tt - elem.perihelion_jd) * kGaussDegPerDay / (a * std::sqrt(a)) * kDegToRad);
    p = EllipticPlace(EccentricAnomaly(m, elem.e, KeplerStart(m, elem.e)), a, elem.e);
  } else {
    p = SolveNearParabolic(elem.perihelion_jd, jd_tt, elem.e, elem.q_au);
    if (!p.ok && elem.e > 1) p = SolveKeplerHyperbolic(elem.perihelion_jd, jd_tt, elem.e, elem.q_au);
  }
  if (!p.ok) return true;
  const Orientation o =
      OrbitOrientation(elem.node_deg * kDegToRad, elem.incl_deg * kDegToRad, elem.peri_deg * kDegToRad);
  const double rc = p.r_au * std::cos(p.v_rad), rs = p.r_au * std::sin(p.v_rad);
  const Vec3 place{sun.x + rc * o.p.x + rs * o.q.x, sun.y + rc * o.p.y + rs * o.q.y,
                   sun.z + rc * o.p.z + rs * o.q.z};
  const double delta = std::sqrt(place.x * place.x + place.y * place.y + place.z * place.z);
  // Over a light time L delta' the body moves at most its speed at perihelion v times that; every
  // pass's distance stays below delta / (1 - b) with b = v L, so the move is below
  // delta b / (1 - b) and turns the direction by less than asin(b / (1 - b)) < 2 b / (1 - b).
  const double b = kGauss * std::sqrt((1 + elem.e) / elem.q_au) * kLightDaysPerAU;
  if (!(b < 0.25)) return true;
  // Newton's steps end within 1e-8 of the solution, in each pass anew: 1e-6 of the orbit's scale
  // seen from the observer holds that with room to spare.
  const double slack = 2 * b / (1 - b) + 1e-6 * (1 + p.r_au / delta);
  const double limit = radius_rad + slack;
  if (!(limit < kPi)) return true;
  const double cosine = (place.x * centre.x + place.y * centre.y + place.z * centre.z) / delta;
  return !(cosine < std::cos(limit));
}

Ephemeris ComputeEphemeris(const TOrbElem& elem, char band, double jd_tt, float delta_t_s,
                           float longitude_deg, float latitude_deg, float height_m) {
  Vec3 sun = EarthSunVector(jd_tt);
  TopocentricCorrection(sun, jd_tt - delta_t_s / 86400.0, longitude_deg, latitude_deg, height_m);
  return EphemPos(elem, band, false, jd_tt, sun);
}

EphemerisList EphemPosAll(const OrbitList& orbits, char band, double jd_tt, const Vec3& sun,
                          unsigned threads) {
  EphemerisList result(orbits.size());
  ParallelChunks(orbits.size(), threads, 1024, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) result[k] = EphemPos(orbits[k], band, false, jd_tt, sun);
  });
  return result;
}

const TOrbElem* FindOrbit(const OrbitList& orbits, std::string_view designation) {
  // The list is sorted by designation within two runs: minor planets, then comets.
  const auto comets = std::partition_point(orbits.begin(), orbits.end(),
                                           [](const TOrbElem& o) { return !o.IsComet(); });
  for (auto [first, last] : {std::pair{orbits.begin(), comets}, std::pair{comets, orbits.end()}}) {
    auto it = std::lower_bound(first, last, designation, [](const TOrbElem& o, std::string_view d) {
      return o.designation.view() < d;
    });
    if (it != last && it->designation.view() == designation) return &*it;
  }
  return nullptr;
}

ObjectOC ComputeObjectOC(std::string_view designation, const OrbitList& orbits,
                         const MeasuredPlace& measured, float longitude_deg, float latitude_deg,
                         float height_m, float delta_t_s, double jd_tt) {
  const TOrbElem* elem = FindOrbit(orbits, designation);
  if (!elem) return {9999999.0, 9999999.0, 999999.0, false};
  const Ephemeris eph =
      ComputeEphemeris(*elem, Settings.Color, jd_tt, delta_t_s, longitude_deg, latitude_deg, height_m);
  // Across 0 h the difference of the hours is near +-24: take the short way round.
  const double d_ra_h = std::remainder(measured.ra_h - eph.ra_h, 24.0);
  return {d_ra_h * 15 * 3600 * std::cos(measured.dec_deg * kDegToRad),
          (measured.dec_deg - eph.dec_deg) * 3600, measured.mag - eph.mag, true};
}

}  // namespace qm

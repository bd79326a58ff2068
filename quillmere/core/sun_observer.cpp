/*
 * Gives the Sun's geocentric position by summing the Earth's VSOP87 series in longitude, latitude
 * and distance at an instant, flipping them to the Sun seen from the Earth, and rotating that
 * vector from ecliptic to equatorial J2000 axes. A site's geocentric offset, from its latitude and
 * height, is turned by the local sidereal time and subtracted to move a vector to the observer.
 */
#include "quillmere/core/sun_observer.h"

#include <cmath>
#include <numbers>

#include "quillmere/core/time_coords.h"
#include "quillmere/core/vsop87_earth_tables.h"

namespace qm {
namespace {

constexpr double kEarthRadiusM = 6378140.0;
constexpr double kFlattening = 0.0033528131778969143;  // 1/298.257
constexpr double kEarthRadiusAU = 4.26356e-05;

// Sum over t^0..t^4 of the series, in Horner form.
double EvaluateSeries(const vsop87::Series (&series)[5], double t) {
  double total = 0;
  // Horner form over the powers: after the loop, total is S0 + t(S1 + t(S2 + t(S3 + t S4))), where
  // each Sn is that power's sum of cosine terms.
  for (int power = 4; power >= 0; --power) {
    double sum = 0;
    const vsop87::Series& s = series[power];
    for (size_t k = 0; k < s.count; ++k) sum += s.terms[k].a * std::cos(s.terms[k].b + s.terms[k].c * t);
    total = total * t + sum;
  }
  return total;
}

}  // namespace

EclipticLBR EarthLBR(double jd_tt) {
  // Julian millennia from J2000.0; one millennium later, jd 2816795, gives t = 1.
  const double t = (jd_tt - 2451545.0) / 365250.0;
  // Heliocentric Earth turned into the geocentric Sun: longitude + pi, latitude negated.
  double l = EvaluateSeries(vsop87::kEarthL, t) + std::numbers::pi;
  const double two_pi = 2 * std::numbers::pi;
  // trunc keeps the sign, so l = 7.0 becomes about 0.717, but l = -0.5 stays -0.5 and the next
  // line lifts it to about 5.783.
  l -= two_pi * std::trunc(l / two_pi);
  if (l < 0) l += two_pi;
  return {l, -EvaluateSeries(vsop87::kEarthB, t), EvaluateSeries(vsop87::kEarthR, t)};
}

Vec3 EarthSunVector(double jd_tt) {
  const EclipticLBR s = EarthLBR(jd_tt);
  const double x = s.r_au * std::cos(s.b_rad) * std::cos(s.l_rad);
  const double y = s.r_au * std::cos(s.b_rad) * std::sin(s.l_rad);
  const double z = s.r_au * std::sin(s.b_rad);
  // VSOP87 ecliptic of J2000 to the FK5 equator of J2000.
  return {x + 4.4036e-07 * y - 1.90919e-07 * z,
          -4.79966e-07 * x + 0.917482137087 * y - 0.397776982902 * z,
          0.397776982902 * y + 0.917482137087 * z};
}

GeocentricSite ObserverGeocentric(double height_m, double latitude_deg) {
  const double phi = latitude_deg * std::numbers::pi / 180;
  const double b_over_a = 1 - kFlattening;
  // The reduced latitude of the ellipsoid, from the geodetic latitude and the axis ratio b/a = 1 -
  // f.
  const double u = std::atan(b_over_a * std::tan(phi));
  const double h = height_m / kEarthRadiusM;
  return {b_over_a * std::sin(u) + h * std::sin(phi), std::cos(u) + h * std::cos(phi)};
}

void TopocentricCorrection(Vec3& v, double jd_ut, float longitude_deg, double latitude_deg,
                           double height_m) {
  const GeocentricSite site = ObserverGeocentric(height_m, latitude_deg);
  const double theta = LocalSiderealTime(jd_ut, longitude_deg);
  v.x -= kEarthRadiusAU * site.rho_cos_phi * std::cos(theta);
  v.y -= kEarthRadiusAU * site.rho_cos_phi * std::sin(theta);
  v.z -= kEarthRadiusAU * site.rho_sin_phi;
}

}  // namespace qm

#pragma once
// The Sun seen from the Earth's centre, from the Earth's truncated VSOP87 series (207 terms),
// and the shift from the Earth's centre to an observing site. Stateless.
namespace qm {

// Rectangular vector [AU], equatorial J2000 (FK5) axes: X toward the equinox, Z toward the pole.
struct Vec3 {
  double x, y, z;
};

struct EclipticLBR {
  double l_rad;  // longitude [rad, 0..2 pi), ecliptic and equinox J2000
  double b_rad;  // latitude [rad]
  double r_au;   // distance [AU]
};

// The Sun's geocentric ecliptic longitude, latitude and distance.
//   jd_tt  instant [Julian date, dynamical time]
EclipticLBR EarthLBR(double jd_tt);

// The Sun's geocentric position [AU], equatorial J2000 (geometric: no light time, no
// aberration). Evaluates all 207 terms: call it once per instant, not once per object.
Vec3 EarthSunVector(double jd_tt);

struct GeocentricSite {
  double rho_sin_phi;  // rho sin(phi') [equatorial radii]
  double rho_cos_phi;  // rho cos(phi') [equatorial radii]
};
//   height_m      above sea level [m]
//   latitude_deg  geodetic [deg]
GeocentricSite ObserverGeocentric(double height_m, double latitude_deg);

// `v` (geocentric, equatorial J2000 [AU]) less the site's geocentric position, in the same axes
// (no precession to the date). Changes `v` by at most 4.27e-5 AU.
//   jd_ut          instant [Julian date, universal time]
//   longitude_deg  positive west, as the settings store it
void TopocentricCorrection(Vec3& v, double jd_ut, float longitude_deg, double latitude_deg,
                           double height_m);

}  // namespace qm

/*
 * Checks the Sun's position seen from the Earth and the observer's offset from the Earth's centre
 * against reference values. These cover the ecliptic longitude, latitude and distance at J2000,
 * and the length of the Earth–Sun vector for dates on both sides of it. They also cover the
 * geocentric site terms for given heights and latitudes, and the size and direction of the
 * topocentric shift.
 */
#include "quillmere/core/sun_observer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qm {
namespace {

constexpr double kRadToDeg = 180 / std::numbers::pi;

TEST(SunObserver, SunAtJ2000) {
  EclipticLBR s = EarthLBR(2451545.0);
  EXPECT_NEAR(s.l_rad * kRadToDeg, 280.37778, 5e-5);
  EXPECT_NEAR(s.b_rad * kRadToDeg * 3600, 0.68, 0.005);  // the Sun's latitude [arcsec]
  EXPECT_NEAR(s.r_au, 0.98333, 5e-6);
  // Before J2000 the series give a negative longitude: it is brought into [0, 2 pi).
  EclipticLBR old = EarthLBR(2433282.5);
  // A date before J2000 must still give a longitude in [0, 2 pi).
  EXPECT_GE(old.l_rad, 0);
  EXPECT_LT(old.l_rad, 2 * std::numbers::pi);
}

TEST(SunObserver, SunVectorKeepsTheDistance) {
  // For each date the vector's length equals r_au from EarthLBR to 1e-12 AU, so the conversion
  // from ecliptic coordinates changes direction only.
  for (double jd : {2433282.5, 2451545.0, 2460000.25, 2469807.5}) {
    Vec3 v = EarthSunVector(jd);
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), EarthLBR(jd).r_au, 1e-12) << jd;
  }
}

TEST(SunObserver, ObserverGeocentric) {
  struct Case { double height_m, latitude_deg, rho_sin, rho_cos; };
  const Case cases[] = {
      {0, 0, 0, 1},
      {0, 90, 0.99664719, 0},
      {0, -90, -0.99664719, 0},
      {6378.14, 0, 0, 1.001},  // 1/1000 of the equatorial radius above the equator
      {1706, 33.356111, 0.546861, 0.836339},  // Palomar (Meeus, example 11.a)
  };
  for (const Case& c : cases) {
    GeocentricSite s = ObserverGeocentric(c.height_m, c.latitude_deg);
    EXPECT_NEAR(s.rho_sin_phi, c.rho_sin, 1e-6) << c.latitude_deg;
    EXPECT_NEAR(s.rho_cos_phi, c.rho_cos, 1e-6) << c.latitude_deg;
  }
}

// For every longitude, latitude and height, the shift of the Sun vector, in AU like the vector,
// lies between 4.2e-5 and 4.27e-5.
TEST(SunObserver, TopocentricCorrectionIsAtMostAnEarthRadius) {
  const Vec3 sun = EarthSunVector(2460000.5);
  for (float longitude : {-170.0f, 0.0f, 11.5f, 120.0f})
    for (double latitude : {-90.0, -33.0, 0.0, 48.1, 90.0})
      for (double height : {0.0, 4000.0}) {
        Vec3 v = sun;
        TopocentricCorrection(v, 2460000.5, longitude, latitude, height);
        const double shift = std::hypot(v.x - sun.x, v.y - sun.y, v.z - sun.z);
        EXPECT_LE(shift, 4.27e-5) << longitude << " " << latitude;
        EXPECT_GE(shift, 4.2e-5) << longitude << " " << latitude;
      }
  // At the pole only Z changes, whatever the time.
  Vec3 v = sun;
  TopocentricCorrection(v, 2460000.5, 0.0f, 90.0, 0.0);
  EXPECT_NEAR(v.x, sun.x, 1e-15);
  EXPECT_NEAR(sun.z - v.z, 4.26356e-05 * 0.99664719, 1e-12);
}

}  // namespace
}  // namespace qm

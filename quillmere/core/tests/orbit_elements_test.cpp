/*
 * Tests the orbit code. The Kepler solvers for elliptic, near-parabolic and hyperbolic motion are
 * checked by putting the returned true anomaly and radius back into the equations they solve.
 * EphemPos is tested for colour bands, light time, opposition and degenerate orbits, and
 * EphemPosAll for equal results on any thread count. MayLieWithin is checked as a first pass
 * against the exact place, and ComputeObjectOC for residuals found by designation. Two fixed
 * orbits serve as an asteroid and a strongly hyperbolic comet.
 */
#include "quillmere/core/orbit_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include "quillmere/core/settings.h"

namespace qm {
namespace {

constexpr double kPi = std::numbers::pi;

TOrbElem Orbit(const char* designation, uint16_t flags, double perihelion_jd, double q_au, double e,
               double incl_deg, double node_deg, double peri_deg, float h, float g) {
  TOrbElem o;
  o.designation = designation;
  o.flags = flags;
  o.perihelion_jd = perihelion_jd;
  o.q_au = q_au;
  o.e = e;
  o.incl_deg = incl_deg;
  o.node_deg = node_deg;
  o.peri_deg = peri_deg;
  o.H = h;
  o.G = g;
  return o;
}

// (1) Ceres (JPL, epoch 2022-08-09) and 2I/Borisov (minor-planet centre), as loaded from files.
TOrbElem Ceres() {
  // The perihelion time is the epoch's JD plus the days to the next perihelion: (360 - M) / n,
  // with mean anomaly M in degrees and n in degrees per day. The perihelion distance is q = (1 -
  // e) a.
  return Orbit("00001", 0, 2459800.5 + (360 - 334.32717) / 0.21418055, (1 - 0.0786358) * 2.7666190,
               0.0786358, 10.58680, 80.26644, 73.53163, 3.33f, 0.12f);
}

TOrbElem Borisov() {
  return Orbit("0002I", kCometFlags, 2458825.5549, 2.006548, 3.356636, 44.0527, 308.148, 209.1251, 11.0f, 10.0f);
}

TEST(Kepler, CircularOrbitNeedsOneStep) {
  // With e = 0 the radius is the semi-major axis, and the true anomaly is the mean anomaly reduced
  // into (-pi, pi], even for |m| well beyond pi.
  for (double m : {0.0, 1.0, -2.5, 4.0, -4.0, 7.0, 100.0}) {
    AnomalyRadius p = SolveKeplerElliptic(m, 2.5, 0.0);
    ASSERT_TRUE(p.ok);
    EXPECT_DOUBLE_EQ(p.r_au, 2.5);
    EXPECT_NEAR(p.v_rad, std::remainder(m, 2 * kPi), 1e-12) << m;  // into (-pi, pi]
  }
}

TEST(Kepler, EllipticSolutionsSatisfyKeplersEquation) {
  for (double e : {0.1, 0.5, 0.9, 0.971, 0.99, 0.9989})
    for (double m : {-3.0, -0.4, -1e-4, 1e-6, 0.01, 0.3, 1.5, 3.1}) {
      AnomalyRadius p = SolveKeplerElliptic(m, 1.0, e);
      ASSERT_TRUE(p.ok) << e << " " << m;
      // Converts the true anomaly back to the eccentric anomaly through tan(E/2) = sqrt((1 - e)/(1
      // + e)) tan(v/2), so Kepler's equation and r = a (1 - e cos E) can be checked.
      const double ecc = 2 * std::atan(std::sqrt((1 - e) / (1 + e)) * std::tan(p.v_rad / 2));
      EXPECT_NEAR(ecc - e * std::sin(ecc), m, 1e-9) << e << " " << m;
      EXPECT_NEAR(p.r_au, 1 - e * std::cos(ecc), 1e-9);
    }
}

TEST(Kepler, NearParabolicAndHyperbolic) {
  // At t = T, the solver returns v = 0 and r = q exactly.
  AnomalyRadius at_perihelion = SolveNearParabolic(2459000.5, 2459000.5, 0.9995, 0.7);
  EXPECT_TRUE(at_perihelion.ok);
  EXPECT_EQ(at_perihelion.v_rad, 0);
  EXPECT_EQ(at_perihelion.r_au, 0.7);
  // A parabola: Barker's equation tan(v/2) + tan^3(v/2)/3 = k (t - T) / sqrt(2 q^3).
  for (double days : {-300.0, -20.0, 5.0, 400.0}) {
    AnomalyRadius p = SolveNearParabolic(2459000.5, 2459000.5 + days, 1.0, 1.3);
    ASSERT_TRUE(p.ok);
    // A true anomaly above pi is taken back by 2 pi before the half-angle tangent is formed. The
    // constant 0.01720209895 is the Gaussian gravitational constant k.
    const double s = std::tan((p.v_rad > kPi ? p.v_rad - 2 * kPi : p.v_rad) / 2);
    EXPECT_NEAR(s + s * s * s / 3, 0.01720209895 * days / std::sqrt(2 * 1.3 * 1.3 * 1.3), 1e-9);
    EXPECT_NEAR(p.r_au, 1.3 * (1 + s * s), 1e-9);
  }
  // Strongly hyperbolic: the series diverges, the hyperbolic equation holds.
  EXPECT_FALSE(SolveNearParabolic(2458825.5, 2458825.5 + 200, 3.356636, 2.006548).ok);
  AnomalyRadius h = SolveKeplerHyperbolic(2458825.5, 2458825.5 + 200, 3.356636, 2.006548);
  ASSERT_TRUE(h.ok);
  const double e = 3.356636, a = 2.006548 / (e - 1);
  // The hyperbolic anomaly comes from tanh(F/2) = sqrt((e - 1)/(e + 1)) tan(v/2). The mean motion
  // is k / a^1.5, with a = q / (e - 1).
  const double f = 2 * std::atanh(std::sqrt((e - 1) / (e + 1)) * std::tan(h.v_rad / 2));
  EXPECT_NEAR(e * std::sinh(f) - f, 0.01720209895 / std::pow(a, 1.5) * 200, 1e-10);
  EXPECT_NEAR(h.r_au, a * (e * std::cosh(f) - 1), 1e-9);
  // q = 0 has no solution instead of a division by zero.
  EXPECT_FALSE(SolveNearParabolic(2459000.5, 2459001.5, 1.0, 0.0).ok);
  EXPECT_FALSE(SolveKeplerHyperbolic(2459000.5, 2459001.5, 1.5, 0.0).ok);
}

TEST(EphemPos, ColourBands) {
  const Vec3 sun = EarthSunVector(2460000.5);
  const Ephemeris v = EphemPos(Ceres(), 'V', false, 2460000.5, sun);
  // For an asteroid, B is V + 0.8 and R is V - 0.4; any other band throws std::invalid_argument
  // with this message.
  EXPECT_NEAR(EphemPos(Ceres(), 'B', false, 2460000.5, sun).mag, v.mag + 0.8f, 1e-5);
  EXPECT_NEAR(EphemPos(Ceres(), 'R', false, 2460000.5, sun).mag, v.mag - 0.4f, 1e-5);
  try {
    EphemPos(Ceres(), 'I', false, 2460000.5, sun);
    ADD_FAILURE() << "band I accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "EphemPos: Invalid Color Band");
  }
  // Comets take no band correction and no band check.
  EXPECT_EQ(EphemPos(Borisov(), 'I', false, 2458825.5, sun).mag,
            EphemPos(Borisov(), 'V', false, 2458825.5, sun).mag);
}

TEST(EphemPos, DistancesAreGeometricPlaceIsLightTimeCorrected) {
  const Vec3 sun = EarthSunVector(2460000.5);
  // The third argument changes only the place: r_au and delta_au must be bitwise equal.
  const Ephemeris one = EphemPos(Ceres(), 'V', true, 2460000.5, sun);
  const Ephemeris all = EphemPos(Ceres(), 'V', false, 2460000.5, sun);
  EXPECT_EQ(one.r_au, all.r_au);
  EXPECT_EQ(one.delta_au, all.delta_au);
  // Ceres moves about 0.2 deg/day; the light time of ~20 minutes shifts it by arcseconds.
  const double shift_arcsec = std::hypot((one.ra_h - all.ra_h) * 15 * std::cos(all.dec_deg * kPi / 180),
                                         one.dec_deg - all.dec_deg) * 3600;
  EXPECT_GT(shift_arcsec, 1);
  EXPECT_LT(shift_arcsec, 30);
}

TEST(EphemPos, OppositionGivesNoNaN) {
  // Put the observer on the Sun-Ceres line: elongation 180, phase 0, m = H + 5 log10(r delta).
  const Vec3 sun = EarthSunVector(2460000.5);
  const Ephemeris geo = EphemPos(Ceres(), 'V', true, 2460000.5, sun);
  const double ra = geo.ra_h * 15 * kPi / 180, dec = geo.dec_deg * kPi / 180;
  // Ceres from the Sun, then an observer 1 AU from the Sun toward Ceres.
  const double heliocentric[3] = {geo.delta_au * std::cos(dec) * std::cos(ra) - sun.x,
                                  geo.delta_au * std::cos(dec) * std::sin(ra) - sun.y,
                                  geo.delta_au * std::sin(dec) - sun.z};
  const double r = std::hypot(heliocentric[0], heliocentric[1], heliocentric[2]);
  const Vec3 opposite{-heliocentric[0] / r, -heliocentric[1] / r, -heliocentric[2] / r};
  const Ephemeris e = EphemPos(Ceres(), 'V', true, 2460000.5, opposite);
  EXPECT_FALSE(std::isnan(e.mag));
  EXPECT_NEAR(e.elong_deg, 180, 1e-3);
  // At zero phase the magnitude is H (3.33) plus 5 log10(r delta), with no phase term.
  EXPECT_NEAR(e.mag, 3.33 + 5 * std::log10(e.r_au * e.delta_au), 1e-3);
}

TEST(EphemPos, DegenerateOrbitsGiveTheFailedPlace) {
  const Vec3 sun = EarthSunVector(2460000.5);
  TOrbElem no_axis = Ceres();
  // A zero perihelion distance, on an ellipse or on a parabola, gives the failed place: RA 0, Dec
  // -90, and 999.9 for both distance and magnitude.
  no_axis.q_au = 0;  // a missing from the file
  TOrbElem parabola_at_sun = Borisov();
  parabola_at_sun.e = 1.0;
  parabola_at_sun.q_au = 0;
  for (const TOrbElem& o : {no_axis, parabola_at_sun}) {
    const Ephemeris e = EphemPos(o, 'V', false, 2460000.5, sun);
    EXPECT_EQ(e.ra_h, 0);
    EXPECT_EQ(e.dec_deg, -90);
    EXPECT_DOUBLE_EQ(e.delta_au, 999.9);
    EXPECT_FLOAT_EQ(e.mag, 999.9f);
  }
  // A strongly hyperbolic orbit is solved, not failed.
  const Ephemeris borisov = EphemPos(Borisov(), 'V', false, 2458825.5 + 200, sun);
  // Two hundred days after perihelion the comet still gets a real place closer than 10 AU.
  EXPECT_LT(borisov.delta_au, 10);
}

TEST(EphemPos, AllOrbitsGiveTheSameResultsOnAnyThreadCount) {
  OrbitList orbits;
  for (int k = 0; k < 5000; ++k) {
    TOrbElem o = k % 7 == 0 ? Borisov() : Ceres();
    // Every seventh orbit is hyperbolic with e just above 1. The others are elliptic with e
    // between 0 and 0.4999, and the perihelion arguments are spread out.
    o.peri_deg += k * 0.07;
    o.e = k % 7 == 0 ? 1 + k * 1e-4 : 0.0001 * (k % 9990);
    orbits.push_back(o);
  }
  const Vec3 sun = EarthSunVector(2460000.5);
  const EphemerisList one = EphemPosAll(orbits, 'V', 2460000.5, sun, 1);
  for (unsigned threads : {2u, 3u, 0u}) {
    // Each thread count must give the same list in the same order, compared bitwise with the
    // single-thread run.
    const EphemerisList many = EphemPosAll(orbits, 'V', 2460000.5, sun, threads);
    ASSERT_EQ(many.size(), one.size());
    for (size_t k = 0; k < one.size(); ++k) {
      ASSERT_EQ(many[k].ra_h, one[k].ra_h) << k;
      ASSERT_EQ(many[k].mag, one[k].mag) << k;
    }
  }
  // A band that is not valid throws even when the work is split across threads.
  EXPECT_THROW(EphemPosAll(orbits, 'X', 2460000.5, sun, 3), std::invalid_argument);
}

// The first pass may let far places through, never drop a near one: fields placed just around
// the light-time corrected place of orbits of every kind (near the Sun, at the Earth's distance,
// parabolic, hyperbolic) all keep it, and fields a quarter turn away drop nearly all.
TEST(MayLieWithin, KeepsEveryPlaceInsideAndDropsFarOnes) {
  std::mt19937 rng(34);
  std::uniform_real_distribution<double> unit(0, 1);
  const double jd = 2460000.5;
  const Vec3 sun = EarthSunVector(jd);
  int tested = 0, far_dropped = 0;
  for (int k = 0; k < 20000; ++k) {
    // A quarter of the orbits lie near e = 1 (0.99 to 1.01), a quarter are hyperbolic comets with
    // e from 1 to 5, and half are ellipses below 0.97.
    const double e = k % 4 == 0 ? 0.99 + 0.02 * unit(rng) : k % 4 == 1 ? 1 + 4 * unit(rng) : 0.97 * unit(rng);
    // Every eighth orbit keeps near the Earth's distance from the Sun: small observer distances.
    const double q = k % 8 == 2 ? 0.9 + 0.2 * unit(rng) : std::exp(std::log(0.005) + unit(rng) * std::log(50 / 0.005));
    const TOrbElem o = Orbit("K22A00A", k % 4 == 1 ? kCometFlags : 0, jd + 400 * (unit(rng) - 0.5), q, e,
                             180 * unit(rng), 360 * unit(rng), 360 * unit(rng), 15, 0.15f);
    const Ephemeris place = EphemPos(o, 'V', false, jd, sun);
    // Orbits whose place failed, marked by the sentinel magnitude, are not counted.
    if (place.mag == FailedEphemeris().mag) continue;
    ++tested;
    const double ra = place.ra_h * 15 * kPi / 180, dec = place.dec_deg * kPi / 180;
    for (double offset_deg : {0.0, 0.01, 1.0, 2.5}) {
      // Each field centre is moved toward the equator by the offset. The radius is the offset plus
      // 1e-9 rad, so the exact place lies on the field's edge.
      const double d = dec + (dec > 0 ? -1 : 1) * offset_deg * kPi / 180;
      const Vec3 centre{std::cos(d) * std::cos(ra), std::cos(d) * std::sin(ra), std::sin(d)};
      ASSERT_TRUE(MayLieWithin(o, jd, sun, centre, offset_deg * kPi / 180 + 1e-9))
          << "orbit " << k << " q " << q << " e " << e << " delta " << place.delta_au << " offset " << offset_deg;
    }
    // A field 90 degrees away with a 2-degree radius; at least 99 % of these must be dropped.
    const double d = dec + (dec > 0 ? -1 : 1) * kPi / 2;
    const Vec3 away{std::cos(d) * std::cos(ra), std::cos(d) * std::sin(ra), std::sin(d)};
    far_dropped += !MayLieWithin(o, jd, sun, away, 2 * kPi / 180);
  }
  // At least 15000 of the 20000 orbits must give a place.
  EXPECT_GT(tested, 15000);
  EXPECT_GT(far_dropped, tested * 99 / 100);
}

TEST(ComputeObjectOC, ResidualsAgainstTheOrbitList) {
  OrbitList orbits = {Ceres(), Borisov()};
  Settings.Color = 'V';
  const double jd = 2460000.5;
  const Ephemeris eph = ComputeEphemeris(Ceres(), 'V', jd, 65.0f, -11.5f, 48.1f, 500.0f);
  // Measured one second of RA east and two arcseconds south of the computed place. The RA residual
  // is 15 cos(dec) arcsec.
  const MeasuredPlace measured{eph.ra_h + 1.0 / 3600, eph.dec_deg - 2.0 / 3600, eph.mag + 0.5};
  ObjectOC oc = ComputeObjectOC("00001", orbits, measured, -11.5f, 48.1f, 500.0f, 65.0f, jd);
  EXPECT_TRUE(oc.found);
  EXPECT_NEAR(oc.d_ra_arcsec, 15 * std::cos(measured.dec_deg * kPi / 180), 1e-6);
  EXPECT_NEAR(oc.d_dec_arcsec, -2, 1e-6);
  EXPECT_NEAR(oc.d_mag, 0.5, 1e-5);
  // Keys match exactly; a missing one gives the sentinels.
  for (const char* key : {"1", "0001", "00001 ", "0002i"}) {
    ObjectOC missing = ComputeObjectOC(key, orbits, measured, 0, 0, 0, 65.0f, jd);
    EXPECT_FALSE(missing.found) << key;
    EXPECT_EQ(missing.d_ra_arcsec, 9999999.0);
    EXPECT_EQ(missing.d_dec_arcsec, 9999999.0);
    EXPECT_EQ(missing.d_mag, 999999.0);
  }
  // Across 0 h the residual is the short way round.
  TOrbElem near_zero = Ceres();
  const Ephemeris z = ComputeEphemeris(near_zero, 'V', jd, 65.0f, 0, 0, 0);
  // RA lowered by 24 h plus half a second: the residual is 7.5 cos(dec) arcsec rather than nearly
  // a full day of RA.
  const MeasuredPlace wrapped{z.ra_h - 24 + 0.5 / 3600, z.dec_deg, z.mag};
  EXPECT_NEAR(ComputeObjectOC("00001", orbits, wrapped, 0, 0, 0, 65.0f, jd).d_ra_arcsec,
              7.5 * std::cos(z.dec_deg * kPi / 180), 1e-6);
}

}  // namespace
}  // namespace qm

/*
 * Checks conversions between calendar dates and Julian days around the Gregorian reform and at day
 * 0, and date and time round trips. It also covers angular distance and position angle with right
 * ascension in hours, local sidereal time, and 32-bit byte swapping.
 */
#include "quillmere/core/time_coords.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm {
namespace {

TEST(TimeCoords, CalendarEdges) {
  struct Case { int y, m; double d, jd; };
  const Case cases[] = {
      {2000, 1, 1.5, 2451545.0},
      {1582, 10, 4.0, 2299159.5},   // Julian calendar
      {1582, 10, 15.0, 2299160.5},  // Gregorian
      {1582, 10, 4.5, 2299150.0},   // the day fraction already counts as Gregorian
      {-4712, 1, 1.5, 0.0},
  };
  // A fractional day of 4.5 in October 1582 is converted as a Gregorian date, eleven days before
  // the Gregorian 15th.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(CalendarToJD(c.y, c.m, c.d), c.jd) << c.y;
  CalendarDate d = JDToDate(2451545.0);
  EXPECT_EQ(d.year, 2000);
  EXPECT_EQ(d.month, 1);
  EXPECT_DOUBLE_EQ(d.day, 1.5);
  CalendarDate feb = JDToDate(CalendarToJD(2024, 2, 29.25));
  EXPECT_EQ(feb.year, 2024);
  EXPECT_EQ(feb.month, 2);
  EXPECT_NEAR(feb.day, 29.25, 1e-9);
  CalendarDateTime t = JDToDateTime(DateTimeToJD(2010, 3, 4, 5, 6, 7, 0.5f));
  EXPECT_EQ(t.hour, 5);
  EXPECT_EQ(t.minute, 6);
  EXPECT_NEAR(t.second, 7.5, 1e-3);
}

TEST(TimeCoords, DistanceAndPositionAngle) {
  EXPECT_EQ(AngularDistance(5.5, 20, 5.5, 20), 0.0);
  // Position angle runs from north through east: an increase in declination gives 0, and a larger
  // right ascension gives 90.
  EXPECT_NEAR(AngularDistancePA(5.5, 20, 5.5, 21).pa_deg, 0, 1e-9);    // due north
  EXPECT_NEAR(AngularDistancePA(5.5, 20, 5.6, 20).pa_deg, 90, 0.5);    // due east
  EXPECT_NEAR(AngularDistancePA(5.5, 20, 5.4, 20).pa_deg, 270, 0.5);   // due west
  EXPECT_NEAR(AngularDistance(0, 0, 6, 0), 90, 1e-12);
  // Identical points must not produce NaN, even though the computation can round just outside the
  // domain of an inverse cosine.
  EXPECT_FALSE(std::isnan(AngularDistancePA(3.1, -45.7, 3.1, -45.7).distance_deg));
}

TEST(TimeCoords, SiderealAngle) {
  // At J2000 with longitude 0 the angle in degrees matches the reference value, and a longitude of
  // 10 gives a smaller angle.
  EXPECT_NEAR(LocalSiderealTime(2451545.0, 0) * 180 / M_PI, 280.46061837, 1e-9);
  EXPECT_LT(LocalSiderealTime(2451545.0, 10), LocalSiderealTime(2451545.0, 0));
  EXPECT_EQ(SwapLong(0x01020304u), 0x04030201u);
}

}  // namespace
}  // namespace qm

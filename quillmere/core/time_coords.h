#pragma once
// Calendar and Julian dates, angular distance and position angle, local sidereal angle.
// Right ascension in hours, declination in degrees; arithmetic in extended precision.
#include <cstdint>

namespace qm {

struct CalendarDate {
  int year;
  int month;
  double day;  // day of the month with fraction
};

struct CalendarDateTime {
  int year, month, day, hour, minute;
  float second;  // with fraction
};

// Julian calendar up to 1582 October 4 (the test includes the day fraction), Gregorian after.
double CalendarToJD(int year, int month, double day);
double DateTimeToJD(int year, int month, int day, int hour, int minute, int second,
                    float fraction);
CalendarDate JDToDate(double jd);
CalendarDateTime JDToDateTime(double jd);
float JDToYear(double jd);

// Great-circle distance [deg]; exactly 0 for identical positions.
double AngularDistance(double ra1_h, double dec1_deg, double ra2_h, double dec2_deg);

struct DistancePA {
  double distance_deg;
  double pa_deg;  // direction of motion from 1 to 2, at 2, north through east, [0, 360)
};
DistancePA AngularDistancePA(double ra1_h, double dec1_deg, double ra2_h, double dec2_deg);

// Local sidereal angle [rad], in (-2 pi, 2 pi).
//   longitude_deg  positive west, as the settings store it
double LocalSiderealTime(double jd, float longitude_deg);

double Log10(double x);  // ln(x) / 2.302585093
uint32_t SwapLong(uint32_t value);

}  // namespace qm

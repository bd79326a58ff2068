/*
 * Converts between calendar dates and Julian dates with truncation formulas, measures the
 * great-circle distance and position angle between two sky positions, and computes a local
 * sidereal angle. All intermediate arithmetic runs in long double and is narrowed to double or
 * float only on return. DateTimeToJD folds the time of day into a fractional day and hands it to
 * CalendarToJD, while JDToDateTime and JDToYear both start from JDToDate.
 */
#include "quillmere/core/time_coords.h"

#include <algorithm>
#include <cmath>

namespace qm {
namespace {

using ext = long double;
constexpr ext kPi = 3.141592653589793238462643383279502884L;
constexpr ext kDegToRad = kPi / 180;

// acos of a cosine that rounding may have pushed just past +-1.
ext SafeAcos(ext c) { return std::acos(std::clamp(c, -1.0L, 1.0L)); }

}  // namespace

double CalendarToJD(int year, int month, double day) {
  ext y = year, m = month;
  // January and February count as months 13 and 14 of the previous year, so a leap day falls at
  // the end of the counted year.
  if (month < 3) {
    y = year - 1;
    m = month + 12;
  }
  ext b = 0;
  // The Gregorian correction b applies only after 1582 October 4; e.g. 2000 January gives y =
  // 1999, a = 19 and b = 2 - 19 + 4 = -13.
  if (ext(year) + ext(month) / 100 + ext(day) / 10000 > 1582.1004L) {
    ext a = std::trunc(y / 100);
    b = 2 - a + std::trunc(a / 4);
  }
  // For negative years plain truncation would round toward zero; e.g. y = -1 gives -trunc(366) =
  // -366 instead of -365.
  ext c = y < 0 ? -std::trunc(0.75L - 365.25L * y) : std::trunc(365.25L * y);
  ext d = std::trunc(30.6001L * (m + 1));
  return double(d + c + 1720994.5L + ext(day) + b);
}

double DateTimeToJD(int year, int month, int day, int hour, int minute, int second,
                    float fraction) {
  // Seconds and the fraction of a second are both divided by 60 inside the minutes term, so the
  // fraction adds to the second.
  ext frac_day = ext(day) + (hour + (minute + ext(second) / 60 + ext(fraction) / 60) / 60) / 24;
  return CalendarToJD(year, month, double(frac_day));
}

CalendarDate JDToDate(double jd) {
  ext z = std::trunc(ext(jd) + 0.5L);
  ext f = ext(jd) + 0.5L - z;
  ext a = z;
  // Only day numbers from 2299161 on get the Gregorian century correction; earlier ones stay
  // Julian.
  if (z >= 2299161) {
    ext alpha = std::trunc((z - 1867216.25L) / 36524.25L);
    a = z + 1 + alpha - std::trunc(alpha / 4);
  }
  ext b = a + 1524;
  ext c = std::trunc((b - 122.1L) / 365.25L);
  ext d = std::trunc(365.25L * c);
  ext e = std::trunc((b - d) / 30.6001L);
  ext day = b - d - std::trunc(30.6001L * e) + f;
  // e of 14 or 15 means January or February, which belong to the next year, hence c - 4715 instead
  // of c - 4716.
  int month = int(e < 13.5L ? e - 1 : e - 13);
  int year = int(month > 2.5 ? c - 4716 : c - 4715);
  return {year, month, double(day)};
}

CalendarDateTime JDToDateTime(double jd) {
  CalendarDate date = JDToDate(jd);
  ext day = date.day;
  // The fractional day is split by repeated truncation: the hour from the fraction times 24, the
  // minute from what remains times 60, the second keeps its fraction.
  ext whole_day = std::trunc(day);
  ext h = (day - whole_day) * 24;
  ext hour = std::trunc(h);
  ext mi = (h - hour) * 60;
  ext minute = std::trunc(mi);
  ext s = (mi - minute) * 60;
  return {date.year, date.month, int(whole_day), int(hour), int(minute), float(s)};
}

float JDToYear(double jd) {
  CalendarDate date = JDToDate(jd);
  // The year fraction is approximated as (month + day / 30.6001) / 12.
  return float(date.year + (date.month + date.day / 30.6001) / 12);
}

double AngularDistance(double ra1_h, double dec1_deg, double ra2_h, double dec2_deg) {
  // Identical positions return exactly 0 without going through acos, where rounding could leave a
  // tiny nonzero distance.
  if (ra1_h == ra2_h && dec1_deg == dec2_deg) return 0;
  return AngularDistancePA(ra1_h, dec1_deg, ra2_h, dec2_deg).distance_deg;
}

DistancePA AngularDistancePA(double ra1_h, double dec1_deg, double ra2_h, double dec2_deg) {
  ext a1 = 15 * ext(ra1_h) * kDegToRad, a2 = 15 * ext(ra2_h) * kDegToRad;
  ext d1 = ext(dec1_deg) * kDegToRad, d2 = ext(dec2_deg) * kDegToRad;
  ext da = a1 - a2;
  ext dist = SafeAcos(std::sin(d1) * std::sin(d2) + std::cos(d1) * std::cos(d2) * std::cos(da));
  // atan2 minus pi lies in [-2 pi, pi], and the loop wraps it into [0, 2 pi).
  ext theta = std::atan2(std::sin(da) * std::cos(d1),
                         std::sin(d1) * std::cos(d2) - std::cos(d1) * std::sin(d2) * std::cos(da)) -
              kPi;
  while (theta < 0) theta += 2 * kPi;
  return {double(dist / kDegToRad), double(theta / kDegToRad)};
}

double LocalSiderealTime(double jd, float longitude_deg) {
  ext d = ext(jd) - 2451545.0L;
  ext t = d / 36525;
  ext theta = 280.46061837L + 360.98564736629L * d;
  // The large linear term is reduced before the small t terms are added; trunc keeps the sign, so
  // the result can be negative.
  theta -= 360 * std::trunc(theta / 360);
  theta += 0.000387933L * t * t - t * t * t / 38710000;
  // Longitude is positive west, so it is subtracted.
  theta -= ext(longitude_deg);
  theta -= 360 * std::trunc(theta / 360);
  return double(theta * kDegToRad);
}

double Log10(double x) { return double(std::log(ext(x)) / 2.302585093L); }

uint32_t SwapLong(uint32_t v) {
  // Reverses the byte order, e.g. 0x11223344 becomes 0x44332211.
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace qm

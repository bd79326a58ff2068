#pragma once
// The Earth's truncated VSOP87 series (version B: ecliptic and equinox J2000), generated into
// vsop87_earth_tables.cpp by scripts/make-vsop87-tables.
#include <cstddef>

namespace qm::vsop87 {

struct Term {
  double a;  // amplitude [rad or AU]
  double b;  // phase [rad]
  double c;  // frequency [rad per Julian millennium]
};

struct Series {
  const Term* terms;
  size_t count;
};

// Series of t^0 .. t^4 (t in Julian millennia from J2000) for heliocentric longitude, latitude
// [rad] and radius [AU].
extern const Series kEarthL[5];
extern const Series kEarthB[5];
extern const Series kEarthR[5];

}  // namespace qm::vsop87

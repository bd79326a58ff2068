#pragma once
// Orbital elements of one minor planet or comet and its two-body ephemeris: topocentric place,
// distances, elongation and predicted magnitude for an instant.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/huge_page_allocator.h"
#include "quillmere/core/sun_observer.h"

namespace qm {

// A string of at most N bytes kept inside the record (the orbit list holds over a million of
// them, so no heap allocation per element). Longer text is cut to N bytes.
template <size_t N>
class ShortString {
 public:
  ShortString() = default;
  ShortString(std::string_view text) { assign(text); }  // NOLINT: converts like a string
  ShortString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  void assign(std::string_view text) {
    size_ = uint8_t(std::min(text.size(), N));
    std::copy_n(text.data(), size_, chars_);
  }
  std::string_view view() const { return {chars_, size_}; }
  std::string str() const { return std::string(view()); }
  friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }

 private:
  char chars_[N]{};
  uint8_t size_ = 0;
};

inline constexpr uint16_t kCometFlags = 255;  // low byte of the flags of a comet

// Elements referred to the ecliptic and equinox of J2000. The members are ordered by size, so no
// padding lies between them: the list holds over a million records.
struct TOrbElem {
  double perihelion_jd = 0;    // time of perihelion passage T [Julian date, TT]
  double q_au = 0;             // perihelion distance [AU]
  double e = 0;                // eccentricity
  double incl_deg = 0;         // inclination i [deg]
  double peri_deg = 0;         // argument of perihelion omega [deg]
  double node_deg = 0;         // longitude of the ascending node Omega [deg]
  float H = 0;                 // absolute magnitude [mag]
  float G = 0;                 // H-G slope (minor planet), or K, the factor of log10 r (comet)
  uint16_t flags = 0;          // the four hex flag digits of a minor-planet line; low byte 255: comet
  ShortString<30> name{"?"};   // readable designation and name
  ShortString<10> designation{"?"};  // packed designation: the key of the orbit list

  bool IsComet() const { return (flags & 0xFF) == kCometFlags; }
};
static_assert(sizeof(TOrbElem) == 104);

// The orbit database in memory: sorted by packed designation, comets last (orbit_database.h).
using OrbitList = std::vector<TOrbElem, HugePageAllocator<TOrbElem>>;

struct AnomalyRadius {
  double v_rad;  // true anomaly [rad]
  double r_au;   // heliocentric distance [AU]
  bool ok;       // false: no convergence (v and r are then 0)
};

// Kepler's equation for e < 1 by Newton steps from M (a cubic start for e > 0.97, |M| < 30 deg).
//   m_rad  mean anomaly [rad];  a_au  semi-major axis [AU]
AnomalyRadius SolveKeplerElliptic(double m_rad, double a_au, double e);
// Series solution for near-parabolic motion (e >= 0.999); fails where it diverges, which
// happens for strongly hyperbolic orbits. q <= 0 fails.
AnomalyRadius SolveNearParabolic(double perihelion_jd, double jd, double e, double q_au);
// Kepler's equation of hyperbolic motion (e > 1), e sinh F - F = M, by Newton steps.
AnomalyRadius SolveKeplerHyperbolic(double perihelion_jd, double jd, double e, double q_au);

struct Ephemeris {
  double ra_h;         // right ascension [h, 0..24), J2000, light-time corrected
  double dec_deg;      // declination [deg], light-time corrected
  double r_au;         // Sun distance [AU], geometric (at the instant asked for)
  double delta_au;     // observer distance [AU], geometric
  float elong_deg;     // elongation from the Sun [deg], light-time corrected
  float mag;           // predicted magnitude [mag]
};
// What a failed orbit solution reports: RA 0 h, Dec -90 deg, distances, elongation and
// magnitude 999.9.
Ephemeris FailedEphemeris();

// Two-body place of `elem` seen from the observer at which `sun` points to the Sun.
//   band         'V', 'B' or 'R' (minor planets; any other throws std::invalid_argument
//                "EphemPos: Invalid Color Band"); comets ignore it
//   single_pass  true: no light-time iteration
//   jd_tt        instant [Julian date, dynamical time]
//   sun          the Sun from the observer [AU, equatorial J2000] (EarthSunVector, optionally
//                TopocentricCorrection)
// Allocates nothing; safe to call from several threads at once.
Ephemeris EphemPos(const TOrbElem& elem, char band, bool single_pass, double jd_tt, const Vec3& sun);

// Whether EphemPos's place of `elem` at `jd_tt` may lie within `radius_rad` of the direction
// `centre` (a unit vector): the place without light time, widened by the farthest the light
// time can move it. False only for places that lie beyond; costs one solution of the orbit, a
// cheap first pass over many orbits.
bool MayLieWithin(const TOrbElem& elem, double jd_tt, const Vec3& sun, const Vec3& centre, double radius_rad);

// EphemPos for an observer at a site: the Sun vector of `jd_tt`, moved to the site at the
// universal time jd_tt - delta_t_s / 86400.
//   longitude_deg positive west; latitude_deg geodetic; height_m above sea level
Ephemeris ComputeEphemeris(const TOrbElem& elem, char band, double jd_tt, float delta_t_s,
                           float longitude_deg, float latitude_deg, float height_m);

using EphemerisList = std::vector<Ephemeris, HugePageAllocator<Ephemeris>>;

// EphemPos of every element of `orbits` at one instant, on `threads` threads (0: all cores).
// The result is the same whatever the thread count. Throws the band error like EphemPos.
EphemerisList EphemPosAll(const OrbitList& orbits, char band, double jd_tt,
                                   const Vec3& sun, unsigned threads);

// The first element whose packed designation equals `designation` exactly, or nullptr.
const TOrbElem* FindOrbit(const OrbitList& orbits, std::string_view designation);

// A measured place of a known object and its observed-minus-computed residuals.
struct MeasuredPlace {
  double ra_h, dec_deg;  // measured place [h, deg, J2000]
  double mag;            // measured magnitude [mag]
};
struct ObjectOC {
  double d_ra_arcsec;   // (RA measured - computed) cos(Dec measured) [arcsec]
  double d_dec_arcsec;  // [arcsec]
  double d_mag;         // [mag]
  bool found;           // false: designation not in the list (sentinels 9999999, 9999999, 999999)
};
// Residuals of a measurement of `designation` at `jd_tt` against its orbit, computed in the
// band of the settings (`Color`).
ObjectOC ComputeObjectOC(std::string_view designation, const OrbitList& orbits,
                         const MeasuredPlace& measured, float longitude_deg, float latitude_deg,
                         float height_m, float delta_t_s, double jd_tt);

}  // namespace qm

/*
 * Matches measured objects against an orbit list. Both searches start with PlacesNearField, which
 * computes every orbit's place at one instant in parallel and keeps those near the field.
 * IdentifyMinorPlanets follows those places through the series and scores them against the movers.
 * IdentificationCandidates turns them into one-hour motions sorted by offset. Both read DeltaT,
 * the site and Color from the shared Settings.
 */
#include "quillmere/reduction/identification.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/parallel_chunks.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/sun_observer.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180;

// Brings an angle into 0..360 by whole turns; for example, -30 gives 330 and 400 gives 40.
double Wrap360(double angle) {
  while (angle < 0) angle += 360;
  while (angle > 360) angle -= 360;
  return angle;
}

// The Sun seen from the site at the universal time `jd_ut`, for instants in dynamical time.
Vec3 SiteSun(double jd_ut) {
  const TSettings& s = Settings;
  // DeltaT is in seconds, so dividing by 86400 adds it in days for the Sun's position. The
  // topocentric correction takes the universal time.
  Vec3 sun = EarthSunVector(jd_ut + s.DeltaT / 86400.0);
  TopocentricCorrection(sun, jd_ut, s.Longitude, s.Latitude, s.Height);
  return sun;
}

struct NearPlace {
  size_t orbit;  // index into the orbit list
  Ephemeris place;
};

// The places at `jd_tt` within `radius_deg` of the field centre, in the order of the orbits, by
// the exact distance routine. On all cores a cheap first pass skips the orbits that cannot come
// near, and a double-precision test of the distance's cosine passes only the few near the
// field. Its rounding errors (a few units of 1e-16) lie far inside the margin, so every place
// the exact routine keeps passes it.
std::vector<NearPlace> PlacesNearField(const OrbitList& orbits, double jd_tt, const Vec3& sun, double ra_h,
                                       double dec_deg, double radius_deg) {
  constexpr double kMargin = 1e-12;
  // Subtracting the margin lowers the threshold; a larger cosine means a smaller distance, so the
  // test passes slightly more.
  const double cos_radius = std::cos(radius_deg * kDegToRad) - kMargin;
  const double sin_d1 = std::sin(dec_deg * kDegToRad), cos_d1 = std::cos(dec_deg * kDegToRad);
  const double ra = ra_h * 15 * kDegToRad;
  // A unit vector towards the field centre. For example, 6h is 90 degrees, which gives (0, cos d,
  // sin d).
  const Vec3 centre{cos_d1 * std::cos(ra), cos_d1 * std::sin(ra), sin_d1};
  EphemerisList places(orbits.size());
  // Bytes, not vector<bool>: the chunks write neighbouring entries concurrently, and packed bits
  // would share words.
  std::vector<uint8_t> near(orbits.size(), 0);
  ParallelChunks(orbits.size(), 0, 1024, [&](size_t begin, size_t end) {
    for (size_t j = begin; j < end; ++j) {
      if (!MayLieWithin(orbits[j], jd_tt, sun, centre, radius_deg * kDegToRad)) continue;
      const Ephemeris& e = places[j] = EphemPos(orbits[j], Settings.Color, false, jd_tt, sun);
      const double d2 = e.dec_deg * kDegToRad, da = (ra_h - e.ra_h) * 15 * kDegToRad;
      // A radius of 180 degrees or more covers the whole sky, so every computed place passes.
      // Otherwise the spherical cosine rule gives the distance's cosine.
      near[j] = radius_deg >= 180 || sin_d1 * std::sin(d2) + cos_d1 * std::cos(d2) * std::cos(da) >= cos_radius;
    }
  });
  std::vector<NearPlace> found;
  for (size_t j = 0; j < places.size(); ++j)
    if (near[j] && !(AngularDistance(ra_h, dec_deg, places[j].ra_h, places[j].dec_deg) > radius_deg))
      found.push_back({j, places[j]});
  return found;
}

}  // namespace

void IdentifyMinorPlanets(SeriesImages images, TProgressWin* progress, double field_ra_h,
                          double field_dec_deg, std::vector<TMoverInfo>& movers,
                          const OrbitList& orbits, TLogFile* log) {
  const size_t count = images.size();
  if (movers.empty() || orbits.empty() || count == 0) return;
  // The span may be negative when the images run backwards in time.
  const double span_days = images[count - 1]->ObsTime - images[0]->ObsTime;
  if (span_days == 0) {  // no motion can be measured: every orbit would divide by zero
    if (log) log->WriteTimed("Identification skipped: the images have no time span");
    if (progress) progress->NextStage();
    return;
  }
  const TSettings& s = Settings;
  const TCCD& first = *images[0];
  const PixelScale scale = PlatePixelScale({first.PlateX, first.PlateY}, first.PixelWidth, first.PixelHeight);
  const double w = first.Width * scale.x / 3600.0, h = first.Height * scale.y / 3600.0;
  // Width and height are in degrees; the radius is the diagonal plus one arcminute. For example, a
  // 0.5 by 0.4 degree field gives about 0.657 degrees.
  const double radius = 1.0 / 60 + std::sqrt(w * w + h * h);
  // Each mover starts at count/60 degrees, one arcminute per image, and every match lowers its
  // score. For example, 5 images start at 0.0833 degrees.
  std::vector<double> best(movers.size(), double(count) / 60);

  std::vector<double> t(count);
  std::vector<Vec3> sun(count);
  for (size_t i = 0; i < count; ++i) {
    t[i] = images[i]->ObsTime + s.DeltaT / 86400.0;
    sun[i] = SiteSun(images[i]->ObsTime);
  }
  // Image 0 for every orbit at once; the few near the field are followed through the others.
  const std::vector<NearPlace> near = PlacesNearField(orbits, t[0], sun[0], field_ra_h, field_dec_deg, radius);
  if (progress) progress->SetFraction(1.0);  // the rest follows the few orbits near the field
  std::vector<Ephemeris> eph(count);
  for (const auto& [j, first_place] : near) {
    eph[0] = first_place;
    for (size_t i = 1; i < count; ++i) eph[i] = EphemPos(orbits[j], s.Color, false, t[i], sun[i]);
    const DistancePA motion = AngularDistancePA(eph[0].ra_h, eph[0].dec_deg, eph[count - 1].ra_h,
                                                eph[count - 1].dec_deg);
    // Arcseconds per minute: for example, 0.01 degrees over 0.05 days gives 36" over 72 minutes,
    // which is 0.5"/min.
    const double speed = std::fabs(motion.distance_deg * 3600 / (span_days * 1440));
    // With a negative span, image 0 is the later place, so the direction is turned by 180 degrees.
    const double pa = Wrap360(motion.pa_deg + (span_days < 0 ? 180 : 0));
    for (size_t m = 0; m < movers.size(); ++m) {
      TMoverInfo& mover = movers[m];
      // The signed difference lies in -180..180; for example, 350 against 5 gives -15, just
      // outside the window.
      const double dpa = std::remainder(pa - mover.PA, 360.0);
      const double ratio = speed / mover.Speed;
      if (!(std::fabs(dpa) < 15.0 && ratio > 2.0 / 3 && ratio < 1.5)) continue;
      double sum = 0, mag_sum = 0;
      size_t i = 0;
      // Stops early once the partial sum reaches the best score so far, because further terms can
      // only add to it.
      for (const TCCDObj* o = mover.Obj; o && i < count && sum < best[m]; o = o->Next, ++i) {
        sum += AngularDistance(eph[i].ra_h, eph[i].dec_deg, o->RA, o->Dec);
        mag_sum += std::fabs(eph[i].mag - o->Mag);
      }
      if (!(sum < best[m] && mag_sum / double(count) < 2.0)) continue;
      best[m] = sum;
      mover.Name = orbits[j].name.str();
      mover.Designation = orbits[j].designation.str();
      // Each better orbit overwrites the chain's designation, so the last match wins.
      for (TCCDObj* o = mover.Obj; o; o = o->Next) o->Designation = mover.Designation;
    }
  }
  if (progress) progress->NextStage();
}

std::vector<TIdInfo> IdentificationCandidates(double jd_ut, double ra_h, double dec_deg,
                                              float mag_limit, const OrbitList& orbits,
                                              TProgressWin* progress) {
  const TSettings& s = Settings;
  const double t = jd_ut + s.DeltaT / 86400.0;
  const Vec3 sun1 = SiteSun(jd_ut), sun2 = SiteSun(jd_ut + 1.0 / 24);
  std::vector<TIdInfo> found;
  const std::vector<NearPlace> near = PlacesNearField(orbits, t, sun1, ra_h, dec_deg, 1.0);
  if (progress) progress->SetFraction(1.0);
  for (const auto& [j, e1] : near) {
    if (e1.mag > mag_limit) continue;
    const Ephemeris e2 = EphemPos(orbits[j], s.Color, false, t + 1.0 / 24, sun2);
    const DistancePA motion = AngularDistancePA(e1.ra_h, e1.dec_deg, e2.ra_h, e2.dec_deg);
    TIdInfo info;
    info.name = orbits[j].name.str();
    info.packed = orbits[j].designation.str();
    // The remainder keeps the offset continuous across 0h. For example, 23.99h measured against
    // 0.01h computed gives -0.3 degrees before the cos Dec and arcminute scaling.
    info.dRA = float(std::remainder((ra_h - e1.ra_h) * 15, 360.0) * std::cos(dec_deg * kDegToRad) * 60);
    info.dDec = float((dec_deg - e1.dec_deg) * 60);
    info.mag = e1.mag;
    // The second place is one hour later, so degrees times 3600/60 gives arcseconds per minute.
    info.speed = float(motion.distance_deg * 3600 / 60);
    info.PA = float(motion.pa_deg);
    found.push_back(std::move(info));
  }
  // stable_sort keeps orbit order among equal offsets.
  std::stable_sort(found.begin(), found.end(), [](const TIdInfo& a, const TIdInfo& b) {
    return a.dRA * a.dRA + a.dDec * a.dDec < b.dRA * b.dRA + b.dDec * b.dDec;
  });
  return found;
}

std::vector<std::string> IdentificationCells(const TIdInfo& info) {
  return {info.name,
          info.packed,
          FloatToStrFix(1, 1, true, info.dRA) + "'",
          FloatToStrFix(1, 1, true, info.dDec) + "'",
          FloatToStrFix(1, 1, false, info.mag) + "mag",
          FloatToStrFix(1, 2, false, info.speed) + "\"/min",
          FloatToStrFix(1, 1, false, info.PA) + "\xB0"};
}

}  // namespace qm

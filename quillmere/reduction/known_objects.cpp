/*
 * Finds which orbits of a list put a minor body on a given image and turns them into known-object
 * markers. KnownObjectLimit gives the faint limit. KnownObjects computes every ephemeris at the
 * image time for the observing site, drops those too faint or too far from the field centre,
 * projects the rest through the plate solution or the world coordinates, and keeps the ones that
 * land on the image. PlaceKnownObjects swaps the list's known entries for that result.
 */
#include "quillmere/reduction/known_objects.h"

#include <cmath>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/photometry.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/sun_observer.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"
#include "quillmere/core/wcs.h"

namespace qm {

double KnownObjectLimit(const TCCD& image) {
  if (image.ZeroPoint == 0) return 24.0;
  double limit = image.ZeroPoint;
  if (image.CombinedCount >= 2) {
    const double f = image.Exposure > 0 && image.Stack.MeanExposure > 0
                         ? double(image.Exposure) / image.Stack.MeanExposure
                         : double(image.CombinedCount);
    limit += LogRatio25(std::sqrt(f), 1.0);
  }
  return limit;
}

std::vector<std::unique_ptr<TObj>> KnownObjects(const TCCD& image, const OrbitList& orbits,
                                                unsigned threads) {
  std::vector<std::unique_ptr<TObj>> found;
  const bool plate = image.HasPlateSolution();
  if (!plate && !image.HasWCS()) return found;
  const TSettings& s = Settings;
  const double limit = KnownObjectLimit(image);
  const PlateModels models{image.PlateX, image.PlateY};
  const PlateCentre centre{image.Width / 2.0, image.Height / 2.0, image.CenterRA, image.CenterDec};
  double sx, sy, ra0, dec0;
  if (plate) {
    const PixelScale scale = PlatePixelScale(models, image.PixelWidth, image.PixelHeight);
    sx = scale.x / 3600.0;
    sy = scale.y / 3600.0;
    ra0 = image.CenterRA;
    dec0 = image.CenterDec;
  } else {
    sx = std::fabs(image.WCS.CDELT1);
    sy = std::fabs(image.WCS.CDELT2);
    const SkyPlace c = WCSPixelToRaDec(image.WCS, image.Width / 2.0, image.Height / 2.0);
    ra0 = c.ra_h;
    dec0 = c.dec_deg;
  }
  // This is the full diagonal in degrees, not half of it, so the circle reaches well past the
  // corners: a 2000 x 1500 image at 1"/pixel gives hypot(0.556, 0.417) = 0.694°.
  const double radius = std::hypot(image.Width * sx, image.Height * sy);
  // DeltaT is in seconds and is added as a fraction of a day; the topocentric correction below
  // still takes the uncorrected ObsTime.
  const double t = image.ObsTime + s.DeltaT / 86400.0;
  Vec3 sun = EarthSunVector(t);
  TopocentricCorrection(sun, image.ObsTime, s.Longitude, s.Latitude, s.Height);
  const EphemerisList places = EphemPosAll(orbits, s.Color, t, sun, threads);
  // places is indexed in step with orbits, so the designation below is read from orbits[i].
  for (size_t i = 0; i < places.size(); ++i) {
    const Ephemeris& e = places[i];
    if (e.mag > limit) continue;
    // A place within the radius lies within it in declination too: most are left out here
    // without the exact distance's trigonometry.
    if (std::fabs(e.dec_deg - dec0) > radius) continue;
    if (AngularDistance(ra0, dec0, e.ra_h, e.dec_deg) > radius) continue;
    double x, y;
    if (plate) {
      const std::optional<Pixel> p = RaDecToPixel(models, centre, e.ra_h, e.dec_deg);
      if (!p) continue;
      x = p->x;
      y = p->y;
    } else {
      const PixelPlace p = WCSRaDecToPixel(image.WCS, e.ra_h, e.dec_deg);
      x = p.x;
      y = p.y;
    }
    // The test is written negated so that a NaN coordinate also fails; the edges themselves count
    // as on the image.
    if (!(x >= 0 && x <= image.Width && y >= 0 && y <= image.Height)) continue;
    auto obj = std::make_unique<TObj>();
    obj->Kind = ObjKind::Known;
    obj->Aperture = s.ApertureRadius;
    // The offset is taken off before rounding: x = 100.6 with StackOffsetX 3 gives round(97.6) =
    // 98.
    obj->X = float(std::round(x - image.StackOffsetX));
    obj->Y = float(std::round(y - image.StackOffsetY));
    obj->RA = e.ra_h;
    obj->Dec = e.dec_deg;
    obj->Mag = e.mag;
    obj->Designation = (orbits[i].designation.str() + " (" + FloatToStrFix(3, 1, false, e.mag) + ")").substr(0, 255);
    found.push_back(std::move(obj));
  }
  return found;
}

void PlaceKnownObjects(const TCCD& image, TObjList& list, const OrbitList& orbits, unsigned threads) {
  // Old known entries are removed first, so calling this again for the same image does not double
  // them.
  list.RemoveKnownObjects();
  for (auto& obj : KnownObjects(image, orbits, threads)) list.Add(std::move(obj));
}

}  // namespace qm

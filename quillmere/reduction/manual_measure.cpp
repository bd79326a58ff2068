/*
 * Measures a clicked object on a plate-solved image and, once the user has verified it, records
 * it. MeasureAt finds a centre, either by a PSF fit around the brightest nearby pixel or directly
 * at the click. It then takes aperture photometry and converts the centre to sky coordinates
 * through the plate. The new object is left in the result and not added to the list.
 * AcceptMeasurement later computes residuals against the orbit database, writes the report and
 * log, and only then hands the new object to the list. FluxAt shares the aperture and stack
 * correction for the cursor read-out.
 */
#include "quillmere/reduction/manual_measure.h"

#include <cmath>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/orbit_elements.h"
#include "quillmere/core/photometry.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/psf_fit.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/star_measure.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/reduction/report.h"

namespace qm {
namespace {

// The brightest pixel of the disc of radius r around (x, y), the first of equal ones; the start
// pixel wins ties.
std::pair<int, int> PeakNear(const TCCD& image, int x, int y, int r) {
  int px = x, py = y;
  uint16_t best = image.GetPixel(x, y);
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      // Pixels of the square that lie outside the circle are skipped: with r = 2, offset (2, 1)
      // gives 5 > 4.
      if (dx * dx + dy * dy > r * r) continue;
      const uint16_t v = image.GetPixel(x + dx, y + dy);
      // The strict comparison keeps the first maximum in row-major order and keeps the start pixel
      // over any equal one.
      if (v > best) {
        best = v;
        px = x + dx;
        py = y + dy;
      }
    }
  return {px, py};
}

// A stack made by adding holds several exposures' flux: scaled back to one.
double StackCorrected(const TCCD& image, double flux) {
  // Only Mode 1 stacks are scaled, preferably by the exposure ratio: flux 5000 with MeanExposure
  // 60 and Exposure 300 gives 1000. Without both exposures the flux is divided by CombinedCount.
  if (image.CombinedCount < 2 || image.Stack.Mode != 1) return flux;
  if (image.Stack.MeanExposure > 0 && image.Exposure > 0)
    return flux * image.Stack.MeanExposure / image.Exposure;
  return flux / image.CombinedCount;
}

}  // namespace

MeasureOutcome MeasureAt(const TCCD& image, TObjList& list, int x, int y, MeasureKeys keys,
                         ManualMeasurement& result) {
  // The result is cleared first, so a refused or not-applicable outcome carries no object from an
  // earlier call.
  result = {};
  // The list must hold at least one entry beyond its known objects.
  if (!(int64_t(list.Count()) > list.KnownCount) || !image.HasPlateSolution()) return MeasureOutcome::NotApplicable;
  if (x < 0 || y < 0 || x >= image.Width || y >= image.Height) return MeasureOutcome::NotApplicable;
  const TSettings& s = Settings;
  const int r = s.ApertureRadius;
  // On a stack the Alt key is ignored and the normal measurement runs.
  if (keys.alt && image.CombinedCount <= 1) {
    result.obj = list.FindNearest(x, y);
    return result.obj ? MeasureOutcome::Measured : MeasureOutcome::Refused;
  }
  auto obj = std::make_unique<TCCDObj>();
  int cx, cy;  // the pixel measured around
  double xc, yc, amplitude, background, noise, sigma, fit_rms;
  if (!keys.ctrl) {
    std::tie(cx, cy) = PeakNear(image, x, y, r);
    const AreaStats sky = AreaStatistics(image, cx, cy, true, r);
    const StarCentroid star = MeasureStar(image, cx, cy, uint8_t(r));
    // The fit starts from the sky background, the peak pixel above that background, the centroid
    // and the centroid's radius.
    const PsfFit fit = FitPSF([&image](int i, int j) { return image.Row(j)[i]; }, image.Width, image.Height, cx, cy,
                              r, {sky.background, image.GetPixel(cx, cy) - sky.background, star.xc, star.yc, star.radius});
    xc = fit.params.xc;
    yc = fit.params.yc;
    amplitude = fit.params.amplitude;
    background = fit.params.background;
    sigma = fit.params.sigma;
    fit_rms = fit.quality;
    noise = sky.noise;
  } else {
    cx = x;
    cy = y;
    const AreaStats sky = AreaStatistics(image, x, y, true, 4);
    const StarCentroid star = MeasureStar(image, x, y, 2);
    xc = keys.shift ? x : star.xc;
    yc = keys.shift ? y : star.yc;
    background = sky.background;
    noise = sky.noise;
    // The amplitude is read at the pixel nearest the chosen centre.
    amplitude = image.GetPixel(int(std::lround(xc)), int(std::lround(yc))) - background;
    sigma = star.radius;
    // -99.99 marks that no fit was made.
    fit_rms = -99.99;
  }
  if (s.BkGround) {
    // The background is measured again around the chosen centre with the flag false, unlike the
    // first estimate.
    const AreaStats annulus = AreaStatistics(image, int(std::lround(xc)), int(std::lround(yc)), false, r);
    background = annulus.background;
    noise = annulus.noise;
  }
  const ApertureMeasure aperture = ApertureFlux(image, uint8_t(r), s.BkGround != 0, noise, background, xc, yc);
  const double flux = StackCorrected(image, aperture.flux);
  // The negated tests also refuse NaN values; the unused obj is then dropped.
  if (!(amplitude > 0) || !(flux > 1.0)) return MeasureOutcome::Refused;

  obj->Flux = float(flux);
  // With amplitude 400 and noise 20 this gives 400 / sqrt(400 + 400) = 14.1.
  obj->PeakSNR = float(amplitude / std::sqrt(noise * noise + amplitude));
  obj->SNR = float(aperture.snr);
  obj->Background = float(background);
  obj->Amplitude = float(amplitude);
  obj->Sigma = float(sigma);
  obj->FitRMS = float(fit_rms);
  obj->Aperture = uint8_t(r);
  obj->PeakX = uint16_t(cx);
  obj->PeakY = uint16_t(cy);
  obj->X = obj->XT = float(xc);
  obj->Y = obj->YT = float(yc);
  // The plate was fitted about the image centre (the reduction's reference pixel).
  const PlateModels plate{image.PlateX, image.PlateY};
  const RaDec sky = PixelToRaDec(plate, {image.Width / 2.0, image.Height / 2.0, image.CenterRA, image.CenterDec}, xc, yc);
  obj->RA = sky.ra_h;
  obj->Dec = sky.dec_deg;
  // Without a zero point the object carries kNoMagnitude instead of a magnitude.
  obj->Mag = image.ZeroPoint != 0 ? FluxToMag(float(flux), image.ZeroPoint) : kNoMagnitude;
  obj->Kind = ObjKind::New;
  result.fresh = std::move(obj);
  result.obj = result.fresh.get();
  return MeasureOutcome::Measured;
}

CursorFlux FluxAt(const TCCD& image, int x, int y) {
  const int r = Settings.ApertureRadius;
  const AreaStats sky = AreaStatistics(image, x, y, true, r);
  const ApertureMeasure aperture = ApertureFlux(image, uint8_t(r), false, sky.noise, sky.background, x, y);
  return {StackCorrected(image, aperture.flux), sky.noise};
}

void AcceptMeasurement(const TCCD& image, TObjList& list, ManualMeasurement& measured,
                       const std::string& designation, char note) {
  const TSettings& s = Settings;
  // This is reached only after a Measured outcome, so obj is set; for an Alt pick it is a list
  // member and is changed in place.
  TCCDObj& o = *measured.obj;
  static const OrbitList kNoOrbits;
  // Without an orbit database, an empty orbit list is searched instead.
  const OrbitList& orbits = OrbitDatabase ? *OrbitDatabase : kNoOrbits;
  const ObjectOC oc = ComputeObjectOC(designation, orbits, {o.RA, o.Dec, o.Mag}, s.Longitude, s.Latitude,
                                      s.Height, s.DeltaT, image.ObsTime + s.DeltaT / 86400.0);
  o.dRA = float(oc.d_ra_arcsec);
  o.dDec = float(oc.d_dec_arcsec);
  o.dMag = float(oc.d_mag);
  o.Designation = designation;
  o.Kind = ObjKind::ByHand;
  const PlateModels plate{image.PlateX, image.PlateY};
  Report->AddObservation(designation, o, image.ObsTime, list.MeanDRA, list.MeanDDec, plate, image.PixelWidth,
                         image.PixelHeight, uint8_t(list.CatalogId), note);
  // The report is saved after every accepted observation.
  Report->Save();
  const PixelScale scale = PlatePixelScale(plate, image.PixelWidth, image.PixelHeight);
  Log->Open();
  Log->WriteTimed("Position added manually:");
  WriteObjectDetails(*Log, *Report,
                     ObservationOf(designation, o, image.ObsTime, list.MeanDRA, list.MeanDDec, plate,
                                   image.PixelWidth, image.PixelHeight),
                     o, scale.x, scale.y);
  Log->Close();
  // Only a fresh object is added, since an Alt pick already belongs to the list.
  if (measured.fresh) list.Add(std::move(measured.fresh));
}

}  // namespace qm

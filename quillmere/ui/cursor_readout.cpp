/*
 * Builds the status-bar text for an image window while the cursor moves or drags over it. SkyAt
 * turns a pixel into a sky position, trying the plate solution first and then WCS. The two text
 * builders format pixel data and add sky values only when SkyAt returns a position.
 */
#include "quillmere/ui/cursor_readout.h"

#include <cmath>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/photometry.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"
#include "quillmere/reduction/manual_measure.h"

namespace qm {

std::optional<SkyPosition> SkyAt(const TCCD& image, double x, double y) {
  if (image.HasPlateSolution()) {
    // The plate model's reference pixel is the image centre: a 1024×768 image uses (512, 384) with
    // CenterRA and CenterDec.
    const PlateCentre centre{image.Width / 2.0, image.Height / 2.0, image.CenterRA,
                             image.CenterDec};
    const RaDec sky = PixelToRaDec(PlateModels{image.PlateX, image.PlateY}, centre, x, y);
    return SkyPosition{sky.ra_h, sky.dec_deg};
  }
  if (image.HasWCS()) {
    const SkyPlace sky = WCSPixelToRaDec(image.WCS, x, y);
    return SkyPosition{sky.ra_h, sky.dec_deg};
  }
  return std::nullopt;
}

std::string CursorInfoText(const TCCD& image, int x, int y) {
  // Outside the image the text is empty, so the read-out clears.
  if (x < 0 || y < 0 || x >= image.Width || y >= image.Height) return "";
  std::string text = "X = " + ZeroPad(std::to_string(x), 4) + "   Y = " +
                     ZeroPad(std::to_string(y), 4) + "   I = " +
                     ZeroPad(std::to_string(image.GetPixel(x, y)), 5);
  if (const std::optional<SkyPosition> sky = SkyAt(image, x, y))
    text += "    RA = " + RAToStr(2, false, sky->ra_h) + "   De = " + DecToStr(1, false, sky->dec_deg);
  // A zero point of 0 skips the magnitude. The aperture flux must also exceed SigmaLimit times its
  // noise: with SigmaLimit 3 and noise 50, it must exceed 150.
  if (image.ZeroPoint != 0) {
    const CursorFlux f = FluxAt(image, x, y);
    if (f.flux > Settings.SigmaLimit * f.noise)
      text += "    " + std::string(1, Settings.Color) + " = " +
              FloatToStrFix(3, 1, false, FluxToMag(float(f.flux), image.ZeroPoint)) + "mag";
  }
  return text;
}

std::string DragInfoText(const TCCD& image, int x0, int y0, int x, int y) {
  std::string text = "dX = " + ZeroPad(std::to_string(x - x0), 4) + "   dY = " +
                     ZeroPad(std::to_string(y - y0), 4);
  const std::optional<SkyPosition> a = SkyAt(image, x0, y0), b = SkyAt(image, x, y);
  // When either sky position is missing, or the points coincide, only the pixel offsets are shown.
  if (!a || !b || (x == x0 && y == y0)) return text;
  // Hours times 15 gives degrees, wrapped into ±180 so that crossing 0h takes the short way: 23.9h
  // to 0.1h is (0.1 − 23.9)·15 = −357°, wrapped to +3°, shown as E.
  double dra_deg = (b->ra_h - a->ra_h) * 15.0;
  if (dra_deg > 180) dra_deg -= 360;
  if (dra_deg < -180) dra_deg += 360;
  const double ddec_deg = b->dec_deg - a->dec_deg;
  const DistancePA dp = AngularDistancePA(a->ra_h, a->dec_deg, b->ra_h, b->dec_deg);
  // Offsets are shown as magnitudes with E/W and N/S for their signs.
  text += "    dRA = " + AngleToDMSStr(1, true, std::fabs(dra_deg)) + " " +
          (dra_deg >= 0 ? "E" : "W");
  text += "  dDe = " + AngleToDMSStr(1, true, std::fabs(ddec_deg)) + " " +
          (ddec_deg >= 0 ? "N" : "S");
  text += "    Dist = " + AngleToDMSStr(1, true, dp.distance_deg);
  text += "  PA = " + FloatToStrFix(1, 1, false, dp.pa_deg) + kDegreeSign;
  return text;
}

}  // namespace qm

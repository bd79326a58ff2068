#pragma once
// The FITS world-coordinate keywords of an image and the pixel <-> sky conversions through them
// (gnomonic "TAN" or linear), for images that carry coordinates but no plate solution of ours.
#include <string>
#include <string_view>

namespace qm {

struct TWCSRecord {
  std::string CTYPE1, CTYPE2;  // axis types, at most 8 characters ("RA---TAN", "DEC--TAN")
  float EQUINOX = 0;           // [years]
  double CRPIX1 = 0, CRPIX2 = 0;  // reference pixel [pixel, FITS convention: first pixel is 1]
  double CRVAL1 = 0, CRVAL2 = 0;  // sky coordinates of the reference pixel [deg]
  double CDELT1 = 0, CDELT2 = 0;  // scale along each axis [deg/pixel, signed]
  double CROTA1 = 0, CROTA2 = 0;  // rotation [deg]
  bool operator==(const TWCSRecord&) const = default;
};

// The leading and trailing runs of capital letters of a CTYPE ("RA", "TAN" of "RA---TAN").
std::string SplitCTypeWord(std::string_view ctype);
std::string SplitCTypeWord2(std::string_view ctype);

// Clears the axis types and the reference values when an axis is neither RA (CRVAL in 0..360)
// nor DEC (CRVAL in -90..90). EQUINOX and the rotations stay.
void ValidateWCS(TWCSRecord& wcs);

struct SkyPlace {
  double ra_h;     // [hours, 0..24]
  double dec_deg;  // [deg]
};
struct PixelPlace {
  double x, y;  // [pixel, 0-based, file grid]
};
SkyPlace WCSPixelToRaDec(const TWCSRecord& wcs, double x, double y);
PixelPlace WCSRaDecToPixel(const TWCSRecord& wcs, double ra_h, double dec_deg);

// The record of the mirrored image (columns or rows reversed).
void FlipWCSHorizontal(TWCSRecord& wcs, int width);
void FlipWCSVertical(TWCSRecord& wcs, int height);

}  // namespace qm

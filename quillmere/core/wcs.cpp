/*
 * Maps 0-based pixel coordinates to right ascension and declination through the keywords of a
 * TWCSRecord, and back. Both directions run the same steps in reverse order: offset from the
 * reference pixel and scale by CDELT, rotate by the mean of CROTA1 and CROTA2, swap the axes when
 * the first axis type is DEC, then either the gnomonic projection when both types end in TAN or a
 * plain linear offset from the reference values. ValidateWCS and the flips change a record in
 * place.
 */
#include "quillmere/core/wcs.h"

#include <cmath>
#include <tuple>
#include <utility>

namespace qm {
namespace {

constexpr double kDegToRad = M_PI / 180.0;

bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// Only the leading words RA and DEC count; any other word makes the axis invalid whatever its
// CRVAL.
bool AxisValid(const std::string& ctype, double crval) {
  std::string word = SplitCTypeWord(ctype);
  if (word == "RA") return crval >= 0 && crval <= 360;
  if (word == "DEC") return crval >= -90 && crval <= 90;
  return false;
}

bool DecFirst(const TWCSRecord& wcs) { return SplitCTypeWord(wcs.CTYPE1) == "DEC"; }

bool BothTan(const TWCSRecord& wcs) {
  return SplitCTypeWord2(wcs.CTYPE1) == "TAN" && SplitCTypeWord2(wcs.CTYPE2) == "TAN";
}

// The two rotation keywords are averaged and turned into radians.
double Rotation(const TWCSRecord& wcs) { return (wcs.CROTA1 + wcs.CROTA2) / 2 * kDegToRad; }

}  // namespace

std::string SplitCTypeWord(std::string_view ctype) {
  size_t n = 0;
  while (n < ctype.size() && IsCapital(ctype[n])) ++n;
  return std::string(ctype.substr(0, n));
}

std::string SplitCTypeWord2(std::string_view ctype) {
  // Scans back from the end, e.g. "RA---TAN" gives "TAN"; a type of capitals only, such as "RA",
  // is returned whole.
  size_t start = ctype.size();
  while (start > 0 && IsCapital(ctype[start - 1])) --start;
  return std::string(ctype.substr(start));
}

void ValidateWCS(TWCSRecord& wcs) {
  // Both axes must pass; one bad axis clears the types, reference pixels, reference values and
  // scales of both.
  if (AxisValid(wcs.CTYPE1, wcs.CRVAL1) && AxisValid(wcs.CTYPE2, wcs.CRVAL2)) return;
  wcs.CTYPE1.clear();
  wcs.CTYPE2.clear();
  wcs.CRPIX1 = wcs.CRPIX2 = wcs.CRVAL1 = wcs.CRVAL2 = wcs.CDELT1 = wcs.CDELT2 = 0;
}

SkyPlace WCSPixelToRaDec(const TWCSRecord& wcs, double x, double y) {
  const double rho = Rotation(wcs);
  // The +1 turns the 0-based x into the FITS 1-based pixel, so x = CRPIX1 - 1 lands on the
  // reference value with u = 0.
  double u = (x - wcs.CRPIX1 + 1) * wcs.CDELT1;
  double v = (y - wcs.CRPIX2 + 1) * wcs.CDELT2;
  if (rho != 0) {
    const double c = std::cos(rho), s = std::sin(rho);
    std::tie(u, v) = std::pair(u * c - v * s, u * s + v * c);
  }
  const bool dec_first = DecFirst(wcs);
  // After the swap u runs along right ascension and v along declination.
  if (dec_first) std::swap(u, v);
  const double ra0 = dec_first ? wcs.CRVAL2 : wcs.CRVAL1;
  const double dec0 = dec_first ? wcs.CRVAL1 : wcs.CRVAL2;
  double ra, dec;
  if (BothTan(wcs)) {
    const double xr = u * kDegToRad, yr = v * kDegToRad;
    const double a0 = ra0 * kDegToRad, d0 = dec0 * kDegToRad;
    // Inverse gnomonic projection from the standard coordinates xr, yr in radians around the
    // reference point (a0, d0).
    const double d = std::cos(d0) - yr * std::sin(d0);
    const double a = std::atan2(xr, d) + a0;
    ra = a / kDegToRad;
    dec = std::atan((std::sin(d0) + yr * std::cos(d0)) * std::cos(a - a0) / d) / kDegToRad;
  } else {
    ra = ra0 + u;
    dec = dec0 + v;
  }
  while (ra < 0) ra += 360;
  while (ra > 360) ra -= 360;
  return {ra / 15, dec};
}

PixelPlace WCSRaDecToPixel(const TWCSRecord& wcs, double ra_h, double dec_deg) {
  const bool dec_first = DecFirst(wcs);
  const double ra0 = dec_first ? wcs.CRVAL2 : wcs.CRVAL1;
  const double dec0 = dec_first ? wcs.CRVAL1 : wcs.CRVAL2;
  double ra = ra_h * 15;
  while (ra - ra0 < -180) ra += 360;
  while (ra - ra0 > 180) ra -= 360;
  double u, v;
  if (BothTan(wcs)) {
    const double a = ra * kDegToRad, d = dec_deg * kDegToRad;
    const double a0 = ra0 * kDegToRad, d0 = dec0 * kDegToRad;
    // h is the cosine of the distance from the reference point, the divisor of the gnomonic
    // projection.
    const double h = std::sin(d) * std::sin(d0) + std::cos(d) * std::cos(d0) * std::cos(a - a0);
    u = std::cos(d) * std::sin(a - a0) / h / kDegToRad;
    v = (std::sin(d) * std::cos(d0) - std::cos(d) * std::sin(d0) * std::cos(a - a0)) / h /
        kDegToRad;
  } else {
    u = ra - ra0;
    v = dec_deg - dec0;
  }
  if (dec_first) std::swap(u, v);
  const double rho = Rotation(wcs);
  const double c = std::cos(rho), s = std::sin(rho);
  // The inverse of the rotation in WCSPixelToRaDec.
  const double ur = u * c + v * s, vr = v * c - u * s;
  return {ur / wcs.CDELT1 + wcs.CRPIX1 - 1, vr / wcs.CDELT2 + wcs.CRPIX2 - 1};
}

void FlipWCSHorizontal(TWCSRecord& wcs, int width) {
  // The reference pixel moves to its mirrored column, e.g. width 100 and CRPIX1 10 give 91, and
  // the scale changes sign.
  wcs.CRPIX1 = width - wcs.CRPIX1 + 1;
  wcs.CDELT1 = -wcs.CDELT1;
}

void FlipWCSVertical(TWCSRecord& wcs, int height) {
  wcs.CRPIX2 = height - wcs.CRPIX2 + 1;
  wcs.CDELT2 = -wcs.CDELT2;
}

}  // namespace qm

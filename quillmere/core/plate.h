#pragma once
// Plate solution: two polynomials in the pixel offsets from a reference pixel give the standard
// (gnomonic tangent-plane) coordinates of a pixel about a tangent point. RA in hours, Dec in
// degrees at every interface; standard coordinates in radians.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "quillmere/core/objects.h"
#include "quillmere/core/plate_model.h"
#include "quillmere/core/wcs.h"

namespace qm {

// Number of terms of a fit of the given order 1..8: (order + 1)(order + 2) / 2.
int PlateTerms(int order);

struct PlateModels {
  TPlateModel x;  // X, grows towards decreasing RA (coefficients A0..)
  TPlateModel y;  // Y, grows towards increasing Dec (coefficients B0..)
  bool Solved() const { return x.c[0] != 0 && y.c[0] != 0; }
};

struct PlateCentre {
  double x0, y0;    // reference pixel [pixel, 0-based]
  double ra0_h;     // tangent point [h]
  double dec0_deg;  // tangent point [deg]
};

struct Standard {
  double X, Y;  // [rad]
};
struct RaDec {
  double ra_h;     // [h], 0 <= ra_h < 24
  double dec_deg;  // [deg]
};
struct Pixel {
  double x, y;  // [pixel, 0-based]
};

Standard RaDecToStandard(double ra0_h, double dec0_deg, double ra_h, double dec_deg);
RaDec StandardToRaDec(double X, double Y, double ra0_h, double dec0_deg);
Standard PixelToStandard(const PlateModels& plate, const PlateCentre& centre, double x, double y);
RaDec PixelToRaDec(const PlateModels& plate, const PlateCentre& centre, double x, double y);
// Inverse of PixelToRaDec through the whole polynomial (Newton's method from the linear
// solution). Empty when the plate has no invertible linear part or the iteration fails.
std::optional<Pixel> RaDecToPixel(const PlateModels& plate, const PlateCentre& centre,
                                  double ra_h, double dec_deg);

// Focal length [unit of the pixel size] and pixel scale [arcsec/pixel] implied by the linear
// terms, for pixels of the given size (the image's, binning included).
float PlateFocalLength(const PlateModels& plate, float pixel_width, float pixel_height);
struct PixelScale {
  float x, y;  // [arcsec/pixel]
};
PixelScale PlatePixelScale(const PlateModels& plate, float pixel_width, float pixel_height);
// Position errors [arcsec]: the plate residuals combined with the centroid error
// sqrt(pixel area) 206243.86 / focal length x sigma / peak_snr.
struct PositionError {
  float ra, dec;
};
PositionError PositionErrors(float residual_ra, float residual_dec, float peak_snr, float sigma,
                             float pixel_width, float pixel_height, float focal_length);

struct PlateStar {
  double x, y;     // measured centre [pixel]
  double ra_h;     // catalogue place [h]
  double dec_deg;  // [deg]
  bool use;        // enters the fit
};
// Fits both models to the used stars by least squares. `order` (1..8) is lowered until there are
// at least two used stars per term, and written back. Throws std::runtime_error
// "Error: Singular Matrix in Function LinLsqFit." when the stars cannot fix the terms.
PlateModels FitPlate(std::span<const PlateStar> stars, uint8_t& order, const PlateCentre& centre);

// Sets obj.RA, obj.Dec from its pixel position and dRA (x cos Dec), dDec [arcsec] against the
// catalogue star; RA differences are taken across 0 h the short way.
void StarResiduals(TCCDObj& obj, const TObj& star, const PlateModels& plate,
                   const PlateCentre& centre);

struct AstrometryResult {
  PlateModels plate;
  int used = 0;             // reference stars in the last fit
  int reference_count = 0;  // objects of kind Reference in the image list
};
// The astrometric reduction of an image: fits the plate to its reference stars (kind Reference,
// matched to catalogue[CatIndex]) in up to four passes, rejecting stars whose residuals exceed
// `limit_arcsec`, then gives every object of the list its RA and Dec. Sets image.FitOrder,
// MeanDRA, MeanDDec and UseAstrometry, dRA, dDec of the reference stars. Throws
// std::runtime_error "Error: Less than 3 Reference Stars found" (nothing changed), the
// singular-matrix error of FitPlate, or std::out_of_range for a CatIndex outside the catalogue.
AstrometryResult ReduceReferenceStars(TObjList& catalogue, TObjList& image, uint8_t order,
                                      float limit_arcsec, const PlateCentre& centre);

// The world-coordinate record of a plate whose reference pixel is the image centre, for other
// programs to read: the linear terms with a scale per pixel axis in exact degrees per radian (not
// the program's arcsecond constant), so that they place stars where the plate does; only skew
// and the terms of order 2 and above are beyond the record. The pixel size is implied by the
// plate's own scales (non-square pixels included) and not needed. An existing CTYPE's projection
// word is kept ("RA---SIN" stays SIN).
void PlateToWCS(int width, int height, const PlateModels& plate, float pixel_width,
                float pixel_height, double ra0_h, double dec0_deg, TWCSRecord& wcs);

}  // namespace qm

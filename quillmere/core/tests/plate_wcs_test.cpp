#include <gtest/gtest.h>

#include <cmath>

#include "quillmere/core/plate.h"
#include "quillmere/core/wcs.h"

namespace qm {
namespace {

constexpr double kRad = 3.14159265358979323846 / 180;

// A linear plate of `scale_x` and `scale_y` arcseconds per pixel along the pixel axes, turned by
// `rot_deg`, optionally mirrored, its y axis skewed by `skew_rad`, its reference pixel
// `offset_arcmin` west of the tangent point.
PlateModels LinearPlate(double scale_x, double scale_y, double rot_deg, bool mirrored,
                        double skew_rad = 0, double offset_arcmin = 0) {
  const double sx = scale_x / 3600 * kRad, sy = scale_y / 3600 * kRad, t = rot_deg * kRad;
  const double m = mirrored ? -1 : 1;
  PlateModels p;
  p.x.c[0] = offset_arcmin / 60 * kRad + 1e-12;  // "solved" needs non-zero constants
  p.y.c[0] = 1e-12;
  p.x.c[1] = -sx * std::cos(t) * m;
  p.y.c[1] = sx * std::sin(t) * m;
  p.x.c[2] = sy * std::sin(t + skew_rad);
  p.y.c[2] = sy * std::cos(t + skew_rad);
  return p;
}
PlateModels LinearPlate(double scale, double rot_deg, bool mirrored) {
  return LinearPlate(scale, scale, rot_deg, mirrored);
}

// Fitted plates are not quite conformal: a few noisy stars give the pixel axes scales 0.1-0.3%
// apart and a skew of some 1e-4 rad (ten stars of a real 9"/pixel frame: 0.2% and 4e-4). And the
// tangent point a reduction starts from is the approximate field centre, minutes of arc away.
TEST(PlateToWCS, RecordPlacesPixelsWhereThePlateDoes) {
  const int w = 1024, h = 768;
  const double scale = 0.93;  // arcsec per pixel with 9 um pixels
  struct Shape {
    double scale_y, skew_rad, offset_arcmin;
  };
  for (Shape shape : {Shape{scale, 0, 0}, Shape{scale * 1.003, 0, 0}, Shape{scale * 0.997, 1e-4, 0},
                      Shape{scale, 0, 20}}) {
    for (double rot : {0.0, 37.5, 90.0, 180.0, 251.0}) {
      for (bool mirrored : {false, true}) {
        PlateModels plate =
            LinearPlate(scale, shape.scale_y, rot, mirrored, shape.skew_rad, shape.offset_arcmin);
        const double ra0 = 23.99, dec0 = 61.2;
        TWCSRecord wcs;
        PlateToWCS(w, h, plate, 0.009f, 0.009f, ra0, dec0, wcs);
        EXPECT_EQ(wcs.CTYPE1, "RA---TAN");
        // 20' from the tangent point the plate's pixels span up to 4e-5 less sky than at it.
        EXPECT_NEAR(std::fabs(wcs.CDELT1) * 3600 / scale, 1, 1e-4);
        EXPECT_NEAR(std::fabs(wcs.CDELT2) * 3600 / shape.scale_y, 1, 1e-4);
        for (double x : {0.0, 511.0, 1023.0}) {
          for (double y : {0.0, 383.0, 767.0}) {
            RaDec want = PixelToRaDec(plate, {w / 2.0, h / 2.0, ra0, dec0}, x, y);
            SkyPlace got = WCSPixelToRaDec(wcs, x, y);
            double dra = std::remainder(got.ra_h - want.ra_h, 24) * 15 * std::cos(want.dec_deg * kRad);
            double d = std::hypot(dra, got.dec_deg - want.dec_deg) * 3600 / scale;
            EXPECT_LT(d, 0.05) << "rotation " << rot << " mirrored " << mirrored << " scale_y "
                               << shape.scale_y << " skew " << shape.skew_rad << " offset "
                               << shape.offset_arcmin << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(PlateToWCS, KeepsTheProjectionWord) {
  TWCSRecord wcs;
  wcs.CTYPE1 = "RA---SIN";
  wcs.CTYPE2 = "DEC--SIN";
  PlateToWCS(100, 100, LinearPlate(1, 0, false), 0.009f, 0.009f, 1, 2, wcs);
  EXPECT_EQ(wcs.CTYPE1, "RA---SIN");
  EXPECT_EQ(wcs.CTYPE2, "DEC--SIN");
  EXPECT_EQ(wcs.CRPIX1, 51);
  EXPECT_FLOAT_EQ(wcs.EQUINOX, 2000);
}

}  // namespace
}  // namespace qm

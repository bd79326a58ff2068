#include <gtest/gtest.h>

#include <cmath>

#include "quillmere/core/plate.h"
#include "quillmere/core/wcs.h"

namespace qm {
namespace {

constexpr double kRad = 3.14159265358979323846 / 180;

// A linear plate of `scale` arcseconds per pixel, turned by `rot_deg`, optionally mirrored.
PlateModels LinearPlate(double scale_arcsec, double rot_deg, bool mirrored) {
  const double s = scale_arcsec / 3600 * kRad, t = rot_deg * kRad, m = mirrored ? -1 : 1;
  PlateModels p;
  p.x.c[0] = 1e-12;  // "solved" needs non-zero constants
  p.y.c[0] = 1e-12;
  p.x.c[1] = -s * std::cos(t) * m;
  p.x.c[2] = s * std::sin(t);
  p.y.c[1] = s * std::sin(t) * m;
  p.y.c[2] = s * std::cos(t);
  return p;
}

TEST(PlateToWCS, RecordPlacesPixelsWhereThePlateDoes) {
  const int w = 1024, h = 768;
  const double scale = 0.93;  // arcsec per pixel with 9 um pixels
  for (double rot : {0.0, 37.5, 90.0, 180.0, 251.0}) {
    for (bool mirrored : {false, true}) {
      PlateModels plate = LinearPlate(scale, rot, mirrored);
      const double ra0 = 23.99, dec0 = 41.2;
      TWCSRecord wcs;
      PlateToWCS(w, h, plate, 0.009f, 0.009f, ra0, dec0, wcs);
      EXPECT_EQ(wcs.CTYPE1, "RA---TAN");
      EXPECT_NEAR(std::hypot(wcs.CDELT1, wcs.CDELT2) / std::sqrt(2), scale / 3600, 1e-12);
      for (double x : {0.0, 511.0, 1023.0}) {
        for (double y : {0.0, 383.0, 767.0}) {
          RaDec want = PixelToRaDec(plate, {w / 2.0, h / 2.0, ra0, dec0}, x, y);
          SkyPlace got = WCSPixelToRaDec(wcs, x, y);
          double dra = std::remainder(got.ra_h - want.ra_h, 24) * 15 * std::cos(want.dec_deg * kRad);
          double d = std::hypot(dra, got.dec_deg - want.dec_deg) * 3600 / scale;
          EXPECT_LT(d, 0.05) << "rotation " << rot << " mirrored " << mirrored << " at " << x
                             << "," << y;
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

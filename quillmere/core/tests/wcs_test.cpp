/*
 * Checks WCS validation and the conversion between pixels and sky positions. Tan builds a gnomonic
 * record with a one-based reference pixel, a negative x scale and a rotation of 23 degrees. The
 * tests vary its axis types and reference values.
 */
#include "quillmere/core/wcs.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TWCSRecord Tan(double crval1, double crval2) {
  TWCSRecord w;
  w.CTYPE1 = "RA---TAN";
  w.CTYPE2 = "DEC--TAN";
  w.EQUINOX = 2000;
  w.CRPIX1 = 100.5;
  w.CRPIX2 = 80.25;
  w.CRVAL1 = crval1;
  w.CRVAL2 = crval2;
  w.CDELT1 = -0.0005;
  w.CDELT2 = 0.0004;
  w.CROTA1 = w.CROTA2 = 23;
  return w;
}

// An invalid record is recognised by an empty CTYPE1 or a zero CDELT1. Rejected are RA above 360,
// Dec beyond 90 and galactic axes, while swapped axes and bare "RA"/"DEC" are accepted. EQUINOX
// and CROTA2 are kept either way.
TEST(Wcs, Validation) {
  struct Case {
    const char *ctype1, *ctype2;
    double crval1, crval2;
    bool valid;
  };
  const Case cases[] = {
      {"RA---TAN", "DEC--TAN", 361, 0, false}, {"RA---TAN", "DEC--TAN", 360, -90, true},
      {"DEC--TAN", "RA---TAN", -90, 0, true},  {"GLON-TAN", "GLAT-TAN", 10, 10, false},
      {"RA---TAN", "DEC--TAN", 10, 90.5, false}, {"RA", "DEC", 10, 10, true},
  };
  for (const Case& c : cases) {
    TWCSRecord w = Tan(c.crval1, c.crval2);
    w.CTYPE1 = c.ctype1;
    w.CTYPE2 = c.ctype2;
    ValidateWCS(w);
    EXPECT_EQ(!w.CTYPE1.empty() && w.CDELT1 != 0, c.valid) << c.ctype1 << " " << c.crval1;
    EXPECT_EQ(w.EQUINOX, 2000);  // kept either way
    EXPECT_EQ(w.CROTA2, 23);
  }
  EXPECT_EQ(SplitCTypeWord("DEC--SIN"), "DEC");
  EXPECT_EQ(SplitCTypeWord2("DEC--SIN"), "SIN");
}

TEST(Wcs, ConversionsRoundTrip) {
  TWCSRecord swapped = Tan(0, 0);
  swapped.CTYPE1 = "DEC--TAN";
  swapped.CTYPE2 = "RA---TAN";
  swapped.CRVAL1 = 45;     // declination on axis 1
  swapped.CRVAL2 = 359.9;  // right ascension on axis 2, near the wrap
  TWCSRecord linear = Tan(180, -30);
  linear.CTYPE1 = "RA---SIN";
  // The records cover a plain case, one near the pole and the RA wrap, swapped axes near the wrap,
  // and a SIN first axis. Each pixel must come back within 1e-7 with RA between 0 and 24 h.
  for (const TWCSRecord& w : {Tan(10, 20), Tan(359.99, -89), swapped, linear}) {
    for (double x : {0.0, 100.0, 511.0}) {
      for (double y : {0.0, 79.25, 300.0}) {
        SkyPlace sky = WCSPixelToRaDec(w, x, y);
        EXPECT_GE(sky.ra_h, 0);
        EXPECT_LE(sky.ra_h, 24);
        PixelPlace back = WCSRaDecToPixel(w, sky.ra_h, sky.dec_deg);
        EXPECT_NEAR(back.x, x, 1e-7) << w.CTYPE1 << " " << x << " " << y;
        EXPECT_NEAR(back.y, y, 1e-7) << w.CTYPE1 << " " << x << " " << y;
      }
    }
  }
  // The reference pixel is the reference value; linear axes add the offsets.
  SkyPlace ref = WCSPixelToRaDec(swapped, swapped.CRPIX1 - 1, swapped.CRPIX2 - 1);
  EXPECT_NEAR(ref.ra_h * 15, 359.9, 1e-9);
  EXPECT_NEAR(ref.dec_deg, 45, 1e-9);
  // With the rotation removed, 10 pixels on each axis add 10 x CDELT: -0.005 degrees in RA and
  // +0.004 in Dec.
  TWCSRecord plain = linear;
  plain.CROTA1 = plain.CROTA2 = 0;
  SkyPlace offset = WCSPixelToRaDec(plain, plain.CRPIX1 - 1 + 10, plain.CRPIX2 - 1 + 10);
  EXPECT_NEAR(offset.ra_h * 15, 180 - 0.005, 1e-12);
  EXPECT_NEAR(offset.dec_deg, -30 + 0.004, 1e-12);
}

}  // namespace
}  // namespace qm

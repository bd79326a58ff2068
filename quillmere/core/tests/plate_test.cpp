/*
 * Checks plate fitting and reduction against a known linear plate. SimplePlate is the true model.
 * Stars takes pixel positions and turns them into sky places through that model with PixelToRaDec.
 * Reduction pairs those places, as catalogue stars, with image objects linked by CatIndex. So a
 * fit should give back the true plate unless a test moves a star.
 */
#include "quillmere/core/plate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm {
namespace {

constexpr double kScale = 1e-5;  // [rad/pixel]
// Pixel (500, 400) is the tangent point at RA 6 h, Dec 30 degrees; RejectionPasses maps that pixel
// back to 6 h.
const PlateCentre kCentre{500, 400, 6.0, 30.0};

// A plate with pixel scale kScale, north up, east left.
PlateModels SimplePlate() {
  PlateModels p;
  p.x.c[1] = -kScale;
  p.y.c[2] = -kScale;
  return p;
}

std::vector<PlateStar> Stars(int count) {
  std::vector<PlateStar> stars;
  PlateModels truth = SimplePlate();
  for (int i = 0; i < count; ++i) {
    // x steps linearly and y quadratically, so the stars do not fall on one line; for i = 3 the
    // star sits at (111.25, 510.5).
    double x = (37 * i) % 1000 + 0.25, y = (53 * i * i + 11 * i) % 800 + 0.5;
    RaDec p = PixelToRaDec(truth, kCentre, x, y);
    stars.push_back({x, y, p.ra_h, p.dec_deg, true});
  }
  return stars;
}

TEST(Plate, OrderIsLoweredToTwoStarsPerTerm) {
  struct Case { uint8_t order; int stars; uint8_t fitted; };
  // Each order needs two stars per term: order 2 has 6 terms, so 11 stars drop it to order 1 while
  // 12 keep it. Order 1 is the floor and is fitted even from 3 stars.
  const Case cases[] = {{2, 11, 1}, {2, 12, 2}, {3, 20, 3}, {3, 19, 2}, {8, 90, 8}, {8, 89, 7}, {1, 3, 1}};
  for (const Case& c : cases) {
    uint8_t order = c.order;
    PlateModels fit = FitPlate(Stars(c.stars), order, kCentre);
    EXPECT_EQ(order, c.fitted) << int(c.order) << " " << c.stars;
    EXPECT_NEAR(fit.x.c[1], -kScale, 1e-12);
    // The first coefficient past the fitted order stays zero.
    EXPECT_EQ(fit.x.c[size_t(PlateTerms(c.fitted))], 0);
  }
  uint8_t order = 1;
  EXPECT_THROW(FitPlate(Stars(2), order, kCentre), std::runtime_error);  // singular
}

TEST(Plate, ScaleFocalLengthAndErrors) {
  PlateModels p = SimplePlate();
  EXPECT_FLOAT_EQ(PlateFocalLength(p, 0.009f, 0.009f), 900);  // 0.009 mm / 1e-5 rad
  PixelScale s = PlatePixelScale(p, 0.009f, 0.018f);
  // With pixels of 0.009 by 0.018 mm, the two scales keep the plate's pixel area and differ by the
  // ratio of the pixel sizes.
  EXPECT_NEAR(s.x, 206243.86 * kScale / std::sqrt(2), 1e-5);  // the plate fixes the pixel area
  EXPECT_NEAR(s.y, 206243.86 * kScale * std::sqrt(2), 1e-5);
  PositionError e = PositionErrors(0.3f, 0.4f, 10, 1, 0.009f, 0.009f, 900);
  double centroid = 206243.86 * kScale / 10;
  EXPECT_NEAR(e.ra, std::hypot(0.3, centroid), 1e-6);
  EXPECT_NEAR(e.dec, std::hypot(0.4, centroid), 1e-6);
}

TEST(Plate, StandardCoordinatesWrapAtZeroHours) {
  RaDec p = StandardToRaDec(1e-4, 0, 0.0, 10.0);  // X grows towards decreasing RA
  EXPECT_GT(p.ra_h, 23.99);
  EXPECT_LT(p.ra_h, 24.0);
  Standard s = RaDecToStandard(0.0, 10.0, p.ra_h, p.dec_deg);
  EXPECT_NEAR(s.X, 1e-4, 1e-15);
  EXPECT_NEAR(s.Y, 0, 1e-15);
}

struct Reduction {
  TObjList catalogue, image;
  explicit Reduction(int count) {
    for (const PlateStar& s : Stars(count)) {
      auto star = std::make_unique<TObj>();
      star->RA = s.ra_h;
      star->Dec = s.dec_deg;
      catalogue.Add(std::move(star));
      auto obj = std::make_unique<TCCDObj>();
      obj->X = float(s.x);
      obj->Y = float(s.y);
      obj->Kind = ObjKind::Reference;
      obj->CatIndex = int32_t(catalogue.Count() - 1);
      image.Add(std::move(obj));
    }
  }
  // Moves the catalogue place of star i [arcsec].
  void Offset(size_t i, double east, double north) {
    // Dividing arcseconds by 54000 (3600 times 15) gives hours, and the cosine widens the RA step
    // so the move on the sky stays `east` arcseconds.
    catalogue[i].RA += east / 54000 / std::cos(catalogue[i].Dec * M_PI / 180);
    catalogue[i].Dec += north / 3600;
  }
};

TEST(Plate, RejectionPasses) {
  Reduction r(30);
  r.Offset(3, 5, 5);    // off in both coordinates: out after pass 0
  r.Offset(7, 0.2, 3);  // off in one coordinate: stays in pass 0, out in pass 1
  AstrometryResult a = ReduceReferenceStars(r.catalogue, r.image, 1, 1.0f, kCentre);
  EXPECT_EQ(a.used, 28);
  EXPECT_EQ(a.reference_count, 30);
  EXPECT_EQ(r.image.FitOrder, 1);
  for (size_t i = 0; i < r.image.Count(); ++i)
    EXPECT_EQ(r.image[i].Measured()->UseAstrometry, i != 3 && i != 7) << i;
  // Star 7 was moved 3 arcsec north, so its residual of -3 is the fitted place minus the catalogue
  // one.
  EXPECT_NEAR(r.image[7].Measured()->dDec, -3, 1e-3);
  EXPECT_LT(r.image.MeanDRA, 1e-3);
  RaDec centre = PixelToRaDec(a.plate, kCentre, 500, 400);
  EXPECT_NEAR(centre.ra_h, 6.0, 1e-12);
}

TEST(Plate, TooFewReferenceStars) {
  Reduction r(2);
  r.image.FitOrder = 5;
  try {
    ReduceReferenceStars(r.catalogue, r.image, 1, 1.0f, kCentre);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Error: Less than 3 Reference Stars found");
  }
  // A failed reduction leaves FitOrder as it was.
  EXPECT_EQ(r.image.FitOrder, 5);
}

}  // namespace
}  // namespace qm

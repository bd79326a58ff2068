#include "quillmere/core/photometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm {
namespace {

TEST(Photometry, Conversions) {
  EXPECT_EQ(FluxToMag(0, 21.5), 21.5f);
  EXPECT_EQ(FluxToMag(-3, 21.5), 21.5f);
  EXPECT_FLOAT_EQ(FluxToMag(100, 20), 15);
  EXPECT_EQ(MagError(0), 9.9f);
  EXPECT_FLOAT_EQ(MagError(2.0f / 3), 1.0f);  // 1 + 1/snr = 2.5
  EXPECT_DOUBLE_EQ(LogRatio25(6.25, 1), 2);
}

// A field whose stars all have instrumental magnitude -10; catalogue magnitude 20 - 10 + d, so
// the true zero point is 20 and d is each star's offset.
struct Field {
  TObjList catalogue, image;
  void AddStar(float d, uint8_t no_phot = 0, float catalogue_mag = 0) {
    auto star = std::make_unique<TObj>();
    star->Mag = catalogue_mag ? catalogue_mag : 10 + d;
    star->NoPhot = no_phot;
    catalogue.Add(std::move(star));
    auto obj = std::make_unique<TCCDObj>();
    obj->Kind = ObjKind::Reference;
    obj->Flux = 1e4f;
    obj->CatIndex = int32_t(catalogue.Count() - 1);
    image.Add(std::move(obj));
  }
  TCCDObj& Obj(size_t i) { return *image[i].Measured(); }
};

TEST(Photometry, RejectionAndReadmission) {
  struct Case { float moderate; double zero_point; int used; };
  // Six good stars, an outlier at +5 and a moderate star; limit 1. Pass 0 rejects both (the
  // outlier pulls the mean); pass 1 re-admits the moderate one only when within 0.56.
  const Case cases[] = {{-0.5f, 20 - 0.5 / 7, 7}, {-0.6f, 20, 6}};
  for (const Case& c : cases) {
    Field f;
    for (int i = 0; i < 6; ++i) f.AddStar(0);
    f.AddStar(5);
    f.AddStar(c.moderate);
    auto unmatched = std::make_unique<TCCDObj>();
    unmatched->Flux = 1e2f;
    f.image.Add(std::move(unmatched));
    PhotometryResult r = PhotometricReduction(f.catalogue, f.image, 1.0f);
    ASSERT_TRUE(r.zero_point.has_value());
    EXPECT_NEAR(*r.zero_point, c.zero_point, 1e-5) << c.moderate;
    EXPECT_EQ(r.used, c.used);
    EXPECT_EQ(r.reference_count, 8);
    EXPECT_EQ(f.Obj(6).UsePhotometry, 0);
    EXPECT_EQ(f.Obj(7).UsePhotometry, c.used == 7);
    EXPECT_NEAR(f.image[8].Mag, *r.zero_point - 5, 1e-5);
    float mean = c.used == 7 ? float(6 * 0.5 / 7 + (0.5 - 0.5 / 7)) / 7 : 0;
    EXPECT_NEAR(f.image.MeanDMag, mean, 1e-5);
  }
}

TEST(Photometry, NoPhotMarksDroppedWhenTooFewStars) {
  Field f;
  f.AddStar(0);
  f.AddStar(0, 0, kNoMagnitude);  // never enters
  f.AddStar(0.1f, 1);
  f.AddStar(-0.1f, 1);
  f.AddStar(0.2f, 1);
  PhotometryResult r = PhotometricReduction(f.catalogue, f.image, 1.0f);
  EXPECT_EQ(r.used, 4);
  EXPECT_NEAR(*r.zero_point, 20.05, 1e-5);
  for (size_t i = 0; i < f.catalogue.Count(); ++i) EXPECT_EQ(f.catalogue[i].NoPhot, 0);
  EXPECT_EQ(f.Obj(1).UsePhotometry, 0);
}

TEST(Photometry, NoUsableStarLeavesMagnitudesUnknown) {
  Field f;
  for (int i = 0; i < 4; ++i) f.AddStar(0, 0, kNoMagnitude);
  PhotometryResult r = PhotometricReduction(f.catalogue, f.image, 1.0f);
  EXPECT_FALSE(r.zero_point.has_value());
  EXPECT_EQ(r.used, 0);
  EXPECT_EQ(f.image.MeanDMag, 0);
  for (size_t i = 0; i < f.image.Count(); ++i) {
    EXPECT_FALSE(MagnitudeKnown(f.image[i].Mag));
    EXPECT_NE(f.Obj(i).GetCatalogLine(false, true, false, 1, 1).find("99.90        "),
              std::string::npos);  // no magnitude residual shown
  }
}

}  // namespace
}  // namespace qm

#include "quillmere/core/pattern_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace qm {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A catalogue field of `n` stars around (ra0, dec0) with magnitudes 9..15, sorted by magnitude.
TObjList Catalogue(std::mt19937& rng, int n, double ra0_h, double dec0) {
  std::uniform_real_distribution<double> off(-0.15, 0.15), mag(9, 15);
  TObjList list;
  for (int i = 0; i < n; ++i) {
    auto o = std::make_unique<TObj>();
    o->Dec = dec0 + off(rng);
    o->RA = ra0_h + off(rng) / 15 / std::cos(dec0 * kPi / 180);
    if (o->RA < 0) o->RA += 24;
    o->Mag = float(mag(rng));
    o->Kind = ObjKind::Reference;
    list.Add(std::move(o));
  }
  list.SetSortMode(SortMode::ByMag);
  return list;
}

// Detections: each projected star carried by rotation `rot`, scale `s` and shift, with noise;
// fluxes follow the magnitudes. Every fifth star is missing, and a few spurious objects join.
TObjList Detections(std::mt19937& rng, const TObjList& projected, double rot, double s, double dx,
                    double dy) {
  std::normal_distribution<double> noise(0, 0.05);
  std::uniform_real_distribution<double> anywhere(-500, 500);
  TObjList list;
  for (size_t i = 0; i < projected.Count(); ++i) {
    if (i % 5 == 4) continue;
    const TObj& c = projected[i];
    auto o = std::make_unique<TCCDObj>();
    o->X = o->XT = float(dx + s * (std::cos(rot) * c.X + std::sin(rot) * c.Y) + noise(rng));
    o->Y = o->YT = float(dy + s * (-std::sin(rot) * c.X + std::cos(rot) * c.Y) + noise(rng));
    o->Flux = float(1e6 * std::pow(10, -0.4 * c.Mag));
    list.Add(std::move(o));
  }
  for (int k = 0; k < 5; ++k) {
    auto o = std::make_unique<TCCDObj>();
    o->X = o->XT = float(anywhere(rng));
    o->Y = o->YT = float(anywhere(rng));
    o->Flux = 50;
    list.Add(std::move(o));
  }
  list.SetSortMode(SortMode::ByFlux);
  return list;
}

TEST(PatternMatch, RecoversRotationScaleAndShift) {
  struct Case { double rot_deg, scale, dx, dy; double ra0, dec0; };
  const Case cases[] = {
      {0, 1.0, 512, 512, 5.5, 20},
      {3, 1.004, 300.5, 700.25, 0.01, -35},  // field across 0 h
      {180, 0.997, 512, 512, 12, 60},        // camera turned round
      {-4, 1.0, 20, -40, 23.99, 80},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(42);
    TObjList catalogue = Catalogue(rng, 60, c.ra0, c.dec0);
    ProjectToImage(catalogue, 1024, 1024, c.ra0, c.dec0, 0.009f, 0.009f, 2000, 0, 0);
    const double rot = c.rot_deg * kPi / 180;
    TObjList image = Detections(rng, catalogue, rot, c.scale, c.dx, c.dy);
    int matched = MatchPattern(image, catalogue, 0, nullptr, false, 2.0f, 600, float(5 * kPi / 180),
                               0.02f, 40, 40, 0)
                      .matched;
    EXPECT_GE(matched, 20) << c.rot_deg;
    for (size_t i = 0; i < catalogue.Count(); ++i) {
      const TObj& o = catalogue[i];
      double x = c.dx + c.scale * (std::cos(rot) * o.X + std::sin(rot) * o.Y);
      double y = c.dy + c.scale * (-std::sin(rot) * o.X + std::cos(rot) * o.Y);
      EXPECT_NEAR(o.XT, x, 0.1) << c.rot_deg << " star " << i;
      EXPECT_NEAR(o.YT, y, 0.1) << c.rot_deg << " star " << i;
    }
  }
}

TEST(PatternMatch, NoMatchLeavesTheCatalogueAsItWas) {
  std::mt19937 rng(7);
  TObjList catalogue = Catalogue(rng, 30, 3, 10);
  ProjectToImage(catalogue, 1024, 1024, 3, 10, 0.009f, 0.009f, 2000, 0, 0);
  TObjList image;  // one detection makes no pair, so no trial can be made
  auto lone = std::make_unique<TCCDObj>();
  lone->Flux = 100;
  image.Add(std::move(lone));
  std::vector<float> before;
  for (size_t i = 0; i < catalogue.Count(); ++i) before.push_back(catalogue[i].XT);
  EXPECT_EQ(MatchPattern(image, catalogue, 0, nullptr, false, 2, 600, 0.05f, 0.02f, 30, 30, 0).matched, 0);
  EXPECT_EQ(catalogue.C, TObjList::kIdentity);
  for (size_t i = 0; i < catalogue.Count(); ++i) EXPECT_EQ(catalogue[i].XT, before[i]);
}

TEST(PatternMatch, ChanceExplainsFewStarsAmongManyDetections) {
  struct Case {
    int identified, candidates;
    size_t detections;
    double area;
    size_t trials;
    bool chance;
  };
  const double big = 4096.0 * 4096.0, thumbnail = 256.0 * 256.0;
  const Case cases[] = {
      {69, 73, 8256, big, 772, false},    // a 4096-pixel frame of Tycho-2 stars, right settings
      {3, 44, 8256, big, 606, true},      // the same frame, position angle 14 degrees off
      {4, 73, 8256, big, 772, true},
      {10, 15, 600, thumbnail, 321, false},  // a real frame crowded with faint detections
      {3, 3, 40, 1e6, 1, false},          // an alignment placed by hand
      {2, 40, 40, 1e6, 1, true},          // the pair itself proves nothing
      {5, 5, 200000, 1e6, 1, true},       // detections cover the frame
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChanceExplainsMatch(c.identified, c.candidates, c.detections, c.area, 2.0f, c.trials), c.chance)
        << c.identified << " of " << c.candidates;
}

TEST(PatternMatch, PairsKeepToTheirLimits) {
  TObjList list;
  const float xs[] = {0, 1, 2.5, 100, 300};  // 1 pixel apart is no pair; 300 is too far
  for (float x : xs) {
    auto o = std::make_unique<TCCDObj>();
    o->X = x;
    o->Flux = 100;
    list.Add(std::move(o));
  }
  auto known = std::make_unique<TObj>();
  known->Kind = ObjKind::Known;
  list.Add(std::move(known));
  std::vector<TPair> pairs = MakePairs(list, 0, false, 250, list.Count());
  ASSERT_EQ(pairs.size(), 6u);
  EXPECT_FLOAT_EQ(pairs.front().Distance, 1.5f);
  EXPECT_FLOAT_EQ(pairs.back().Distance, 200.0f);
  EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end(),
                             [](const TPair& a, const TPair& b) { return a.Distance < b.Distance; }));
}

TEST(FindShift, RecoversTheShiftBetweenTwoImages) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> pos(0, 4096);
  std::normal_distribution<double> noise(0, 0.03);
  TObjList a, b;
  for (int i = 0; i < 30; ++i) {
    double x = pos(rng), y = pos(rng);
    auto oa = std::make_unique<TCCDObj>(), ob = std::make_unique<TCCDObj>();
    oa->X = float(x);
    oa->Y = float(y);
    ob->X = float(x - 812.4 + noise(rng));  // a shift far beyond a 16-bit grid of the image
    ob->Y = float(y + 1530.7 + noise(rng));
    a.Add(std::move(oa));
    b.Add(std::move(ob));
  }
  EXPECT_EQ(FindShift(a, b, 30, nullptr, false, 4096, 30), 30);
  EXPECT_NEAR(b.C[0], 812.4, 0.02);
  EXPECT_NEAR(b.C[3], -1530.7, 0.02);
  EXPECT_NEAR(b[0].XT, a[0].X, 0.1);

  TObjList empty;
  b.C[0] = 5;
  EXPECT_EQ(FindShift(empty, b, 30, nullptr, false, 100, 30), 0);
  EXPECT_EQ(b.C[0], 5);  // untouched
  EXPECT_EQ(FindShift(a, b, 30, nullptr, false, 100, 30), 0);  // beyond the window: no votes
  EXPECT_EQ(b.C, TObjList::kIdentity);
}

}  // namespace
}  // namespace qm

#include "quillmere/core/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace qm {
namespace {

template <class T>
std::unique_ptr<T> Placed(float x, float y, float mag) {
  auto o = std::make_unique<T>();
  o->X = o->XT = x;
  o->Y = o->YT = y;
  o->Mag = mag;
  return o;
}

std::unique_ptr<TCCDObj> Measured(float x, float y, float flux = 1, float mag = 0) {
  auto o = Placed<TCCDObj>(x, y, mag);
  o->Flux = flux;
  return o;
}

std::unique_ptr<TObj> Plain(float x, float y, float mag = 0, ObjKind kind = ObjKind::Reference) {
  auto o = Placed<TObj>(x, y, mag);
  o->Kind = kind;
  return o;
}

std::vector<float> Xs(const TObjList& list) {
  std::vector<float> xs;
  for (size_t i = 0; i < list.Count(); ++i) xs.push_back(list[i].X);
  return xs;
}

TEST(ObjList, SortModes) {
  TObjList list;
  list.Add(Plain(3, 0, 12.0f));
  list.Add(Measured(1, 0, 50, 14.0f));
  list.Add(Plain(2, 0, 11.0f));
  list.Add(Measured(4, 0, 80, 13.0f));
  list[0].RA = 5;
  list[1].RA = 5;
  list[0].Dec = 2;
  list[1].Dec = 1;
  list[2].RA = 1;
  list[3].RA = 9;
  struct Case { SortMode mode; std::vector<float> xs; };
  const Case cases[] = {
      {SortMode::ByX, {1, 2, 3, 4}},
      {SortMode::ByMag, {2, 3, 4, 1}},
      {SortMode::ByFlux, {4, 1, 2, 3}},  // measured, brighter first; plain ones keep their order
      {SortMode::ByRaDec, {2, 1, 3, 4}},
  };
  for (const Case& c : cases) {
    list.SetSortMode(c.mode);
    EXPECT_EQ(Xs(list), c.xs) << int(c.mode);
  }
  // An equal mode does not sort again, even after appending.
  list.Add(Plain(0, 0));
  list.SetSortMode(SortMode::ByRaDec);
  EXPECT_EQ(list[4].X, 0);
}

TEST(ObjList, IndexOfMag) {
  EXPECT_EQ(TObjList().IndexOfMag(10), 0u);  // empty: no exception
  TObjList list;
  for (float m : {14.0f, 12.0f, 13.0f}) list.Add(Plain(0, 0, m));
  EXPECT_EQ(list.IndexOfMag(12.5f), 1u);
  EXPECT_EQ(list.IndexOfMag(13.0f), 2u);  // equal magnitude is passed over
  EXPECT_EQ(list.IndexOfMag(20.0f), 3u);
  EXPECT_EQ(list.GetSortMode(), SortMode::ByMag);
}

TEST(ObjList, FindNearestReturnsOnlyMeasuredObjects) {
  TObjList list;
  EXPECT_EQ(list.FindNearest(1, 1), nullptr);
  list.Add(Plain(5, 5));
  EXPECT_EQ(list.FindNearest(5, 5), nullptr);  // only catalogue stars
  list.Add(Measured(8, 5));
  list.Add(Measured(1, 5));
  // A plain object sits right at the search point and at the bisection index.
  TCCDObj* found = list.FindNearest(5, 5);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->X, 8);
}

// Both searches against a brute-force scan over a random field with plain objects mixed in.
TEST(ObjList, SearchesAgreeWithBruteForce) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0, 100);
  for (int trial = 0; trial < 300; ++trial) {
    TObjList list;
    std::vector<TCCDObj*> measured;
    for (int i = 0; i < 40; ++i) {
      if (i % 3 == 0) {
        list.Add(Plain(pos(rng), pos(rng)));
      } else {
        auto& o = static_cast<TCCDObj&>(list.Add(Measured(pos(rng), pos(rng), pos(rng))));
        measured.push_back(&o);
      }
    }
    // Small windows too: the bisection can stop beyond the window's far side.
    const double radii[] = {12, 3, 0.8};
    double x = pos(rng), y = pos(rng), r = radii[trial % 3];
    TCCDObj* nearest = nullptr;
    TCCDObj* brightest = nullptr;
    double best = 1e9;
    for (TCCDObj* o : measured) {
      double d2 = (o->X - x) * (o->X - x) + (o->Y - y) * (o->Y - y);
      if (d2 < best) best = d2, nearest = o;
      if (d2 < r * r && (!brightest || o->Flux > brightest->Flux) && o->Flux > 0) brightest = o;
    }
    EXPECT_EQ(list.FindNearest(x, y), nearest) << trial;
    EXPECT_EQ(list.FindBrightestNear(r, x, y), brightest) << trial;
  }
}

TEST(ObjList, FindBrightestNearLooksPastWhereTheBisectionStopped) {
  TObjList list;  // the bisection probes X = 50 only, beyond the window's far side
  list.Add(Measured(5, 0, 1));
  list.Add(Measured(50, 0, 1));
  list.Add(Measured(60, 0, 1));
  TCCDObj* found = list.FindBrightestNear(1, 5.5, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->X, 5);
}

TEST(ObjList, FindBrightestNearIgnoresPlainAndBoundary) {
  TObjList list;
  list.Add(Plain(10, 10));
  list.Add(Measured(13, 10, 5));  // exactly at the radius: not strictly within
  EXPECT_EQ(list.FindBrightestNear(3, 10, 10), nullptr);
  list.Add(Measured(11, 10, 2));
  list.Add(Measured(9, 10, 4));
  EXPECT_EQ(list.FindBrightestNear(3, 10, 10)->X, 9);
}

TEST(ObjList, ClearKeepsReductionResultsAndKnownCount) {
  TObjList list;
  list.Add(Plain(1, 1, 0, ObjKind::Known));
  list.Add(Plain(2, 2, 0, ObjKind::Stationary));
  list.Add(Plain(3, 3, 0, ObjKind::Known));
  list.CatalogId = 4;
  list.FitOrder = 2;
  list.MeanDRA = 0.5f;
  list.C = {1, 2, 3, 4, 5, 6};
  list.SetSortMode(SortMode::ByX);
  list.KeepKnownObjects();
  EXPECT_EQ(Xs(list), (std::vector<float>{1, 3}));
  EXPECT_EQ(list.KnownCount, 2);
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.KnownCount, 0);
  EXPECT_EQ(list.GetSortMode(), SortMode::None);
  EXPECT_EQ(list.C, TObjList::kIdentity);
  EXPECT_EQ(list.CatalogId, 4);
  EXPECT_EQ(list.FitOrder, 2);
  EXPECT_EQ(list.MeanDRA, 0.5f);
}

TEST(ObjList, ApplyTransform) {
  TObjList list;
  list.Add(Measured(10, 20));
  list.C = {5, 0, -1, -3, 1, 0};  // a quarter turn and a shift
  list.ApplyTransform();
  EXPECT_EQ(list[0].XT, -15);
  EXPECT_EQ(list[0].YT, 7);
  EXPECT_EQ(list[0].X, 10);
}

TEST(Obj, CatalogLine) {
  TCCDObj o;
  o.Kind = ObjKind::Reference;
  o.RA = 1.5 + 7.25 / 3600;
  o.Dec = -10.5;
  o.Mag = 12.25f;
  o.dRA = 0.25f;
  o.dDec = -1.5f;
  o.dMag = 0.1f;
  o.UseAstrometry = 0;  // left out of the plate fit: parentheses
  o.UsePhotometry = 1;
  o.X = 100.5f;
  o.Y = 20.25f;
  o.Flux = 1234;
  o.Sigma = 1;
  o.PeakSNR = 55.5f;
  o.FitRMS = 0.125f;
  o.Designation = "A1";
  EXPECT_EQ(o.GetCatalogLine(true, true, true, 2, 2),
            "  R   01 30 07.250  (+0.25)  -10 30 00.00  (-1.50)  12.25   +0.10 "
            "   100.50    20.25    1234   4.7   55.5  0.125  A1");
  o.Kind = ObjKind::New;  // no residuals for unclassified objects
  o.FitRMS = -1;
  EXPECT_EQ(o.GetCatalogLine(false, true, false, 2, 2),
            "  01 30 07.250           -10 30 00.00           12.25         "
            "   100.50    20.25    1234   4.7   55.5  -.---");
  TObj plain;  // a catalogue star: no residuals, the columns of a fresh measurement
  plain.Kind = ObjKind::Reference;
  EXPECT_EQ(plain.GetCatalogLine(true, true, false, 1, 1),
            "  R   00 00 00.000           +00 00 00.00            0.00         "
            "     0.00     0.00       0   0.0  100.0  0.000");
}

}  // namespace
}  // namespace qm

#include "quillmere/reduction/series_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "quillmere/core/ccd_image.h"

namespace qm {
namespace {

constexpr double kArcsecPerPixel = 1.0;

// A series of `n` images 10 minutes apart: 40 fixed stars (each image shifted by (3i, -2i) in its
// own frame) and one object moving 2 pixels a minute along +x, -y... in the aligned frame.
struct Series {
  std::vector<TCCD> images;
  std::vector<TObjList> lists;
  std::vector<TObjList*> list_ptrs;
  std::vector<const TCCD*> image_ptrs;

  explicit Series(int n, double minutes_apart = 10, bool with_mover = true) : images(n), lists(n) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(50, 950), flux(1000, 50000);
    std::vector<std::pair<double, double>> stars;
    std::vector<double> fluxes;
    for (int s = 0; s < 40; ++s) {
      stars.emplace_back(pos(rng), pos(rng));
      fluxes.push_back(flux(rng));
    }
    const double s = kArcsecPerPixel / 206264.806;
    for (int i = 0; i < n; ++i) {
      TCCD& image = images[size_t(i)];
      image.Width = image.Height = 1000;
      image.ObsTime = 2455000.5 + i * minutes_apart / 1440;
      image.Exposure = 30;
      image.PixelWidth = image.PixelHeight = 0.009f;
      image.PlateX[0] = image.PlateY[0] = 1e-9;
      image.PlateX[1] = -s;  // X grows towards decreasing RA
      image.PlateY[2] = s;
      TObjList& list = lists[size_t(i)];
      list.C[0] = -3.0 * i;  // into image 0's frame
      list.C[3] = 2.0 * i;
      auto add = [&](double ax, double ay, double f) {
        auto o = std::make_unique<TCCDObj>();
        o->X = float(ax - list.C[0]);
        o->Y = float(ay - list.C[3]);
        o->XT = float(ax);
        o->YT = float(ay);
        o->Flux = float(f);
        list.Add(std::move(o));
      };
      for (size_t k = 0; k < stars.size(); ++k) add(stars[k].first, stars[k].second, fluxes[k]);
      if (with_mover) add(500 + 2.0 * i * minutes_apart, 500 - 1.0 * i * minutes_apart, 8000);
      list_ptrs.push_back(&list);
      image_ptrs.push_back(&image);
    }
  }
};

TEST(SeriesObjects, StationaryStarsAndOneMover) {
  Series series(4);
  std::vector<int> stationary;
  MarkStationaryObjects(series.list_ptrs, stationary, 0.75f);
  EXPECT_EQ(stationary, (std::vector<int>{40, 40, 40, 40}));
  series.lists[0].SetSortMode(SortMode::ByFlux);
  std::vector<TMoverInfo> movers;
  ASSERT_EQ(DetectMovingObjects(series.list_ptrs, series.image_ptrs, 0.75f, 4, movers), 1);
  const TMoverInfo& m = movers[0];
  EXPECT_EQ(m.Name, "?");
  EXPECT_NEAR(m.Speed, std::hypot(2.0, 1.0), 1e-3);           // arcsec per minute at 1"/px
  EXPECT_NEAR(m.PA, std::atan2(1.0, 2.0) * 180 / M_PI - 90, 1e-3);  // vx = 2, vy = -a_y = 1
  int chain = 0;
  for (const TCCDObj* o = m.Obj; o; o = o->Next) {
    EXPECT_EQ(o->Kind, ObjKind::Moving);
    EXPECT_EQ(o->Designation, "1");
    ++chain;
  }
  EXPECT_EQ(chain, 4);
}

TEST(SeriesObjects, DegenerateSeriesFindNoMover) {
  std::vector<TMoverInfo> movers;
  Series one(1);
  EXPECT_EQ(DetectMovingObjects(one.list_ptrs, one.image_ptrs, 0.75f, 4, movers), 0);
  Series same_time(3, 0.0);  // equal times: no line through the samples
  std::vector<int> stationary;
  MarkStationaryObjects(same_time.list_ptrs, stationary, 0.75f);
  EXPECT_EQ(DetectMovingObjects(same_time.list_ptrs, same_time.image_ptrs, 0.75f, 4, movers), 0);
}

TEST(SeriesObjects, CrowdedFieldOfNewObjectsEnds) {
  // 150 unrelated new objects in each of 6 images: without pruning the search would try 150^5
  // chains; it must end, and the one real mover among them is still found.
  Series series(6, 10, true);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> pos(0, 1000);
  for (TObjList& list : series.lists)
    for (int k = 0; k < 150; ++k) {
      auto o = std::make_unique<TCCDObj>();
      o->X = o->XT = float(pos(rng));
      o->Y = o->YT = float(pos(rng));
      o->Flux = 8000;
      list.Add(std::move(o));
    }
  std::vector<int> stationary;
  MarkStationaryObjects(series.list_ptrs, stationary, 0.75f);
  std::vector<TMoverInfo> movers;
  DetectMovingObjects(series.list_ptrs, series.image_ptrs, 0.75f, 40, movers);
  bool found = false;
  for (const TMoverInfo& m : movers) found |= std::fabs(m.Speed - std::hypot(2.0, 1.0)) < 1e-3;
  EXPECT_TRUE(found);
}

// The search cuts a chain early only where no passing chain can go: movers whose measured places
// scatter by up to half the search radius about their tracks are all found, each along its own
// detections.
TEST(SeriesObjects, ScatteredMoversAreAllFound) {
  Series series(6, 10, false);
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> pos(100, 900), jitter(-0.37, 0.37), angle(0, 2 * M_PI), rate(0.15, 3);
  struct Planted {
    double rate;
    std::vector<TCCDObj*> chain;
  };
  std::vector<Planted> planted(8);
  for (size_t m = 0; m < planted.size(); ++m) {
    const double x0 = pos(rng), y0 = pos(rng), a = angle(rng), v = rate(rng);
    planted[m].rate = v;
    for (size_t i = 0; i < series.lists.size(); ++i) {
      TObjList& list = series.lists[i];
      auto o = std::make_unique<TCCDObj>();
      o->XT = float(x0 + v * 10 * double(i) * std::cos(a) + jitter(rng));
      o->YT = float(y0 + v * 10 * double(i) * std::sin(a) + jitter(rng));
      o->X = float(o->XT - list.C[0]);
      o->Y = float(o->YT - list.C[3]);
      o->Flux = float(3000 + 1000 * m);
      planted[m].chain.push_back(o.get());
      list.Add(std::move(o));
    }
  }
  std::vector<int> stationary;
  MarkStationaryObjects(series.list_ptrs, stationary, 0.75f);
  series.lists[0].SetSortMode(SortMode::ByFlux);
  std::vector<TMoverInfo> movers;
  ASSERT_EQ(DetectMovingObjects(series.list_ptrs, series.image_ptrs, 0.75f, 4, movers), int(planted.size()));
  for (const Planted& p : planted) {
    const TCCDObj* o = p.chain[0];
    ASSERT_EQ(o->Kind, ObjKind::Moving);
    const TMoverInfo& m = movers[size_t(o->CatIndex - 1)];
    EXPECT_NEAR(m.Speed, p.rate, 0.01);
    for (const TCCDObj* expected : p.chain) {
      EXPECT_EQ(o, expected);
      if (o) o = o->Next;
    }
  }
}

TEST(SeriesObjects, ReferenceStarsNeedStationaryDetectionsInASeries) {
  Series series(2, 10, false);
  TObjList catalogue;
  catalogue.CatalogId = 3;
  for (int k : {0, 1, 2}) {  // over the first three stars of image 0, in aligned coordinates
    const TObj& star = series.lists[0][size_t(k)];
    auto s = std::make_unique<TObj>();
    s->XT = star.XT + 0.3f;
    s->YT = star.YT - 0.2f;
    s->X = s->XT;
    s->Mag = 12;
    catalogue.Add(std::move(s));
  }
  std::vector<int> matched;
  IdentifyReferenceStars(catalogue, series.list_ptrs, series.image_ptrs, 2, 8, 25, matched, true, 1);
  EXPECT_EQ(matched, (std::vector<int>{0, 0}));  // nothing stationary yet
  std::vector<int> stationary;
  MarkStationaryObjects(series.list_ptrs, stationary, 0.75f);
  IdentifyReferenceStars(catalogue, series.list_ptrs, series.image_ptrs, 2, 8, 25, matched, true, 1);
  EXPECT_EQ(matched, (std::vector<int>{3, 3}));
  EXPECT_EQ(series.lists[1].CatalogId, 3);
  // The same three after a search of a million transforms: chance explains them, every image
  // keeps none and its detections stay stationary.
  ResetReferenceStars(series.list_ptrs);
  IdentifyReferenceStars(catalogue, series.list_ptrs, series.image_ptrs, 2, 8, 25, matched, true, 1000000);
  EXPECT_EQ(matched, (std::vector<int>{0, 0}));
  for (const TObjList& list : series.lists)
    for (size_t k : {0, 1, 2}) EXPECT_EQ(list[k].Kind, ObjKind::Stationary);
  IdentifyReferenceStars(catalogue, series.list_ptrs, series.image_ptrs, 2, 13, 25, matched, true, 1);
  EXPECT_EQ(matched, (std::vector<int>{0, 0}));  // brighter than the bright limit
  ResetReferenceStars(series.list_ptrs);
  for (size_t n = 0; n < series.lists[1].Count(); ++n)
    EXPECT_NE(series.lists[1][n].Kind, ObjKind::Reference);
}

}  // namespace
}  // namespace qm

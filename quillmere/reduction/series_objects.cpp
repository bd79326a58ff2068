#include "quillmere/reduction/series_objects.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/least_squares.h"
#include "quillmere/core/pattern_match.h"
#include "quillmere/core/plate.h"

namespace qm {
namespace {

double Squared(double x, double y) { return x * x + y * y; }

bool FluxRatioFits(const TCCDObj& a, const TCCDObj& b) {
  if (!(b.Flux != 0)) return false;
  const double ratio = double(a.Flux) / b.Flux;
  return ratio >= 0.25 && ratio <= 4.0;
}

// The depth-first search for one moving object per object of the first image.
class TrackletSearch {
 public:
  TrackletSearch(SeriesLists lists, SeriesImages images, float search_radius,
                 float aperture_radius, std::vector<TMoverInfo>& movers)
      : lists_(lists), images_(images), r_(search_radius), r2_(double(search_radius) * search_radius),
        a2_(double(aperture_radius) * aperture_radius), movers_(movers),
        ts_(lists.size()), xs_(lists.size()), ys_(lists.size()), by_x_(lists.size()) {
    // Every later list in the order the search visits it, and its objects by aligned x.
    for (size_t k = 1; k < lists.size(); ++k) {
      TObjList& list = *lists[k];
      list.SetSortMode(SortMode::ByX);
      for (size_t i = 0; i < list.Count(); ++i)
        if (list[i].Measured() && std::isfinite(list[i].XT)) by_x_[k].push_back({list[i].XT, i});
      std::sort(by_x_[k].begin(), by_x_[k].end());
    }
  }

  void From(TCCDObj& first) {
    steps_ = 0;
    Find(first, 1);
  }

 private:
  // A passing chain lies within R of its fitted line at every sample but the first, so any
  // sample between two others lies within 2R of their chord: a chain that breaks this is cut
  // before it grows, and from the third sample on only a window of each list is tried. The work
  // per starting object is capped on top.
  static constexpr long kMaxSteps = 2'000'000;

  bool ChordHolds(size_t k) const {
    if (k < 3) return true;
    const double span = ts_[k] - ts_[1];
    if (span == 0) return true;  // equal times: the final fit refuses the track
    for (size_t j = 2; j < k; ++j) {
      const double f = (ts_[j] - ts_[1]) / span;
      if (std::fabs(xs_[j] - (xs_[1] + f * (xs_[k] - xs_[1]))) > 2 * r_) return false;
      if (std::fabs(ys_[j] - (ys_[1] + f * (ys_[k] - ys_[1]))) > 2 * r_) return false;
    }
    return true;
  }

  // The objects of list k that the search must try, in list order: from the third sample on,
  // only those whose x keeps the second sample within 2R of the chord from the first, found by
  // bisection; every other one would fail ChordHolds.
  const std::vector<size_t>& Candidates(size_t k) {
    std::vector<size_t>& out = candidates_[k];
    out.clear();
    const TObjList& list = *lists_[k];
    const double f = k < 3 ? 0 : (ts_[2] - ts_[1]) / (Minutes(0, k) - ts_[1]);
    if (!(std::isfinite(f) && f != 0)) {
      for (size_t i = 0; i < list.Count(); ++i) out.push_back(i);
      return out;
    }
    // |x2 - x1 - f (xk - x1)| <= 2R; a little wider, the chord test itself decides.
    const double a = xs_[1] + (xs_[2] - xs_[1] - 2 * r_) / f, b = xs_[1] + (xs_[2] - xs_[1] + 2 * r_) / f;
    const double margin = 1e-3 * (1 + std::fabs(a) + std::fabs(b));
    const std::vector<std::pair<float, size_t>>& sorted = by_x_[k];
    auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair{float(std::min(a, b) - margin), size_t(0)});
    for (; it != sorted.end() && it->first <= std::max(a, b) + margin; ++it) out.push_back(it->second);
    std::sort(out.begin(), out.end());
    return out;
  }

  double Minutes(size_t a, size_t b) const { return (images_[b]->ObsTime - images_[a]->ObsTime) * 1440; }

  bool Find(TCCDObj& prev, size_t k) {
    if (++steps_ > kMaxSteps) return false;
    const double dt = Minutes(k - 1, k);
    const double te = images_[k]->Exposure / 60.0;
    TObjList& list = *lists_[k];
    list.SetSortMode(SortMode::ByX);
    const std::vector<size_t>& visit = Candidates(k);
    for (size_t i : visit) {
      TCCDObj* c = list[i].Measured();
      if (!c || c->Kind != ObjKind::New) continue;
      const double dx = double(c->XT) - prev.XT, dy = double(c->YT) - prev.YT;
      if (Squared(dx, dy) < r2_) continue;
      if (dt != 0 && te != 0 && Squared(dx / dt * te, dy / dt * te) > 4.0 * a2_) continue;
      if (!FluxRatioFits(prev, *c)) continue;
      if (k == 1) {
        ts_[0] = 0;
        xs_[0] = prev.XT;
        ys_[0] = prev.YT;
      }
      ts_[k] = Minutes(0, k);
      xs_[k] = c->XT;
      ys_[k] = c->YT;
      if (!ChordHolds(k)) continue;
      bool found = false;
      if (k + 1 < lists_.size()) {
        found = Find(*c, k + 1);
      } else {
        float speed = 0, pa = 0;
        found = FitLinearMotion(speed, pa);
        if (found) movers_.push_back({"?", "", speed, pa, nullptr, ' '});
      }
      if (!found) continue;
      const int32_t number = int32_t(movers_.size());
      for (TCCDObj* o : {&prev, c}) {
        o->Kind = ObjKind::Moving;
        o->CatIndex = number;
        o->Designation = std::to_string(number);
      }
      prev.Next = c;
      return true;
    }
    return false;
  }

  bool FitLinearMotion(float& speed, float& pa) const {
    Line lx, ly;
    try {
      lx = LinearRegression(ts_, xs_);
      ly = LinearRegression(ts_, ys_);
    } catch (const std::domain_error&) {
      return false;  // all samples at one time: no line, no mover
    }
    for (size_t j = 1; j < ts_.size(); ++j)
      if (std::fabs(LinearValue(ts_[j], lx) - xs_[j]) > r_) return false;
    for (size_t j = 1; j < ts_.size(); ++j)
      if (std::fabs(LinearValue(ts_[j], ly) - ys_[j]) > r_) return false;
    size_t lo = 0, hi = 0;
    for (size_t j = 1; j < ts_.size(); ++j) {
      if (ts_[j] < ts_[lo]) lo = j;
      if (ts_[j] > ts_[hi]) hi = j;
    }
    if (!(std::hypot(xs_[hi] - xs_[lo], ys_[hi] - ys_[lo]) > 3 * r_)) return false;
    const TCCD& first = *images_[0];
    PixelScale scale = PlatePixelScale({first.PlateX, first.PlateY}, first.PixelWidth, first.PixelHeight);
    const double vx = lx.slope * scale.x, vy = -ly.slope * scale.y;
    speed = float(std::hypot(vx, vy));
    pa = float(std::atan2(vy, vx) * 180 / 3.14159265358979323846 - 90);
    return true;
  }

  SeriesLists lists_;
  SeriesImages images_;
  double r_, r2_, a2_;
  std::vector<TMoverInfo>& movers_;
  std::vector<double> ts_, xs_, ys_;
  std::vector<std::vector<std::pair<float, size_t>>> by_x_;  // per list: aligned x, index
  std::vector<std::vector<size_t>> candidates_ = std::vector<std::vector<size_t>>(lists_.size());
  long steps_ = 0;
};

}  // namespace

void MarkStationaryObjects(SeriesLists lists, std::vector<int>& stationary_count,
                           float search_radius) {
  const size_t count = lists.size();
  stationary_count.assign(count, 0);
  for (TObjList* list : lists) list->SetSortMode(SortMode::ByX);
  const double r2 = double(search_radius) * search_radius;
  for (size_t i = 0; i + 1 < count; ++i) {
    TObjList& li = *lists[i];
    for (size_t n = 0; n < li.Count(); ++n) {
      TCCDObj* o = li[n].Measured();
      if (!o) continue;
      for (size_t k = i + 1; k < count; ++k) {
        TObjList& lk = *lists[k];
        TCCDObj* m = lk.FindNearest(o->X + li.C[0] - lk.C[0], o->Y + li.C[3] - lk.C[3]);
        if (!m) continue;
        if (m->Kind != ObjKind::New && m->Kind != ObjKind::Stationary) continue;
        if (!(Squared(double(m->XT) - o->XT, double(m->YT) - o->YT) < r2)) continue;
        if (!FluxRatioFits(*o, *m)) continue;
        if (o->Kind != ObjKind::Stationary) {
          o->Kind = ObjKind::Stationary;
          ++stationary_count[i];
        }
        if (m->Kind != ObjKind::Stationary) {
          m->Kind = ObjKind::Stationary;
          ++stationary_count[k];
        }
        if (!o->Next) o->Next = m;
      }
    }
  }
}

void ResetReferenceStars(SeriesLists lists) {
  // In a series only stationary objects become reference stars; the last image's have no Next
  // (it points only to later images), so Next alone would lose them for every later match.
  const bool series = lists.size() > 1;
  for (TObjList* list : lists)
    for (size_t n = 0; n < list->Count(); ++n) {
      TCCDObj* o = (*list)[n].Measured();
      if (!o || o->Kind != ObjKind::Reference) continue;
      o->Kind = series || o->Next ? ObjKind::Stationary : ObjKind::New;
      o->CatIndex = 0;
    }
}

void IdentifyReferenceStars(TObjList& catalogue, SeriesLists lists, SeriesImages images,
                            float match_radius, float max_mag, float min_mag,
                            std::vector<int>& matched_count, bool several_images,
                            size_t match_trials) {
  catalogue.SetSortMode(SortMode::ByX);
  const double r2 = double(match_radius) * match_radius;
  matched_count.assign(lists.size(), 0);
  std::vector<std::pair<TCCDObj*, ObjKind>> marked;  // with the kind each had before
  for (size_t i = 0; i < lists.size(); ++i) {
    TObjList& list = *lists[i];
    const TCCD& image = *images[i];
    list.CatalogId = catalogue.CatalogId;
    marked.clear();
    int candidates = 0;
    for (size_t n = 0; n < catalogue.Count(); ++n) {
      const TObj& s = catalogue[n];
      const double x = double(s.XT) - list.C[0], y = double(s.YT) - list.C[3];
      if (!(x > 0 && x <= image.Width && y > 0 && y <= image.Height)) continue;
      if (!(s.Mag >= max_mag && s.Mag <= min_mag)) continue;
      ++candidates;
      TCCDObj* m = list.FindBrightestNear(match_radius, x, y);
      if (!m) continue;
      if (several_images && m->Kind != ObjKind::Stationary) continue;
      if (!(Squared(double(m->XT) - s.XT, double(m->YT) - s.YT) < r2)) continue;
      if (m->Kind != ObjKind::Reference) marked.emplace_back(m, m->Kind);
      m->Kind = ObjKind::Reference;
      m->CatIndex = int32_t(n);
      ++matched_count[i];
    }
    if (matched_count[i] >= 3 &&
        ChanceExplainsMatch(matched_count[i], candidates, list.Count(),
                            double(image.Width) * image.Height, match_radius, match_trials)) {
      for (auto [m, kind] : marked) {
        m->Kind = kind;
        m->CatIndex = 0;
      }
      matched_count[i] = 0;
    }
  }
}

int DetectMovingObjects(SeriesLists lists, SeriesImages images, float search_radius,
                        float aperture_radius, std::vector<TMoverInfo>& movers) {
  movers.clear();
  if (lists.size() < 2) return 0;  // a single image has nothing to follow
  TrackletSearch search(lists, images, search_radius, aperture_radius, movers);
  TObjList& first = *lists[0];
  for (size_t n = 0; n < first.Count(); ++n) {
    TCCDObj* o = first[n].Measured();
    if (o && o->Kind == ObjKind::New) search.From(*o);
  }
  for (size_t n = 0; n < first.Count(); ++n) {
    TCCDObj* o = first[n].Measured();
    if (o && o->Kind == ObjKind::Moving && o->CatIndex >= 1) movers[size_t(o->CatIndex - 1)].Obj = o;
  }
  return int(movers.size());
}

}  // namespace qm

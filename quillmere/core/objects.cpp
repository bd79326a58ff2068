#include "quillmere/core/objects.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmere/core/text_format.h"

namespace qm {

char KindLetter(ObjKind kind) {
  switch (kind) {
    case ObjKind::Stationary: return 'S';
    case ObjKind::Reference: return 'R';
    case ObjKind::Moving: return 'M';
    case ObjKind::ByHand: return 'H';
    default: return '?';
  }
}

TCCDObj* TObj::Measured() { return dynamic_cast<TCCDObj*>(this); }
const TCCDObj* TObj::Measured() const { return dynamic_cast<const TCCDObj*>(this); }

namespace {

// A residual column: the signed value between blanks, or between parentheses for a reference
// star left out of the fit; blanks only when the value is not to be shown.
std::string ResidualPiece(bool shown, bool used, float value) {
  if (!shown) return std::string(9, ' ');
  std::string v = FloatToStrFix(4, 2, true, value);
  return PadString(used ? " " + v + " " : "(" + v + ")", -9);
}

std::string Column(const std::string& text, int width) { return PadString(text, -width); }

}  // namespace

std::string TObj::GetCatalogLine(bool with_kind, bool with_residuals, bool with_designation,
                                 float scale_x, float scale_y) const {
  static const TCCDObj kUnmeasured;
  const TCCDObj& m = Measured() ? *Measured() : kUnmeasured;
  bool residuals = with_residuals && Measured() &&
                   (Kind == ObjKind::Reference || Kind == ObjKind::Moving || Kind == ObjKind::ByHand);
  bool reference = Kind == ObjKind::Reference;
  bool position_known = std::fabs(m.dRA) < 648000 && std::fabs(m.dDec) < 648000;
  bool position_used = !reference || m.UseAstrometry != 0;

  std::string line = "  ";
  if (with_kind) line += std::string(1, KindLetter(Kind)) + "   ";
  line += RAToStr(3, false, RA);
  line += ResidualPiece(residuals && position_known, position_used, m.dRA);
  line += "  " + DecToStr(2, false, Dec);
  line += ResidualPiece(residuals && position_known, position_used, m.dDec);
  line += "  " + Column(FloatToStrFix(4, 2, false, Mag), 5);
  line += ResidualPiece(residuals && std::fabs(m.dMag) < 999, !reference || m.UsePhotometry != 0,
                        m.dMag);
  line += Column(FloatToStrFix(4, 2, false, X), 9);
  line += Column(FloatToStrFix(4, 2, false, Y), 9);
  line += Column(FloatToStrFix(0, 0, false, m.Flux), 8);
  double fwhm_arcsec = std::sqrt(double(scale_x) * scale_y) * 2.35482 * m.Sigma;
  line += Column(FloatToStrFix(3, 1, false, fwhm_arcsec), 6);
  line += Column(FloatToStrFix(3, 1, false, m.PeakSNR), 7);
  line += Column(m.FitRMS < 0 ? "-.---" : FloatToStrFix(5, 3, false, m.FitRMS), 7);
  if (with_designation) line += "  " + Designation;
  return line;
}

int CompareCCDObj(const TObj& a, const TObj& b) {
  const TCCDObj* ma = a.Measured();
  const TCCDObj* mb = b.Measured();
  if (ma && mb) return ma->Flux > mb->Flux ? -1 : ma->Flux < mb->Flux ? 1 : 0;
  if (ma) return -1;
  if (mb) return 1;
  return 0;
}

TObj& TObjList::Add(std::unique_ptr<TObj> obj) {
  if (obj->Kind == ObjKind::Known) ++KnownCount;
  objects_.push_back(std::move(obj));
  return *objects_.back();
}

void TObjList::Clear() {
  objects_.clear();
  KnownCount = 0;
  sort_mode_ = SortMode::None;
  C = kIdentity;
}

void TObjList::KeepKnownObjects() {
  std::erase_if(objects_, [](const auto& o) { return o->Kind != ObjKind::Known; });
}

void TObjList::RemoveKnownObjects() {
  std::erase_if(objects_, [](const auto& o) { return o->Kind == ObjKind::Known; });
  KnownCount = 0;
}

void TObjList::SetSortMode(SortMode mode) {
  if (mode == sort_mode_) return;
  sort_mode_ = mode;
  using Ptr = std::unique_ptr<TObj>;
  auto sort = [this](auto less) { std::stable_sort(objects_.begin(), objects_.end(), less); };
  switch (mode) {
    case SortMode::ByX: sort([](const Ptr& a, const Ptr& b) { return a->X < b->X; }); break;
    case SortMode::ByMag: sort([](const Ptr& a, const Ptr& b) { return a->Mag < b->Mag; }); break;
    case SortMode::ByFlux:
      sort([](const Ptr& a, const Ptr& b) { return CompareCCDObj(*a, *b) < 0; });
      break;
    case SortMode::ByRaDec:
      sort([](const Ptr& a, const Ptr& b) {
        return a->RA < b->RA || (a->RA == b->RA && a->Dec < b->Dec);
      });
      break;
    default: break;
  }
}

size_t TObjList::IndexOfMag(float mag) {
  SetSortMode(SortMode::ByMag);
  // A linear search: objects appended after the sort are not in order.
  auto first_fainter =
      std::find_if(objects_.begin(), objects_.end(), [mag](const auto& o) { return o->Mag > mag; });
  return size_t(first_fainter - objects_.begin());
}

namespace {

using Objects = std::vector<std::unique_ptr<TObj>>;

// Start index near x in a list sorted by X, by bisection; ends early at an object closer than
// `stop_within` in x.
long BisectX(const Objects& objects, double x, double stop_within) {
  long lo = 0, hi = long(objects.size()) - 1, mid = 0;
  if (hi < 1) return 0;
  do {
    mid = (lo + hi) / 2;
    double X = objects[size_t(mid)]->X;
    if (std::fabs(X - x) < stop_within) break;
    if (X < x) lo = mid + 1;
    else hi = mid - 1;
  } while (hi > lo);
  return mid;
}

// Visits the objects from `start` downward, then from start + 1 upward; each direction ends
// after an object for which `visit` returns false.
template <class Visit>
void ScanOutward(const Objects& objects, long start, Visit visit) {
  for (long i = start; i >= 0 && visit(*objects[size_t(i)]); --i) {}
  for (long i = start + 1; i < long(objects.size()) && visit(*objects[size_t(i)]); ++i) {}
}

}  // namespace

TCCDObj* TObjList::FindNearest(double x, double y) {
  if (objects_.empty()) return nullptr;
  SetSortMode(SortMode::ByX);
  // Only a measured object can be the answer: until one is seen the best distance is unbounded.
  TCCDObj* best = nullptr;
  double best_d2 = std::numeric_limits<double>::infinity();
  double best_d = best_d2;
  ScanOutward(objects_, BisectX(objects_, x, 0), [&](TObj& o) {
    double dx = o.X - x, dy = o.Y - y;
    double d2 = dx * dx + dy * dy;
    if (TCCDObj* m = o.Measured(); m && d2 < best_d2) {
      best = m;
      best_d2 = d2;
      best_d = std::sqrt(d2);
    }
    return std::fabs(dx) <= best_d;  // nothing further on can be nearer
  });
  return best;
}

TCCDObj* TObjList::FindBrightestNear(double radius, double x, double y) {
  if (objects_.empty()) return nullptr;
  SetSortMode(SortMode::ByX);
  TCCDObj* best = nullptr;
  float best_flux = 0;
  double r2 = radius * radius;
  auto visit = [&](TObj& o) {
    double dx = o.X - x, dy = o.Y - y;
    TCCDObj* m = o.Measured();
    if (m && dx * dx + dy * dy < r2 && m->Flux > best_flux) {
      best = m;
      best_flux = m->Flux;
    }
  };
  // Each direction ends past the window on its own side: the bisection may stop on an object
  // beyond the window's far side, with the wanted ones on the other side of it.
  const long start = BisectX(objects_, x, radius);
  for (long i = start; i >= 0 && objects_[size_t(i)]->X >= x - radius; --i) visit(*objects_[size_t(i)]);
  for (long i = start + 1; i < long(objects_.size()) && objects_[size_t(i)]->X <= x + radius; ++i)
    visit(*objects_[size_t(i)]);
  return best;
}

void TObjList::ApplyTransform() {
  for (auto& o : objects_) {
    long double x = o->X, y = o->Y;
    o->XT = float(C[0] + C[1] * x + C[2] * y);
    o->YT = float(C[3] + C[4] * x + C[5] * y);
  }
}

}  // namespace qm

/*
 * Supports recovery from a failed reference-star match. MatchErrorText counts the detections and
 * identified reference stars of an object list and builds the message and the suggested star
 * count. ValidMatchStarCount bounds that count. FitAlignment pairs bright catalogue stars with
 * detections near their shifted place, fits a linear transform, writes it into the catalogue's
 * coefficients and applies it.
 */
#include "quillmere/reduction/match_recovery.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "quillmere/core/least_squares.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/text_format.h"

namespace qm {

MatchErrorInfo MatchErrorText(const std::string& file_name, const TObjList& list,
                              bool several_images, int current_stars) {
  int stars = 0, refs = 0;
  double dra = 0, ddec = 0, dmag = 0;
  for (size_t i = 0; i < list.Count(); ++i) {
    const TObj& o = list[i];
    // Stationary and Reference entries both count as stars; only Reference entries add residuals,
    // and only when they have a measured counterpart.
    if (o.Kind == ObjKind::Stationary || o.Kind == ObjKind::Reference) ++stars;
    if (o.Kind != ObjKind::Reference) continue;
    ++refs;
    if (const TCCDObj* m = o.Measured()) {
      dra += std::fabs(m->dRA);
      ddec += std::fabs(m->dDec);
      dmag += std::fabs(m->dMag);
    }
  }
  const int count = several_images ? stars : int(list.Count());
  std::string text = std::filesystem::path(file_name).filename().string() + ":\rOf " +
                     std::to_string(count) + " stars detected, " +
                     (refs == 0 ? std::string("none") : (refs < 6 ? "only " : "") + std::to_string(refs)) +
                     " have been identified with Reference Stars.\r\r";
  if (refs >= 3) {
    auto mean = [&](double sum) { return FloatToStrFix(0, 2, false, sum / refs); };
    text += "Mean Residuals for the " + std::to_string(refs) + " Reference Stars:\rRA = " + mean(dra) +
            "\",  Dec = " + mean(ddec) + "\",  Mag = " + mean(dmag) + "mag";
  } else {
    text += "Data Reduction not possible with " + std::to_string(refs) + " Reference Stars.";
  }
  // For example, 20 current stars with 35 detected gives min(40, 35) = 35.
  return {text, std::min(2 * current_stars, count), refs >= 3};
}

bool ValidMatchStarCount(long stars) { return stars >= 10 && stars <= 9999; }

int FitAlignment(TObjList& catalogue, TObjList& detections, double offset_x, double offset_y,
                 float mag_limit, float capture_radius) {
  struct Pair {
    double x, y;          // projected catalogue place [pixel]
    const TCCDObj* det;
  };
  std::vector<Pair> pairs;
  // Sorting reorders the catalogue list itself, not a copy.
  catalogue.SetSortMode(SortMode::ByMag);
  for (size_t i = 0; i < catalogue.Count(); ++i) {
    const TObj& star = catalogue[i];
    // The negated test also skips a NaN magnitude.
    if (!(star.Mag < mag_limit)) continue;
    const double x = offset_x + star.X, y = offset_y + star.Y;
    const TCCDObj* det = detections.FindNearest(x, y);
    // The pair keeps the unshifted place, so the fit maps projected places onto detections, and
    // the offset only decides which detection is captured.
    if (det && std::hypot(det->X - x, det->Y - y) <= capture_radius) pairs.push_back({star.X, star.Y, det});
  }
  if (pairs.size() < 3) return int(pairs.size());
  LsqRows rows_x(3), rows_y(3);
  for (const Pair& p : pairs) {
    const double row[3] = {1, p.x, p.y};
    rows_x.Add(row, p.det->X);
    rows_y.Add(row, p.det->Y);
  }
  const std::vector<double> cx = LinLsqFit(rows_x), cy = LinLsqFit(rows_y);
  // Adding the detections' C0 and C3 puts the catalogue into the same aligned frame as the
  // detections.
  catalogue.C = {cx[0] + detections.C[0], cx[1], cx[2], cy[0] + detections.C[3], cy[1], cy[2]};
  catalogue.ApplyTransform();
  return int(pairs.size());
}

}  // namespace qm

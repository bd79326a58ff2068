/*
 * Turns catalogue stars into marks in twips for a canvas. PlaceStar maps a star's right ascension
 * and declination, moved by its proper motion over `years` in the chosen direction, into the field
 * to the right of the controls' column. PlotStars places every star against one canvas size and
 * draws them with a single Discs call. GuideLines gives the field's frame from the same margins
 * and fill share.
 */
#include "drubelle/plot.h"

#include <cmath>
#include <numbers>

#include "drubelle/text_number.h"

namespace drubelle {
namespace {

constexpr double kColumnWidth = 2200;  // [twips] left of the field: the controls
constexpr double kTopMargin = 100;     // [twips]
constexpr double kFill = 0.98;         // share of the free width and height the field spans

}  // namespace

// The order of operations is part of the result: tests compare the rounded twips exactly.
StarMark PlaceStar(const Star& star, double years, const Field& field, Direction direction,
                   InnerSize size) {
  // Proper motions are in arc seconds: /3600 turns them into degrees, /15 turns right ascension
  // into hours.
  double d_ra = years * star.pm_ra / 3600 / 15;  // [h]
  double d_dec = years * star.pm_dec / 3600;     // [deg]
  double width = double(size.width);
  double height = double(size.height);
  // Example: width 12000 and ra_range 2 give kx = 9800 × 0.98 / 2 = 4802 twips per hour.
  double kx = (width - kColumnWidth) * kFill / double(field.ra_range);
  // The field centre's right ascension sits at the middle of the free width; larger right
  // ascension lies to the left, shrunk by cos(dec).
  double x = (width + kColumnWidth) / 2 -
             (star.ra_hours - (2 * double(field.ra0) + double(field.ra_range)) / 2) * kx *
                 std::cos(star.dec_deg * std::numbers::pi / 180);
  double ky = (height - kTopMargin) * kFill / double(field.dec_range);
  double y = ky * (double(field.dec0) - star.dec_deg) + kTopMargin;
  // kFuture subtracts the motion; the other direction adds it.
  if (direction == Direction::kFuture) {
    x = x - kx * d_ra;
    y = y - ky * d_dec;
  } else {
    x = x + kx * d_ra;
    y = y + ky * d_dec;
  }
  // Radius 75 − 10 × magnitude: magnitude 2 gives 55 twips, 7.5 and fainter give a single dot.
  return {RoundToInteger(x), RoundToInteger(y), 75 - 10 * star.magnitude};
}

void PlotStars(const std::vector<Star>& stars, double years, const Field& field,
               Direction direction, Rgb fill, Canvas& canvas) {
  InnerSize size = canvas.Size();
  std::vector<StarMark> marks;
  marks.reserve(stars.size());
  for (const Star& star : stars) marks.push_back(PlaceStar(star, years, field, direction, size));
  canvas.Discs(marks, kOutline, fill);
}

std::array<GuideLine, 4> GuideLines(InnerSize size) {
  // With width 12000: centre 7100, half span 4802, so the edges are at 2298 and 11902.
  double half_span = (double(size.width) - kColumnWidth) * kFill / 2;
  double centre = (double(size.width) + kColumnWidth) / 2;
  double left = centre - half_span;
  double right = centre + half_span;
  double bottom = (double(size.height) - kTopMargin) * kFill + kTopMargin;
  double line_end = kFill * double(size.height);
  return {{{left, kTopMargin, left, line_end},
           {right, kTopMargin, right, line_end},
           {left, kTopMargin, right, kTopMargin},
           {left, bottom, right, bottom}}};
}

}  // namespace drubelle

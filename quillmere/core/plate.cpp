#include "quillmere/core/plate.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "quillmere/core/least_squares.h"

namespace qm {
namespace {

constexpr double kArcsecPerRadian = 206243.86;  // the program's constant, kept as it is
constexpr double kRad = std::numbers::pi / 180;
constexpr int kMaxOrder = 8;

// Calls f(index, degree, k) for the terms dx^(degree - k) dy^k of the given count.
template <class F>
void ForEachTerm(int terms, F f) {
  int index = 0;
  for (int d = 0; d <= kMaxOrder; ++d)
    for (int k = 0; k <= d; ++k, ++index) {
      if (index >= terms) return;
      f(index, d, k);
    }
}

// The terms' values at (dx, dy): 1, dx, dy, dx^2, ...
std::array<double, 45> TermValues(double dx, double dy, int terms) {
  std::array<double, kMaxOrder + 1> px{1}, py{1};
  for (int i = 1; i <= kMaxOrder; ++i) px[i] = px[i - 1] * dx, py[i] = py[i - 1] * dy;
  std::array<double, 45> v{};
  ForEachTerm(terms, [&](int i, int d, int k) { v[size_t(i)] = px[d - k] * py[k]; });
  return v;
}

// Value and partial derivatives of a model at (dx, dy).
struct Gradient {
  double value, d_dx, d_dy;
};
Gradient Differentiate(const TPlateModel& m, double dx, double dy) {
  std::array<double, kMaxOrder + 1> px{1}, py{1};
  for (int i = 1; i <= kMaxOrder; ++i) px[i] = px[i - 1] * dx, py[i] = py[i - 1] * dy;
  Gradient g{0, 0, 0};
  ForEachTerm(45, [&](int i, int d, int k) {
    double c = m.c[size_t(i)];
    g.value += c * px[d - k] * py[k];
    if (d - k > 0) g.d_dx += c * (d - k) * px[d - k - 1] * py[k];
    if (k > 0) g.d_dy += c * k * px[d - k] * py[k - 1];
  });
  return g;
}

double HoursApart(double a_h, double b_h) { return std::remainder(a_h - b_h, 24.0); }

}  // namespace

double TPlateModel::operator()(double dx, double dy) const { return Differentiate(*this, dx, dy).value; }

int PlateTerms(int order) { return (order + 1) * (order + 2) / 2; }

Standard RaDecToStandard(double ra0_h, double dec0_deg, double ra_h, double dec_deg) {
  double da = (ra_h - ra0_h) * 15 * kRad, d = dec_deg * kRad, d0 = dec0_deg * kRad;
  double h = std::sin(d) * std::sin(d0) + std::cos(d) * std::cos(d0) * std::cos(da);
  return {-std::cos(d) * std::sin(da) / h,
          (std::sin(d) * std::cos(d0) - std::cos(d) * std::sin(d0) * std::cos(da)) / h};
}

RaDec StandardToRaDec(double X, double Y, double ra0_h, double dec0_deg) {
  double d0 = dec0_deg * kRad;
  // The two-argument arctangent keeps the quadrant: fields across the pole come out right.
  double a = ra0_h * 15 * kRad + std::atan2(-X, std::cos(d0) - Y * std::sin(d0));
  double d = std::asin((std::sin(d0) + Y * std::cos(d0)) / std::sqrt(1 + X * X + Y * Y));
  a = std::fmod(a, 2 * std::numbers::pi);
  if (a < 0) a += 2 * std::numbers::pi;
  double ra_h = a / kRad / 15;
  return {ra_h >= 24 ? ra_h - 24 : ra_h, d / kRad};
}

Standard PixelToStandard(const PlateModels& plate, const PlateCentre& centre, double x, double y) {
  double dx = x - centre.x0, dy = y - centre.y0;
  return {plate.x(dx, dy), plate.y(dx, dy)};
}

RaDec PixelToRaDec(const PlateModels& plate, const PlateCentre& centre, double x, double y) {
  Standard s = PixelToStandard(plate, centre, x, y);
  return StandardToRaDec(s.X, s.Y, centre.ra0_h, centre.dec0_deg);
}

std::optional<Pixel> RaDecToPixel(const PlateModels& plate, const PlateCentre& centre,
                                  double ra_h, double dec_deg) {
  double da = HoursApart(ra_h, centre.ra0_h) * 15 * kRad;
  double d = dec_deg * kRad, d0 = centre.dec0_deg * kRad;
  if (std::sin(d) * std::sin(d0) + std::cos(d) * std::cos(d0) * std::cos(da) <= 0)
    return std::nullopt;  // behind the tangent plane
  Standard target = RaDecToStandard(centre.ra0_h, centre.dec0_deg, ra_h, dec_deg);
  // Solve model(dx, dy) = target by Newton's method; the first step from (0, 0) is the linear
  // solution.
  double dx = 0, dy = 0;
  for (int iteration = 0; iteration < 50; ++iteration) {
    Gradient gx = Differentiate(plate.x, dx, dy), gy = Differentiate(plate.y, dx, dy);
    double det = gx.d_dx * gy.d_dy - gx.d_dy * gy.d_dx;
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    double rx = target.X - gx.value, ry = target.Y - gy.value;
    double step_x = (rx * gy.d_dy - ry * gx.d_dy) / det;
    double step_y = (ry * gx.d_dx - rx * gy.d_dx) / det;
    dx += step_x;
    dy += step_y;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
    if (std::hypot(step_x, step_y) < 1e-9) return Pixel{centre.x0 + dx, centre.y0 + dy};
  }
  return std::nullopt;
}

float PlateFocalLength(const PlateModels& plate, float pixel_width, float pixel_height) {
  const auto &a = plate.x.c, &b = plate.y.c;
  return float(std::sqrt(double(pixel_width) * pixel_height) /
               std::sqrt(std::fabs(a[2] * b[1] - b[2] * a[1])));
}

PixelScale PlatePixelScale(const PlateModels& plate, float pixel_width, float pixel_height) {
  double f = PlateFocalLength(plate, pixel_width, pixel_height);
  return {float(kArcsecPerRadian / f * pixel_width), float(kArcsecPerRadian / f * pixel_height)};
}

PositionError PositionErrors(float residual_ra, float residual_dec, float peak_snr, float sigma,
                             float pixel_width, float pixel_height, float focal_length) {
  double s = std::sqrt(double(pixel_width) * pixel_height) * kArcsecPerRadian / focal_length *
             sigma / peak_snr;
  return {float(std::hypot(residual_ra, s)), float(std::hypot(residual_dec, s))};
}

PlateModels FitPlate(std::span<const PlateStar> stars, uint8_t& order, const PlateCentre& centre) {
  int n = 0;
  for (const PlateStar& s : stars) n += s.use;
  // Two used stars per term at least: lower the order until there are.
  order = uint8_t(std::clamp(int(order), 1, kMaxOrder));
  while (order > 1 && n < 2 * PlateTerms(order)) --order;
  const int terms = PlateTerms(order);

  std::vector<Standard> standard;
  std::vector<std::array<double, 45>> rows;
  for (const PlateStar& s : stars) {
    if (!s.use) continue;
    standard.push_back(RaDecToStandard(centre.ra0_h, centre.dec0_deg, s.ra_h, s.dec_deg));
    rows.push_back(TermValues(s.x - centre.x0, s.y - centre.y0, terms));
  }
  auto fit = [&](double Standard::*coordinate) {
    LsqRows system{size_t(terms)};
    for (size_t i = 0; i < rows.size(); ++i)
      system.Add(std::span(rows[i]).first(size_t(terms)), standard[i].*coordinate);
    TPlateModel model;
    std::vector<double> solution = LinLsqFit(std::move(system));
    std::copy(solution.begin(), solution.end(), model.c.begin());
    return model;
  };
  return {fit(&Standard::X), fit(&Standard::Y)};
}

void StarResiduals(TCCDObj& obj, const TObj& star, const PlateModels& plate,
                   const PlateCentre& centre) {
  RaDec p = PixelToRaDec(plate, centre, obj.X, obj.Y);
  obj.RA = p.ra_h;
  obj.Dec = p.dec_deg;
  obj.dRA = float(HoursApart(p.ra_h, star.RA) * 54000 * std::cos(p.dec_deg * kRad));
  obj.dDec = float((p.dec_deg - star.Dec) * 3600);
}

AstrometryResult ReduceReferenceStars(TObjList& catalogue, TObjList& image, uint8_t order,
                                      float limit_arcsec, const PlateCentre& centre) {
  struct Reference {
    TCCDObj* obj;
    const TObj* star;
  };
  std::vector<Reference> refs;
  std::vector<PlateStar> stars;
  for (size_t i = 0; i < image.Count(); ++i) {
    TCCDObj* m = image[i].Measured();
    if (m && m->Kind == ObjKind::Reference) refs.push_back({m, &catalogue.At(size_t(m->CatIndex))});
  }
  if (refs.size() < 3) throw std::runtime_error("Error: Less than 3 Reference Stars found");
  for (const Reference& r : refs) stars.push_back({r.obj->X, r.obj->Y, r.star->RA, r.star->Dec, true});

  AstrometryResult result;
  result.reference_count = int(refs.size());
  double sum_ra = 0, sum_dec = 0;
  for (int pass = 0;; ++pass) {
    image.FitOrder = order;
    result.plate = FitPlate(stars, image.FitOrder, centre);
    sum_ra = sum_dec = 0;
    result.used = 0;
    std::vector<bool> next(refs.size());
    bool changed = false;
    int flagged = 0;
    for (size_t k = 0; k < refs.size(); ++k) {
      TCCDObj& obj = *refs[k].obj;
      StarResiduals(obj, *refs[k].star, result.plate, centre);
      obj.UseAstrometry = stars[k].use;
      double ra = std::fabs(obj.dRA), dec = std::fabs(obj.dDec);
      if (stars[k].use) {
        sum_ra += ra;
        sum_dec += dec;
        ++result.used;
      }
      // Pass 0 drops stars off in both coordinates, pass 1 those off in either.
      next[k] = pass == 0   ? ra < limit_arcsec || dec < limit_arcsec
                : pass == 1 ? stars[k].use && ra <= limit_arcsec && dec <= limit_arcsec
                            : stars[k].use;
      changed |= next[k] != stars[k].use;
      flagged += next[k];
    }
    // A rejection that would leave fewer than four stars is not made.
    if (!changed || flagged < 4 || pass + 1 >= 4) break;
    for (size_t k = 0; k < refs.size(); ++k) stars[k].use = next[k];
  }
  image.MeanDRA = float(sum_ra / result.used);
  image.MeanDDec = float(sum_dec / result.used);
  for (size_t i = 0; i < image.Count(); ++i) {
    RaDec p = PixelToRaDec(result.plate, centre, image[i].X, image[i].Y);
    image[i].RA = p.ra_h;
    image[i].Dec = p.dec_deg;
  }
  return result;
}

void PlateToWCS(int width, int height, const PlateModels& plate, float /*pixel_width*/,
                float /*pixel_height*/, double ra0_h, double dec0_deg, TWCSRecord& wcs) {
  const int cx = width / 2, cy = height / 2;
  const PlateCentre plate_centre{width / 2.0, height / 2.0, ra0_h, dec0_deg};
  const RaDec centre = PixelToRaDec(plate, plate_centre, double(cx), double(cy));
  // The linear terms about the record's own tangent point, the centre pixel. The plate's A1..B2
  // refer to its tangent point, where north points elsewhere by the RA difference times sin Dec:
  // with the approximate field centre a reduction starts from, that alone turns the record by
  // up to a few 1e-4 rad (0.1 px in the corners of a 256-pixel frame at Dec 50).
  auto standard = [&](int x, int y) {
    const RaDec p = PixelToRaDec(plate, plate_centre, x, y);
    return RaDecToStandard(centre.ra_h, centre.dec_deg, p.ra_h, p.dec_deg);
  };
  const Standard right = standard(cx + 1, cy), left = standard(cx - 1, cy);
  const Standard down = standard(cx, cy + 1), up = standard(cx, cy - 1);
  const double a1 = (right.X - left.X) / 2, b1 = (right.Y - left.Y) / 2;
  const double a2 = (down.X - up.X) / 2, b2 = (down.Y - up.Y) / 2;
  // The record holds a scale per pixel axis and one rotation: x_w = CDELT1 cos r u - CDELT2 sin r
  // v, y_w = CDELT1 sin r u + CDELT2 cos r v, with x_w = -X and y_w = Y in degrees. A fitted
  // plate's two columns differ a little in length (0.2% on ten stars already puts the corners of
  // a 256-pixel frame 0.25 px off with one common scale), so each axis gets its own, in exact
  // degrees per radian. Their directions differ only by the plate's skew, which the record cannot
  // hold: r splits it, leaving half of it on each axis.
  const double r1 = std::atan2(b1, -a1) / kRad, r2 = std::atan2(a2, b2) / kRad;
  double r = r1 + std::remainder(r2 - r1, 180.0) / 2;
  while (r < -90) r += 180;
  while (r > 90) r -= 180;
  auto axis = [](const std::string& old, const char* prefix, const char* fallback) {
    return old.empty() ? std::string(fallback) : (prefix + SplitCTypeWord2(old)).substr(0, 8);
  };
  wcs.EQUINOX = 2000.0f;
  wcs.CTYPE1 = axis(wcs.CTYPE1, "RA---", "RA---TAN");
  wcs.CTYPE2 = axis(wcs.CTYPE2, "DEC--", "DEC--TAN");
  wcs.CRPIX1 = cx + 1;
  wcs.CRPIX2 = cy + 1;
  wcs.CRVAL1 = 15 * centre.ra_h;
  wcs.CRVAL2 = centre.dec_deg;
  // The signs make each column point the way the plate's does (inside +-90 degrees: negative
  // when A1 > 0 and when B2 < 0; a plate turned by exactly 90 degrees is not written as -90).
  const double cr = std::cos(r * kRad), sr = std::sin(r * kRad);
  const double scale_x = std::hypot(a1, b1) / kRad, scale_y = std::hypot(a2, b2) / kRad;
  wcs.CDELT1 = (-a1 * cr + b1 * sr) < 0 ? -scale_x : scale_x;
  wcs.CDELT2 = (a2 * sr + b2 * cr) < 0 ? -scale_y : scale_y;
  wcs.CROTA1 = wcs.CROTA2 = r;
}

}  // namespace qm

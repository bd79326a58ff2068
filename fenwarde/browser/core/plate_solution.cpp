/*
 * Reads FITS header cards into keyword values, builds a plate solution from the survey keywords,
 * and converts between image pixels and RA/Dec with it. Pixel to sky goes from pixel to plate
 * millimetres, then through the polynomial to standard coordinates, then through the tangent-plane
 * inversion. Sky to pixel projects onto the tangent plane and solves the polynomial back by Newton
 * iteration. NGCFITSer holds an optional solution and the image size; each conversion throws
 * NoPlateSolution while no solution is held. Parsing or loading a solution brings back that
 * solution's own pixel offsets, so updateWorldCoorUsingWidth has to follow it.
 */
#include "fenwarde/browser/core/plate_solution.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <numbers>

#include <QtDebug>

namespace fw {
namespace {

constexpr double kArcsecPerRadian = 648000 / std::numbers::pi;
constexpr double kDegPerRadian = 180 / std::numbers::pi;
constexpr size_t kCardWidth = 80;

std::string_view trimmed(std::string_view s) {
  const size_t begin = s.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

// The cards of header text: one a line when the first card ends in a line break, else 80
// characters each (a FITS file's data after the header may hold any byte).
std::vector<std::string_view> cardsOf(std::string_view text) {
  std::vector<std::string_view> cards;
  // Line mode is chosen when a line break falls within the first 82 characters, which is one
  // 80-character card plus "\r\n".
  const bool lines = text.substr(0, kCardWidth + 2).find('\n') != std::string_view::npos;
  while (!text.empty()) {
    size_t end = lines ? text.find('\n') : kCardWidth;
    if (end == std::string_view::npos || end > text.size()) end = text.size();
    std::string_view card = text.substr(0, end);
    // In line mode the line break is skipped; the min keeps the last card from removing more than
    // is left.
    text.remove_prefix(std::min(text.size(), end + (lines ? 1 : 0)));
    if (!card.empty() && card.back() == '\r') card.remove_suffix(1);
    cards.push_back(card.substr(0, kCardWidth));
  }
  return cards;
}

}  // namespace

FitsHeaderCards::FitsHeaderCards(std::string_view text) {
  for (std::string_view card : cardsOf(text)) {
    const std::string_view name = trimmed(card.substr(0, 8));
    if (name == "END" && card.size() >= 3) break;
    // Cards without "=" in column 9, such as COMMENT, carry no value. The value text starts at
    // column 11, after "= ".
    if (card.size() < 9 || card[8] != '=' || name.empty()) continue;
    values_.emplace_back(std::string(name), std::string(card.substr(std::min<size_t>(10, card.size()))));
  }
}

const std::string* FitsHeaderCards::raw(std::string_view name) const {
  for (const auto& [key, value] : values_)
    if (key == name) return &value;
  return nullptr;
}

std::optional<double> FitsHeaderCards::number(std::string_view name) const {
  const std::string* value = raw(name);
  if (!value) return std::nullopt;
  // The number is the trimmed text before the first "/". from_chars accepts neither a leading "+"
  // nor a "D" exponent, so both are rewritten: " +1.25D+02 / x" becomes "1.25E+02", which reads as
  // 125.
  std::string token(trimmed(std::string_view(*value).substr(0, value->find('/'))));
  if (!token.empty() && token[0] == '+') token.erase(0, 1);
  std::replace_if(token.begin(), token.end(), [](char c) { return c == 'D' || c == 'd'; }, 'E');
  double v = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
  // The whole token has to parse: "12abc", an empty value, infinity and NaN all give nothing.
  if (ec != std::errc() || end != token.data() + token.size() || token.empty() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::optional<std::string> FitsHeaderCards::string(std::string_view name) const {
  const std::string* value = raw(name);
  if (!value) return std::nullopt;
  const std::string_view v = trimmed(*value);
  // Only a value that starts with a quote counts, and it ends at the next quote, so "'-'" reads as
  // "-".
  if (v.size() < 2 || v[0] != '\'') return std::nullopt;
  const size_t close = v.find('\'', 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(v.substr(1, close - 1));
}

// Slots 0-8 hold the scalars in declaration order, 9-14 PPO, 15-34 AMDX and 35-54 AMDY; fromValues
// reads the same slots.
std::array<double, 55> WorldCoor::values() const {
  std::array<double, 55> v{objctx, objcty, plate_ra, plate_dec, plate_scale, x_pixel_offset, y_pixel_offset,
                           x_pixel_size, y_pixel_size};
  std::copy(ppo_coeff.begin(), ppo_coeff.end(), v.begin() + 9);
  std::copy(x_coeff.begin(), x_coeff.end(), v.begin() + 15);
  std::copy(y_coeff.begin(), y_coeff.end(), v.begin() + 35);
  return v;
}

WorldCoor WorldCoor::fromValues(const std::array<double, 55>& v) {
  WorldCoor w{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], {}, {}, {}};
  std::copy(v.begin() + 9, v.begin() + 15, w.ppo_coeff.begin());
  std::copy(v.begin() + 15, v.begin() + 35, w.x_coeff.begin());
  std::copy(v.begin() + 35, v.end(), w.y_coeff.begin());
  return w;
}

std::optional<WorldCoor> parseFitsHeader(std::string_view text) {
  const FitsHeaderCards cards(text);
  bool usable = true;
  // Every lookup runs even after a failure. A missing value reads as 0 and clears usable, which is
  // checked only once at the end.
  auto required = [&](const char* name) {
    const auto v = cards.number(name);
    usable = usable && v.has_value();
    return v.value_or(0);
  };
  auto nonZero = [&](const char* name) {
    const double v = required(name);
    usable = usable && v != 0;
    return v;
  };
  auto orZero = [&](const std::string& name) { return cards.number(name).value_or(0); };

  WorldCoor w;
  // Hours and minutes are truncated to whole numbers and seconds are kept. Example: 0h 42m 44.3s
  // is 0.712306 h, and × π/12 gives 0.18648 rad.
  w.plate_ra = (std::trunc(required("PLTRAH")) + std::trunc(required("PLTRAM")) / 60 + required("PLTRAS") / 3600) *
               std::numbers::pi / 12;
  // Only a PLTDECSN starting with "-" makes the declination negative; a missing sign reads as
  // positive.
  const std::string sign = cards.string("PLTDECSN").value_or("");
  w.plate_dec = (std::trunc(required("PLTDECD")) + std::trunc(required("PLTDECM")) / 60 + required("PLTDECS") / 3600) *
                (sign.starts_with('-') ? -1 : 1) * std::numbers::pi / 180;
  usable = usable && std::fabs(w.plate_dec) <= std::numbers::pi / 2;
  w.plate_scale = nonZero("PLTSCALE");
  w.objctx = orZero("OBJCTX");
  w.objcty = orZero("OBJCTY");
  w.x_pixel_offset = orZero("CNPIX1");
  w.y_pixel_offset = orZero("CNPIX2");
  w.x_pixel_size = nonZero("XPIXELSZ");
  w.y_pixel_size = nonZero("YPIXELSZ");
  for (int n = 1; n <= 6; ++n) {
    const std::string name = "PPO" + std::to_string(n);
    // PPO3 and PPO6 are required, because they are the origins from which plate millimetres are
    // measured below; the other PPO terms default to 0.
    w.ppo_coeff[n - 1] = n == 3 || n == 6 ? required(name.c_str()) : orZero(name);
  }
  for (int n = 1; n <= 20; ++n) {
    const std::string x = "AMDX" + std::to_string(n), y = "AMDY" + std::to_string(n);
    w.x_coeff[n - 1] = n == 1 ? nonZero(x.c_str()) : orZero(x);
    w.y_coeff[n - 1] = n == 1 ? nonZero(y.c_str()) : orZero(y);
  }
  if (!usable) return std::nullopt;
  return w;
}

namespace {

// The plate model's standard coordinates (arcseconds) of plate millimetres, and their derivatives.
struct Standard {
  double xi, eta;
};

// Each axis uses 13 terms: linear, constant, quadratic, r², cubic, x·r² and x·r⁴. η mirrors ξ with
// x and y swapped.
Standard standardOf(const WorldCoor& w, double xmm, double ymm) {
  const auto& X = w.x_coeff;
  const auto& Y = w.y_coeff;
  const double x2 = xmm * xmm, y2 = ymm * ymm, r2 = x2 + y2, xy = xmm * ymm;
  return {X[0] * xmm + X[1] * ymm + X[2] + X[3] * x2 + X[4] * xy + X[5] * y2 + X[6] * r2 + X[7] * x2 * xmm +
              X[8] * x2 * ymm + X[9] * xmm * y2 + X[10] * y2 * ymm + X[11] * xmm * r2 + X[12] * xmm * r2 * r2,
          Y[0] * ymm + Y[1] * xmm + Y[2] + Y[3] * y2 + Y[4] * xy + Y[5] * x2 + Y[6] * r2 + Y[7] * y2 * ymm +
              Y[8] * y2 * xmm + Y[9] * ymm * x2 + Y[10] * x2 * xmm + Y[11] * ymm * r2 + Y[12] * ymm * r2 * r2};
}

}  // namespace

void pixelToSky(const WorldCoor& w, double x, double y, double& raDeg, double& decDeg) {
  // x + 1 makes the pixel 1-based, the offset moves it onto the plate, −0.5 takes the pixel centre
  // and × size measures it from PPO3 in the opposite direction. Example: x 0, offset 0, size 15,
  // PPO3 100000 gives (100000 − 7.5)/1000 = 99.9925 mm.
  const double xmm = (w.ppo_coeff[2] - (x + 1.0 + w.x_pixel_offset - 0.5) * w.x_pixel_size) / 1000;
  const double ymm = ((y + 1.0 + w.y_pixel_offset - 0.5) * w.y_pixel_size - w.ppo_coeff[5]) / 1000;
  const Standard s = standardOf(w, xmm, ymm);
  const double xi = s.xi / kArcsecPerRadian, eta = s.eta / kArcsecPerRadian;
  const double t = std::tan(w.plate_dec), c = std::cos(w.plate_dec);
  const double dra = std::atan2(xi / c, 1 - eta * t);
  double ra = dra + w.plate_ra;
  // Only a negative sum is wrapped, so a sum past 2π leaves raDeg above 360.
  if (ra < 0) ra += 2 * std::numbers::pi;
  raDeg = ra * kDegPerRadian;
  decDeg = std::atan(std::cos(dra) * (eta + t) / (1 - eta * t)) * kDegPerRadian;
}

void skyToPixel(const WorldCoor& w, double raDeg, double decDeg, double& x, double& y) {
  x = y = 0;
  const double ra = raDeg / kDegPerRadian, dec = decDeg / kDegPerRadian;
  const double dra = ra - w.plate_ra;
  const double sd = std::sin(dec), cd = std::cos(dec), sp = std::sin(w.plate_dec), cp = std::cos(w.plate_dec);
  const double cdra = std::cos(dra);
  // div is the cosine of the angle from the plate centre, which is zero exactly 90 degrees away.
  const double div = sd * sp + cd * cp * cdra;
  if (div == 0) return;
  const double xi = cd * std::sin(dra) * kArcsecPerRadian / div;
  const double eta = (sd * cp - cd * sp * cdra) * kArcsecPerRadian / div;
  if (w.plate_scale == 0) return;
  double xmm = xi / w.plate_scale, ymm = eta / w.plate_scale;
  const auto& X = w.x_coeff;
  const auto& Y = w.y_coeff;
  // Newton's method on the residuals f and g, using the analytic Jacobian of standardOf, solves
  // J·(dx, dy) = −(f, g) by Cramer's rule. It stops once both steps are below 5e-7 mm, or after 50
  // rounds, and keeps the last estimate either way.
  for (int round = 0; round < 50; ++round) {
    const Standard s = standardOf(w, xmm, ymm);
    const double f = s.xi - xi, g = s.eta - eta;
    const double x2 = xmm * xmm, y2 = ymm * ymm, r2 = x2 + y2, xy = xmm * ymm;
    const double fx = X[0] + 2 * X[3] * xmm + X[4] * ymm + 2 * X[6] * xmm + 3 * X[7] * x2 + 2 * X[8] * xy +
                      X[9] * y2 + X[11] * (3 * x2 + y2) + X[12] * (5 * x2 * x2 + 6 * x2 * y2 + y2 * y2);
    const double fy = X[1] + X[4] * xmm + 2 * X[5] * ymm + 2 * X[6] * ymm + X[8] * x2 + 2 * X[9] * xy +
                      3 * X[10] * y2 + 2 * X[11] * xy + 4 * X[12] * xy * r2;
    const double gx = Y[1] + Y[4] * ymm + 2 * Y[5] * xmm + 2 * Y[6] * xmm + Y[8] * y2 + 2 * Y[9] * xy +
                      3 * Y[10] * x2 + 2 * Y[11] * xy + 4 * Y[12] * xy * r2;
    const double gy = Y[0] + 2 * Y[3] * ymm + Y[4] * xmm + 2 * Y[6] * ymm + 3 * Y[7] * y2 + 2 * Y[8] * xy +
                      Y[9] * x2 + Y[11] * (x2 + 3 * y2) + Y[12] * (x2 * x2 + 6 * x2 * y2 + 5 * y2 * y2);
    const double d = fx * gy - fy * gx;
    const double dx = (fy * g - gy * f) / d, dy = (gx * f - fx * g) / d;
    xmm += dx;
    ymm += dy;
    if (std::fabs(dx) < 5e-7 && std::fabs(dy) < 5e-7) break;
  }
  if (w.x_pixel_size == 0 || w.y_pixel_size == 0) return;
  const double px = (w.ppo_coeff[2] - 1000 * xmm) / w.x_pixel_size;
  const double py = (w.ppo_coeff[5] + 1000 * ymm) / w.y_pixel_size;
  // Undoes the forward mapping: px = x + offset + 0.5, so x = px − offset − 0.5, and the +1 and −1
  // cancel.
  x = px - w.x_pixel_offset + 1.0 - 0.5 - 1.0;
  y = py - w.y_pixel_offset + 1.0 - 0.5 - 1.0;
}

bool NGCFITSer::parseFitsHeader(std::string_view headerText) {
  if (headerText.empty()) {  // no header arrived: the solution stays
    qWarning("parseFitsHeader: nil header string data");
    return hasSolution();
  }
  wcs_ = fw::parseFitsHeader(headerText);
  return wcs_.has_value();
}

const WorldCoor& NGCFITSer::wcs() const {
  if (!wcs_) throw NoPlateSolution();
  return *wcs_;
}

QByteArray NGCFITSer::wcsData() const {
  QByteArray bytes;
  bytes.reserve(WorldCoor::kSerialisedSize);
  // Each double is written as its IEEE-754 bits, most significant byte first: 55 × 8 = 440 bytes,
  // so 1.0 becomes 3F F0 00 00 00 00 00 00.
  for (double v : wcs().values()) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int shift = 56; shift >= 0; shift -= 8) bytes.append(char(bits >> shift));
  }
  return bytes;
}

bool NGCFITSer::loadWorldCoorData(QByteArrayView data) {
  // The solution is reset first so that short data leaves none; bytes past 440 are ignored.
  wcs_.reset();
  if (data.size() < WorldCoor::kSerialisedSize) return false;
  std::array<double, 55> values;
  for (size_t i = 0; i < values.size(); ++i) {
    std::uint64_t bits = 0;
    for (size_t b = 0; b < 8; ++b) bits = bits << 8 | std::uint8_t(data[qsizetype(i * 8 + b)]);
    values[i] = std::bit_cast<double>(bits);
  }
  wcs_ = WorldCoor::fromValues(values);
  return true;
}

void NGCFITSer::updateWorldCoorUsingWidth(int width, int height) {
  imageSize_ = QSizeF(width, height);
  if (!wcs_) return;
  // Puts the object's plate pixel at the image centre. Example: OBJCTX 7000.3 and width 640 give
  // 7000 − 320 = 6680, so objectCoord reads image x 7000.3 − 6680 − 0.5 = 319.8.
  wcs_->x_pixel_offset = std::round(std::floor(wcs_->objctx) - 0.5 * width);
  wcs_->y_pixel_offset = std::round(std::floor(wcs_->objcty) - 0.5 * height);
}

void NGCFITSer::convertPixel(double x, double y, double& raDeg, double& decDeg) const {
  pixelToSky(wcs(), x, y, raDeg, decDeg);
}

NGCCoord NGCFITSer::convertPixel(double x, double y) const {
  NGCCoord c;
  convertPixel(x, y, c);
  return c;
}

void NGCFITSer::convertPixel(double x, double y, NGCCoord& into) const {
  double ra = 0, dec = 0;
  convertPixel(x, y, ra, dec);
  into.setRa(ra);
  into.setDec(dec);
}

void NGCFITSer::covertRADeg(double raDeg, double decDeg, double& x, double& y) const {
  skyToPixel(wcs(), raDeg, decDeg, x, y);
}

NGCCoord NGCFITSer::plateCenterCoord() const {
  return NGCCoord(wcs().plate_ra * kDegPerRadian, wcs().plate_dec * kDegPerRadian);
}

NGCCoord NGCFITSer::objectCoord(double xShift, double yShift) const {
  // The forward model puts image pixel x on plate pixel x + offset + 0.5.
  const WorldCoor& w = wcs();
  return convertPixel(w.objctx - w.x_pixel_offset - 0.5 + xShift, w.objcty - w.y_pixel_offset - 0.5 + yShift);
}

double NGCFITSer::angleCorrection() const {
  const NGCCoord object = objectCoord();
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Both points are projected back to pixels. atan2(Δx, Δy) is the angle from +y toward +x, and it
  // is 0 when north runs along +y. At Dec 89.9 the probe step is min(0.1, 0.05) = 0.05 degree.
  covertRADeg(object.ra(), object.dec(), x1, y1);
  // Near the pole a 0.1 degree probe would wrap over it: step half the remaining way instead.
  covertRADeg(object.ra(), object.dec() + std::min(0.1, (90 - object.dec()) / 2), x2, y2);
  return std::atan2(x2 - x1, y2 - y1) * kDegPerRadian;
}

SkyBounds NGCFITSer::imageBounds(int raQuant, int decQuant) const {
  const double W = imageSize_.width(), H = imageSize_.height();
  auto at = [&](double x, double y) { return convertPixel(x, y); };
  // The left edge, the right edge, then the middles of bottom and top: near a pole the
  // declination peaks mid-edge.
  const NGCCoord border[] = {at(0, 0), at(0, H / 2), at(0, H), at(W, 0),
                             at(W, H / 2), at(W, H), at(W / 2, 0), at(W / 2, H)};
  double raMin = 1e300, raMax = -1e300, decMin = 1e300, decMax = -1e300;
  // RA max comes only from the three x = 0 points and RA min only from the three x = W points, so
  // RA is taken to fall from left to right. The two mid-edge points affect only Dec.
  for (int i = 0; i < 8; ++i) {
    if (i < 3) raMax = std::max(raMax, border[i].ra());
    if (i >= 3 && i < 6) raMin = std::min(raMin, border[i].ra());
    decMin = std::min(decMin, border[i].dec());
    decMax = std::max(decMax, border[i].dec());
  }
  // Example with quant 8: RA 10.53 becomes floor(84.24)/8 = 10.5, and RA 10.91 becomes
  // ceil(87.28)/8 = 11.
  SkyBounds b{std::floor(raMin * raQuant) / raQuant, std::floor(decMin * decQuant) / decQuant,
              std::ceil(raMax * raQuant) / raQuant, std::ceil(decMax * decQuant) / decQuant};
  auto holds = [&](double poleDec) {
    if (std::sin(wcs().plate_dec) * poleDec <= 0) return false;  // the pole is on the far side
    double x = 0, y = 0;
    covertRADeg(0, poleDec, x, y);
    // A pole counts only when its pixel falls inside the image rectangle.
    return x >= 0 && x <= W && y >= 0 && y <= H;
  };
  for (double pole : {90.0, -90.0}) {
    if (!holds(pole)) continue;
    b.raMin = 0;
    b.raMax = 360;
    (pole > 0 ? b.decMax : b.decMin) = pole;
  }
  return b;
}

bool NGCFITSer::boxContains(double aRA, double aDec, double bRA, double bDec, double ra, double dec) {
  if (dec < std::min(aDec, bDec) || dec > std::max(aDec, bDec)) return false;
  if (std::fabs(bRA - aRA) >= 360) return true;  // a box around a pole holds every RA
  const NGCCoord p(ra, dec), a(aRA, aDec), b(bRA, bDec);
  // p lies between a and b in RA when its short-way distances to both add up to theirs, within
  // 0.0001 degree. Example: a 350, b 10 gives d3 20; RA 355 gives 5 + 15, so it is inside, while
  // RA 180 gives 170 + 170, so it is outside.
  const double d1 = NGCCoord::raChordLength(p, a), d2 = NGCCoord::raChordLength(p, b),
               d3 = NGCCoord::raChordLength(a, b);
  return std::fabs(d1 + d2 - d3) < 0.0001;
}

bool NGCFITSer::regionContains(const QVariantMap& region, double ra, double dec) {
  return boxContains(region.value("RA Min").toDouble(), region.value("Dec Min").toDouble(),
                     region.value("RA Max").toDouble(), region.value("Dec Max").toDouble(), ra, dec);
}

}  // namespace fw

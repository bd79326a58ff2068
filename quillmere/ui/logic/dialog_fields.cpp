/*
 * Converts between the text of small dialog fields and the values behind them: sexagesimal RA and
 * Dec, speed and position angle, image date and time, and alignment spin steps. Parsers check the
 * fields in order and report the first refused one instead of a value. Orbit look-ups compare
 * blank-free, upper-cased keys, and place and motion come from ComputeEphemeris at the site in
 * Settings. The verification plots map image pixels around an object's centre, and a fitted
 * Gaussian profile, into plot pixels.
 */
#include "quillmere/ui/logic/dialog_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/parallel_chunks.h"
#include "quillmere/core/psf_fit.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

std::string TwoDigits(int64_t value) { return ZeroPad(std::to_string(value), 2); }

// A number within [low, high) (`high` exclusive when `open`), digits and blanks only.
std::optional<double> InRange(std::string_view text, bool point, double low, double high) {
  const ParsedFloat p = StrToFloatFlag(text, point, false);
  // The third flag false refuses a sign; the upper bound is exclusive, so 60 fails a field that
  // must stay below 60.
  if (!p.ok() || p.value < low || p.value >= high) return std::nullopt;
  return p.value;
}

bool Contains(std::string_view key, std::string_view filter) {
  return filter.empty() || key.find(filter) != std::string_view::npos;
}

}  // namespace

RaDeFields FormatRaDe(double ra_h, double dec_deg) {
  RaDeFields f;
  // RA is split with one decimal of seconds, padded to four characters, so 5.3 becomes "05.3". Dec
  // is split without decimals on its absolute value, and its sign is kept only in `south`.
  const Sexagesimal ra = SplitSexagesimal(1, ra_h);
  f.text[0] = TwoDigits(ra.units);
  f.text[1] = TwoDigits(ra.minutes);
  f.text[2] = ZeroPad(FloatToStrFix(1, 1, false, ra.seconds + ra.fraction), 4);
  const Sexagesimal dec = SplitSexagesimal(0, std::fabs(dec_deg));
  f.text[3] = TwoDigits(dec.units);
  f.text[4] = TwoDigits(dec.minutes);
  f.text[5] = TwoDigits(dec.seconds);
  f.south = dec_deg < 0;
  return f;
}

ParsedRaDe ParseRaDe(const RaDeFields& fields) {
  static constexpr double kHigh[6] = {24, 60, 60, 90, 60, 60};
  static constexpr double kScale[6] = {1, 60, 3600, 1, 60, 3600};
  ParsedRaDe out;
  double sums[2] = {0, 0};
  for (int i = 0; i < 6; ++i) {
    const std::optional<double> v = InRange(fields.text[size_t(i)], i == 2, 0, kHigh[i]);
    if (!v) {
      out.bad_field = i;
      return out;
    }
    // Fields 0..2 add into RA and 3..5 into Dec, each scaled to its unit: 12 30 36.0 gives 12 +
    // 0.5 + 0.01 = 12.51 h. The loop stops at the first refused field and reports its index.
    sums[i / 3] += *v / kScale[i];
  }
  out.ra_h = sums[0];
  out.dec_deg = fields.south ? -sums[1] : sums[1];
  return out;
}

std::string FormatSpeed(double speed) { return FloatToStrFix(1, 3, false, speed); }
// With one decimal, 359.95 and above would round to 360.0, so they show as 0.
std::string FormatPA(double pa_deg) { return FloatToStrFix(1, 1, false, pa_deg >= 359.95 ? 0 : pa_deg); }
std::optional<double> ParseSpeed(std::string_view text) { return InRange(text, true, 0, HUGE_VAL); }
std::optional<double> ParsePA(std::string_view text) {
  // No sign is typed, so the lower bound only matters for values set from outside.
  return InRange(text, true, -180, 360);
}

Ephemeris ObjectPlace(const TOrbElem& orbit, double jd_ut) {
  const TSettings& s = Settings;
  // DeltaT is added as seconds over 86400, which turns the UT date into the day count passed on.
  return ComputeEphemeris(orbit, 'V', jd_ut + s.DeltaT / 86400.0, s.DeltaT, s.Longitude, s.Latitude, s.Height);
}

Motion CalcMotion(const TOrbElem& orbit, double jd_tt) {
  const TSettings& s = Settings;
  const Ephemeris a = ComputeEphemeris(orbit, 'V', jd_tt - 1.0 / 48, s.DeltaT, s.Longitude, s.Latitude, s.Height);
  const Ephemeris b = ComputeEphemeris(orbit, 'V', jd_tt + 1.0 / 48, s.DeltaT, s.Longitude, s.Latitude, s.Height);
  // The places 1/48 day (30 minutes) either side of jd_tt are an hour apart. Degrees times 3600
  // give arcseconds per hour, and dividing by 60 gives arcseconds per minute: 0.01° gives 36" and
  // 0.6"/min. The PA runs from the earlier place to the later one.
  const DistancePA d = AngularDistancePA(a.ra_h, a.dec_deg, b.ra_h, b.dec_deg);
  return {d.distance_deg * 3600 / 60, d.pa_deg};
}

std::string LookupKey(std::string_view text) { return UpperCaseStr(RemoveBlanks(text)); }

const TOrbElem* FindByPrefix(const OrbitList& orbits, std::string_view key) {
  // Every string begins with an empty key, so an empty key is refused rather than matching the
  // first orbit.
  if (key.empty()) return nullptr;
  for (const TOrbElem& o : orbits)
    if (LookupKey(o.name.view()).starts_with(key) || LookupKey(o.designation.view()).starts_with(key)) return &o;
  return nullptr;
}

const TOrbElem* FindByName(const OrbitList& orbits, std::string_view name) {
  for (const TOrbElem& o : orbits)
    if (o.name.view() == name) return &o;
  return nullptr;
}

const TOrbElem* FindByPacked(const OrbitList& orbits, std::string_view packed) {
  const std::string key = LookupKey(packed);
  for (const TOrbElem& o : orbits)
    if (LookupKey(o.designation.view()) == key) return &o;
  return nullptr;
}

std::vector<size_t> FilterOrbits(const OrbitList& orbits, std::string_view name_filter,
                                 std::string_view packed_filter) {
  // One byte per orbit rather than vector<bool>, whose packed bits would make concurrent writes to
  // neighbouring entries race; each chunk writes only its own indexes, and the rows are then
  // collected sequentially in list order.
  std::vector<uint8_t> match(orbits.size());
  ParallelChunks(orbits.size(), 0, 16384, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      match[i] = Contains(LookupKey(orbits[i].name.view()), name_filter) &&
                 Contains(LookupKey(orbits[i].designation.view()), packed_filter);
  });
  std::vector<size_t> rows;
  for (size_t i = 0; i < match.size(); ++i)
    if (match[i]) rows.push_back(i);
  return rows;
}

ImageTimeFields FormatImageTime(double jd, bool tenths) {
  const CalendarDate date = JDToDate(jd);
  // The day's fraction becomes hours, which SplitSexagesimal breaks up with one decimal of seconds
  // when `tenths` is set.
  const double hours = (date.day - std::floor(date.day)) * 24;
  const Sexagesimal t = SplitSexagesimal(tenths ? 1 : 0, hours);
  ImageTimeFields f;
  f.text[0] = ZeroPad(std::to_string(date.year), 4);
  f.text[1] = TwoDigits(date.month);
  f.text[2] = TwoDigits(int64_t(std::floor(date.day)));
  f.text[3] = TwoDigits(t.units);
  f.text[4] = TwoDigits(t.minutes);
  f.text[5] = tenths ? ZeroPad(FloatToStrFix(1, 1, false, t.seconds + t.fraction), 4) : TwoDigits(t.seconds);
  return f;
}

ParsedImageTime ParseImageTime(const ImageTimeFields& fields) {
  ParsedImageTime out;
  int64_t v[5];
  static constexpr int64_t kLow[5] = {1900, 1, 1, 0, 0}, kHigh[5] = {2199, 12, 31, 23, 59};
  // Fields are checked in order, so the day check reads a year and month that were already
  // accepted.
  for (int i = 0; i < 5; ++i) {
    const ParsedInt p = StrToIntFlag(fields.text[size_t(i)], false);
    int64_t high = kHigh[i];
    if (i == 2) {  // the month's own length, 29 February in leap years only
      static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      const int64_t y = v[0], m = v[1];
      // Gregorian leap rule: 2000 allows 29 February, 1900 does not.
      const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
      high = kDays[m - 1] + (m == 2 && leap);
    }
    if (!p.ok() || p.value < kLow[i] || p.value > high) {
      out.bad_field = i;
      return out;
    }
    v[i] = p.value;
  }
  const std::optional<double> seconds = InRange(fields.text[5], true, 0, 60);
  if (!seconds) {
    out.bad_field = 5;
    return out;
  }
  // The time is folded into the day's fraction: 12:00:00 adds 0.5 day.
  out.jd = CalendarToJD(int(v[0]), int(v[1]), double(v[2]) + (v[3] + (v[4] + *seconds / 60) / 60) / 24);
  return out;
}

double AlignFieldValue(AlignField field, std::string_view text) {
  const bool sign = field == AlignField::PositionAngle || field == AlignField::Distortion;
  const ParsedFloat p = StrToFloatFlag(ReplaceChar(text, ',', '.'), true, sign);
  return p.ok() ? p.value : 0;
}

std::optional<std::string> StepAlignField(AlignField field, std::string_view text, bool up) {
  const bool sign = field == AlignField::PositionAngle || field == AlignField::Distortion;
  const ParsedFloat p = StrToFloatFlag(ReplaceChar(text, ',', '.'), true, sign);
  if (!p.ok()) return std::nullopt;
  const double dir = up ? 1 : -1;
  double v = p.value;
  switch (field) {
    case AlignField::Magnitude:
      v += 0.5 * dir;
      if (v < 5.0 || v > 25.0) return std::nullopt;
      return FloatToStrFix(1, 1, false, v);
    case AlignField::FocalLength:
      v += 1.0 * dir;
      if (v < 1.0) return std::nullopt;
      return FloatToStrFix(1, 1, false, v);
    case AlignField::PositionAngle:
      // A step past either end wraps once, so 0.0 stepped down gives 359.9. A typed value more
      // than a turn out, such as 800 giving 440.1, stays out of range and is refused.
      v += 0.1 * dir;
      if (v < 0) v += 360;
      if (v >= 360) v -= 360;
      if (v < 0 || v >= 360) return std::nullopt;
      return FloatToStrFix(1, 1, false, v);
    case AlignField::Distortion:
      // Distortion steps by 0.01 with no range check and shows three decimals.
      return FloatToStrFix(1, 3, false, v + 0.01 * dir);
  }
  return std::nullopt;
}

namespace {

// Calls `plot(x, y, px)` for every image pixel within the radius of the rounded centre, with the
// plot column its distance from the exact centre gives: left of the middle for pixels left of it.
template <class Plot>
void ForEachPlottedPixel(const PlotInput& in, Plot plot) {
  const int cx = in.width / 2, r = std::max(1, in.radius);
  const int rx = int(std::lround(in.x)), ry = int(std::lround(in.y));
  for (int y = ry - r; y <= ry + r; ++y)
    for (int x = rx - r; x <= rx + r; ++x) {
      if ((x - rx) * (x - rx) + (y - ry) * (y - ry) > r * r) continue;
      if (x < 0 || y < 0 || x >= in.image->Width || y >= in.image->Height) continue;
      // The distance from the exact centre is scaled so that the radius spans half the plot width:
      // width 200, radius 5 and distance 2.5 give d = 50, which is column 150 right of the centre
      // or 50 left of it.
      const double d = std::hypot(x - in.x, y - in.y) / r * cx;
      plot(x, y, int(std::lround(x < in.x ? cx - d : cx + d)));
    }
}

}  // namespace

ProfilePlot MakeProfilePlot(const PlotInput& in) {
  ProfilePlot plot;
  // The baseline sits 30 pixels above the plot's bottom, and values rise above it in proportion to
  // the scale s.
  const int cx = in.width / 2, hp = in.height - 30, r = std::max(1, in.radius);
  const int rx = int(std::lround(in.x)), ry = int(std::lround(in.y));
  const double peak = in.image->GetPixel(rx, ry);
  // The 1.2 factor leaves headroom: amplitude 1000 and a peak excess of 800 give s = 1200, so a
  // pixel 600 above background plots halfway from the baseline to the top.
  const double s = std::fabs(std::round(1.2 * std::max(in.amplitude, peak - in.background)));
  for (int i = 0; i < r; ++i) {
    // Ticks step cx / r apart by integer division from the centre, which gets two ticks at i = 0;
    // they are filled before the flat-case return.
    plot.ticks.push_back(cx + i * cx / r);
    plot.ticks.push_back(cx - i * cx / r);
  }
  if (s == 0) return plot;  // a flat cut-out: nothing to scale
  if (in.sigma > 0)
    for (int d = -cx; d <= cx; ++d) {
      // One curve point per plot column, sampling the profile along the row through the exact
      // centre at d / cx of the radius.
      const double g = GaussProfile(in.sigma, in.background, in.amplitude, in.x, in.y, in.x + double(d) / cx * r, in.y);
      plot.curve.push_back({cx + d, int(std::lround(hp - (g - in.background) / s * hp))});
    }
  ForEachPlottedPixel(in, [&](int x, int y, int px) {
    plot.dots.push_back({px, int(std::lround(hp - (in.image->GetPixel(x, y) - in.background) / s * hp))});
  });
  return plot;
}

std::vector<PlotDot> MakeResidualPlot(const PlotInput& in) {
  std::vector<PlotDot> dots;
  // A zero amplitude would divide by zero below, so no dots are made.
  if (in.amplitude == 0) return dots;
  const int h = in.height;
  ForEachPlottedPixel(in, [&](int x, int y, int px) {
    double q =
        (in.image->GetPixel(x, y) - GaussProfile(in.sigma, in.background, in.amplitude, in.x, in.y, x, y)) / in.amplitude;
    const bool clipped = std::fabs(q) >= 1;
    if (clipped) q = q > 0 ? 1 : -1;
    // q = 0 lands at h / 2, q = 1 at 1.5 and q = -1 at h - 1.5, so the clipped extremes stay just
    // inside the plot.
    dots.push_back({px, int(std::lround((h - (h - 3) * q) / 2)), clipped});
  });
  return dots;
}

std::vector<std::string> VerifyNotes(std::string_view mpc_code) {
  // The first entry is empty; for code "E12" the Q note is inserted right after it.
  std::vector<std::string> notes = {
      "",
      "A - earlier approximate position inferior",
      "a - sense of motion ambiguous",
      "B - bright sky/black or dark plate",
      "b - bad seeing",
      "c - crowded star field",
      "D - declination uncertain",
      "d - diffuse image",
      "E - at or near edge of plate",
      "F - faint image",
      "G - poor guiding",
      "g - no guiding",
      "H - hand measurement of CCD image",
      "I - involved with star",
      "K - stacked image",
      "k - stare-mode observation by scanning system",
      "M - measurement difficult",
      "m - image tracked on object motion",
      "N - near edge of plate, measurement uncertain",
      "O - image out of focus",
      "P - position uncertain",
      "p - poor image",
      "R - right ascension uncertain",
      "r - poor distribution of reference stars",
      "S - poor sky",
      "s - streaked image",
      "T - time uncertain",
      "t - trailed image",
      "U - uncertain image",
      "u - unconfirmed image",
      "V - very faint image",
      "W - weak image",
      "w - weak solution"};
  if (mpc_code == "E12") notes.insert(notes.begin() + 1, "Q - Not from Pipeline");
  return notes;
}

int VerifyZoomIndex(int zoom) {
  // Zooms 1, 2, 6 and 8 map to entries 0, 1, 3 and 4; any other value, 4 included, gives entry 2.
  switch (zoom) {
    case 1: return 0;
    case 2: return 1;
    case 6: return 3;
    case 8: return 4;
    default: return 2;
  }
}

}  // namespace qm

#pragma once
// The field rules of the desktop's small dialogs without any window: the position and motion
// fields of "Coordinates" and "Coordinates, Tracking and Stacking", the object look-ups and the
// browser's filter, the date and time of "Image Parameters", the spin steps of "Align Reference
// Stars" and the verification dialog's plots.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/orbit_elements.h"

namespace qm {

// The six sexagesimal fields (hours, minutes, seconds; degrees, arcminutes, arcseconds) and the
// hemisphere of a position.
struct RaDeFields {
  std::array<std::string, 6> text;
  bool south = false;
};
// "hh", "mm", "ss.s" (zero-padded to 4) and "dd", "mm", "ss" of |Dec|; south when Dec < 0.
RaDeFields FormatRaDe(double ra_h, double dec_deg);
struct ParsedRaDe {
  double ra_h = 0, dec_deg = 0;
  int bad_field = -1;  // 0..5: the first field refused; -1 when all are valid
};
// Digits and blanks, a decimal point only in the RA seconds, no sign: h < 24, m < 60, s < 60,
// d < 90, ' < 60, " < 60.
ParsedRaDe ParseRaDe(const RaDeFields& fields);

// Speed with 3 decimals; a PA of 359.95 or more shows as 0, with 1 decimal.
std::string FormatSpeed(double speed);
std::string FormatPA(double pa_deg);
// Speed >= 0 and -180 <= PA < 360, decimal point allowed, no sign.
std::optional<double> ParseSpeed(std::string_view text);
std::optional<double> ParsePA(std::string_view text);

// The place of an orbit at `jd_ut` + DeltaT for the site of the settings, band V.
Ephemeris ObjectPlace(const TOrbElem& orbit, double jd_ut);
struct Motion {
  double speed;  // ["/min]
  double pa_deg;
};
// Distance and position angle between the places at jd_tt -/+ 30 minutes, as "/min.
Motion CalcMotion(const TOrbElem& orbit, double jd_tt);

// Blank-free and upper-cased, as keys and filters compare.
std::string LookupKey(std::string_view text);
// The first orbit in list order whose name, or else packed designation, begins with `key`
// (a LookupKey); nullptr when none does or `key` is empty.
const TOrbElem* FindByPrefix(const OrbitList& orbits, std::string_view key);
// The first orbit whose name equals `name`; the first whose packed designation, blank-free and
// upper-cased, equals that of `packed`.
const TOrbElem* FindByName(const OrbitList& orbits, std::string_view name);
const TOrbElem* FindByPacked(const OrbitList& orbits, std::string_view packed);
// The browser's filter: indexes of the orbits whose key of the name contains `name_filter` and
// whose key of the packed designation contains `packed_filter` (both LookupKeys; empty matches
// all), in list order. Runs on all cores; the result does not depend on their number.
std::vector<size_t> FilterOrbits(const OrbitList& orbits, std::string_view name_filter,
                                 std::string_view packed_filter);
// Rows the browser shows unfiltered after `shown`: the next page of up to 1000.
inline size_t NextPage(size_t shown, size_t total) { return std::min(shown + 1000, total); }

// "Image Parameters": year, month, day, hour, minute, second.
struct ImageTimeFields {
  std::array<std::string, 6> text;
};
// Year to 4 digits, the rest to 2; seconds with one decimal (4 characters) with `tenths`.
ImageTimeFields FormatImageTime(double jd, bool tenths);
struct ParsedImageTime {
  double jd = 0;
  int bad_field = -1;  // 0..5, -1 valid
};
// 1900 <= year < 2200, month 1..12, day 1..the month's length, hour 0..23, minute 0..59,
// 0 <= seconds < 60 (decimals allowed).
ParsedImageTime ParseImageTime(const ImageTimeFields& fields);

// The alignment dialog's fields and their spin steps.
enum class AlignField { Magnitude, FocalLength, PositionAngle, Distortion };
// The field's value after one step up or down, as its text; nothing when the field is
// unreadable or the result leaves the field's range (the caller beeps).
std::optional<std::string> StepAlignField(AlignField field, std::string_view text, bool up);
// A field as the projection reads it: unreadable counts as 0; the distortion and the position
// angle accept a sign.
double AlignFieldValue(AlignField field, std::string_view text);

// One dot of a verification plot [plot pixel]; `clipped` draws it yellow.
struct PlotDot {
  int x, y;
  bool clipped = false;
};
struct PlotInput {
  const class TCCD* image;
  double x, y;  // the object's centre [pixel]
  double background, amplitude, sigma;
  int radius;   // capture radius [pixel]
  int width, height;  // of the plot [pixel]
};
// The profile plot's scale |round(1.2 max(amplitude, peak - background))|; its dots and the
// fitted line (as points, none when sigma <= 0); none when the scale is 0.
struct ProfilePlot {
  std::vector<PlotDot> dots;
  std::vector<PlotDot> curve;
  std::vector<int> ticks;  // x of the tick marks
};
ProfilePlot MakeProfilePlot(const PlotInput& in);
// The residual plot's dots (pixel - profile) / amplitude, clipped to +-1; none when the
// amplitude is 0.
std::vector<PlotDot> MakeResidualPlot(const PlotInput& in);

// The note list of the verification dialog: "Q - Not from Pipeline" second for "E12".
std::vector<std::string> VerifyNotes(std::string_view mpc_code);
// The zoom entry (0.."8x") of a VerifyZoom setting; other values select "4x".
int VerifyZoomIndex(int zoom);

}  // namespace qm

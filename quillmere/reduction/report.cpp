/*
 * Builds, reads, merges and writes the observation report file. A measured object becomes a
 * ReportObservation through ObservationOf, and FormatObservation80 or FormatObservationWide turns
 * it into an entry string kept in observations_ and added_; 80-column entries carry a padded
 * catalogue name and '|' in front, so Text can sort them and write NET lines. Load parses an
 * existing file, takes the layout from the file's own FMT, CNT and end lines, and keeps lines it
 * cannot place in unplaced_. Save takes the folder lock, reloads the file, appends the records
 * added since and rewrites everything through Text.
 */
#include "quillmere/reduction/report.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/atomic_file.h"
#include "quillmere/core/catalogs.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/photometry.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"
#include "quillmere/core/user_interface.h"

namespace qm {
namespace {

// Joins the physical lines inside one stored entry; Text splits them again and writes each line
// with the file's own line end.
constexpr std::string_view kCrLf = "\r\n";
// Load, Save and Text all strip kNetNameWidth + 1 characters (the name and the '|') to reach the
// record itself.
constexpr size_t kNetNameWidth = 10;  // the catalogue name in front of an 80-column entry

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Never truncates: a longer text comes back unchanged, so later columns shift instead of being
// overwritten.
std::string PadTo(std::string text, size_t column) {
  if (text.size() < column) text.append(column - text.size(), ' ');
  return text;
}

std::string RightAligned(std::string_view text, int width) { return PadString(text, -width); }

// Splits at every CR LF and always adds the part after the last one, so an entry without CR LF
// gives one part and "a\r\n" gives "a" and an empty string.
std::vector<std::string> SplitCrLf(std::string_view entry) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t pos = entry.find(kCrLf); pos != std::string_view::npos; pos = entry.find(kCrLf, start)) {
    parts.emplace_back(entry.substr(start, pos - start));
    start = pos + 2;
  }
  parts.emplace_back(entry.substr(start));
  return parts;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) joined += (i ? std::string(kCrLf) : "") + lines[i];
  return joined;
}

// "yyyy mm dd.ddddd". The instant is rounded to the printed precision before the calendar
// split, so 31.999996 becomes the next day's 00.00000 instead of "32.00000".
std::string DateText(double jd, int decimals) {
  // Julian dates turn at noon, so floor(jd - 0.5) + 0.5 is the preceding civil midnight; for
  // example jd 2460000.2 gives midnight 2459999.5 and a day fraction of 0.7, which is rounded to
  // steps of 10^-decimals before JDToDate.
  const double steps = std::pow(10.0, decimals);
  const double midnight = std::floor(jd - 0.5) + 0.5;
  CalendarDate d = JDToDate(midnight + std::nearbyint((jd - midnight) * steps) / steps);
  // A width of decimals + 3 holds two day digits, the point and the decimals.
  return ZeroPad(std::to_string(d.year), 4) + " " + ZeroPad(std::to_string(d.month), 2) + " " +
         FloatToStrFix(decimals + 3, decimals, false, d.day);
}

// Settings.Longitude counts west as positive (MakeHeader prints "W" for it), so 10 west gives 350
// and -15 (15 east) gives 15.
double EastLongitude() {
  return Settings.Longitude >= 0 ? 360.0 - Settings.Longitude : -double(Settings.Longitude);
}

std::string LatitudeText() {
  return FloatToStrFix(0, 4, true, Settings.Latitude);
}

// The height is written in whole metres, rounded to nearest.
std::string HeightText() { return std::to_string(std::lrint(Settings.Height)); }

bool IsRoving() { return Settings.MPCCode == "247"; }

// Band column of an 80-column line.
char BandLetter(bool comet) {
  // Comets get 'N' whatever the filter, unfiltered images get 'C', and a Color of 'B' leaves the
  // column blank; any other Color letter is written as it is.
  if (comet) return 'N';
  if (Settings.NoFilter) return 'C';
  return Settings.Color == 'B' ? ' ' : Settings.Color;
}

char ApertureLetter(double focal_length_mm) {
  double d = (2 * Settings.ApertureRadius + 1) *
             std::sqrt(double(Settings.PixelWide) * Settings.PixelHigh) * 206243.86 / focal_length_mm;
  // A zero focal length makes d infinite and 0/0 makes it NaN; both, like a non-positive d, give a
  // blank.
  if (!(d > 0) || !std::isfinite(d)) return ' ';
  if (d <= 3) return 'a';
  // One lower-case letter per 3 units: d = 10 gives ceil(7/3) = 3, so 'd', and d = 78 gives 25, so
  // 'z'. Above 78 one capital per 60: d = 100 gives ceil(40/60) = 1, so 'B'.
  if (d <= 78) return char('a' + std::min(25, int(std::ceil((d - 3) / 3))));
  if (d < 1200) return char('A' + int(std::ceil((d - 60) / 60)));
  return ' ';
}

bool IsReportKeyword(std::string_view line) {
  static const char* kKeywords[] = {"COD", "COM", "CON", "OBS", "MEA", "TEL",
                                    "NET", "ACK", "AC2", "CNT", "FMT"};
  // Only the first three characters are compared, so any line that starts with one of these words
  // counts as a keyword line; a shorter line never matches.
  std::string_view head = line.substr(0, 3);
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [&](const char* k) { return head == k; });
}

// Sort key: 80-column entries without the note columns (14, 15 after the 11-character catalogue
// prefix), those without a catalogue first (no NET line may come before them); wide records by
// designation, then date, then the whole text (their characters 25 and 26 are the month).
std::string SortKey(const std::string& entry, bool wide) {
  if (!wide) {
    std::string key = entry;
    // Past the 11-character prefix, indices 24 and 25 are record columns 14 and 15, so entries
    // that differ only in their notes sort as equals.
    if (key.size() >= 26) key.erase(24, 2);
    // A blank first character means no catalogue name; the '0' sorts those entries first, and with
    // the name leading the key the entries of one catalogue stay together, so Text writes one NET
    // line per name.
    return (entry[0] != ' ' ? "1" : "0") + key;
  }
  // Characters 1 to 16 are the designation field; from index 19 (after the field, '1', the
  // discovery mark and the CCD code) come the date and what follows it, so one object's lines come
  // out in time order.
  return entry.substr(0, 16) + entry.substr(std::min<size_t>(19, entry.size()), 21) + entry;
}

}  // namespace

DesignationField FormatDesignationField(std::string_view d, bool wide) {
  // An empty designation gives an empty, unpadded text, not a blank field.
  if (d.empty()) return {"", false};
  // Positions past the end read as NUL, so the tests below can probe columns beyond a short
  // designation.
  auto at = [&](size_t k) { return k <= d.size() ? d[k - 1] : '\0'; };  // 1-based
  auto sub = [&](size_t from, size_t to) { return std::string(d.substr(from - 1, to - from + 1)); };
  std::string text;
  bool comet = false;
  const size_t n = d.size();
  // Example: "CK24A010" has digits at 3, 4 and 7 and a capital at 5, so it becomes "    CK24A010"
  // or, wide, "      CK24A" + "00" + "010", 16 characters; every first letter here except S marks
  // a comet.
  if (std::string_view("CDPSX").find(at(1)) != std::string_view::npos && n > 6 && IsDigit(at(3)) &&
      IsDigit(at(4)) && IsUpper(at(5)) && IsDigit(at(7))) {
    text = wide ? "      " + sub(1, 5) + "00" + sub(6, std::min<size_t>(8, n)) : "    " + std::string(d);
    comet = at(1) != 'S';
  } else if (n >= 5 && IsAllDigits(d.substr(0, 4)) && (at(5) == 'D' || at(5) == 'P')) {
    text = wide ? "00" + std::string(d) : std::string(d);
    comet = true;
  } else if (n >= 3 && (at(1) == 'P' || at(1) == 'T') && at(3) == 'S') {
    text = wide ? "       " + sub(1, 3) + "00" + (n > 3 ? sub(4, std::min<size_t>(7, n)) : "")
                : "     " + std::string(d);
  } else if (n == 5 && at(1) == '~' &&
             std::all_of(d.begin() + 1, d.end(), [](char c) { return PackedCharToInt(c) >= 0; })) {
    // Numbered minor planets from 620000 on: "~" and four base-62 digits.
    long number = 0;
    // Each character after "~" is one base-62 digit, most significant first; the sum is added to
    // 620000 and the wide text zero-padded to seven digits.
    for (char c : d.substr(1)) number = number * 62 + PackedCharToInt(c);
    text = wide ? ZeroPad(std::to_string(620000 + number), 7) : std::string(d);
  } else if (n == 5 && IsAllDigits(d.substr(1, 4)) && PackedCharToInt(at(1)) >= 0) {
    // The first character's packed value is written as three digits before the other four, so a
    // value of 10 before "2345" gives "0102345".
    text = wide ? ZeroPad(std::to_string(PackedCharToInt(at(1))), 3) + sub(2, 5) : std::string(d);
  } else if (n == 7) {
    int half = PackedCharToInt(at(5));
    // Character 5's packed value, taken as 0 when negative, becomes two digits between characters
    // 1 to 4 and 6 to 7.
    text = wide ? "       " + sub(1, 4) + ZeroPad(std::to_string(std::max(half, 0)), 2) + sub(6, 7)
                : "     " + std::string(d);
  } else if (n >= 5 && !IsDigit(at(1)) && IsAllDigits(d.substr(1, 3)) && at(5) == 'S') {
    text = wide ? std::string(1, at(1)) + "00" + sub(2, 5) : std::string(d);
  } else {
    // Any other text is shifted right by 5 or 7 blanks; so in 80-column form an 8-character
    // designation here gives 13 characters and throws below.
    text = (wide ? "       " : "     ") + std::string(d);
  }
  const size_t width = wide ? 16 : 12;
  if (text.size() > width)
    throw std::invalid_argument("The designation \"" + std::string(d) + "\" does not fit into " +
                                std::to_string(width) + " columns of the report line.");
  return {PadTo(text, width), comet};
}

ReportObservation ObservationOf(const std::string& designation, const TCCDObj& obj, double jd_ut,
                                float mean_dra, float mean_ddec, const PlateModels& plate,
                                float pixel_width, float pixel_height) {
  ReportObservation o;
  o.designation = designation;
  o.jd_ut = jd_ut;
  o.ra_h = obj.RA;
  o.dec_deg = obj.Dec;
  // NaN marks an unknown magnitude; both formatters then leave the magnitude columns blank.
  o.mag = MagnitudeKnown(obj.Mag) ? obj.Mag : std::nan("");
  // The plate's focal length feeds both the position errors below and the comet aperture letter of
  // wide records.
  o.focal_length_mm = PlateFocalLength(plate, pixel_width, pixel_height);
  PositionError e = PositionErrors(mean_dra, mean_ddec, obj.PeakSNR, obj.Sigma, pixel_width,
                                   pixel_height, float(o.focal_length_mm));
  o.ra_error_arcsec = e.ra;
  o.dec_error_arcsec = e.dec;
  o.mag_error = MagError(obj.SNR);
  o.snr = obj.SNR;
  o.catalog_code = GetCatalogCode(Settings.Catalog);
  return o;
}

TMPCReport::TMPCReport() {
  // ClearLists runs after the file name is set and takes the layout from the settings until a file
  // is loaded.
  SetFileName();
  ClearLists();
}

void TMPCReport::SetFileName() {
  // Resolved against the current directory when this runs, so a later directory change does not
  // move the report.
  file_name_ = std::filesystem::absolute(Settings.OutDir + "MPCReport.txt").lexically_normal().string();
}

// Appends without clearing; AddObservation calls it only while header_ is empty.
void TMPCReport::MakeHeader() {
  const TSettings& s = Settings;
  header_.push_back("COD " + PadString(s.MPCCode, -3));
  // For the "XXX" site code the position goes into a COM line, with negative longitudes written as
  // east and negative latitudes as south.
  const bool unknown_site = s.MPCCode == "XXX";
  if (unknown_site)
    header_.push_back("COM Long. " + AngleToStr(1, false, ' ', std::fabs(s.Longitude)) +
                      (s.Longitude < 0 ? " E" : " W") + ", Lat. " +
                      AngleToStr(1, false, ' ', std::fabs(s.Latitude)) +
                      (s.Latitude < 0 ? " S" : " N") + ", Alt. " + HeightText() + "m");
  if (unknown_site || s.IncludeContact) {
    std::string text = TrimBoth(s.Contact1);
    if (!TrimBoth(s.Contact2).empty()) text += ", " + TrimBoth(s.Contact2);
    std::string mail = TrimBoth(s.eMail);
    if (!mail.empty()) {
      // Brackets are added only where missing: "a@b" becomes "[a@b]" and "[a@b]" stays.
      if (mail.front() != '[') mail = "[" + mail;
      if (mail.back() != ']') mail += "]";
      text += " " + mail;
    }
    if (!text.empty()) header_.push_back("CON " + text);
  }
  if (!TrimBoth(s.Observer).empty()) header_.push_back("OBS " + TrimBoth(s.Observer));
  if (!TrimBoth(s.Measurer).empty()) header_.push_back("MEA " + TrimBoth(s.Measurer));
  std::string telescope = TrimBoth(s.Telescope);
  // TEL lines are written only for the 80-column layout; " + CCD" is added unless the telescope
  // text already names a CCD.
  if (!s.NewFormat && !telescope.empty())
    header_.push_back("TEL " + telescope + (telescope.find("CCD") == std::string::npos ? " + CCD" : ""));
}

std::string TMPCReport::FormatObservation80(const ReportObservation& obs, char note,
                                            bool discovery) const {
  const TSettings& s = Settings;
  DesignationField field = FormatDesignationField(obs.designation, false);
  std::string line = field.text;
  line += discovery ? '*' : ' ';
  line += note ? note : ' ';
  // Roving observers get 'V' in column 15, which Load pairs with the 'v' of the second line to
  // keep both lines in one record.
  line += IsRoving() ? 'V' : s.CCDCode;
  // A TimePrecision below 1 (seconds) prints six day decimals, otherwise five.
  line += DateText(obs.jd_ut, s.TimePrecision < 1.0f ? 6 : 5);
  // PadTo(line, 32) starts the right ascension at column 33, and the padding at 44 and 65 starts
  // the declination at 45 and the magnitude at 66.
  line = PadTo(line, 32) + RAToStr(s.ExtraDigit ? 3 : 2, false, obs.ra_h);
  line = PadTo(line, 44) + DecToStr(s.ExtraDigit ? 2 : 1, false, obs.dec_deg);
  line = PadTo(line, 65);
  if (s.IncludeMag && std::isfinite(obs.mag)) {  // an unknown magnitude leaves both blank
    line += RightAligned(FloatToStrFix(0, s.ExtraDigitMag ? 2 : 1, false, obs.mag),
                         s.ExtraDigitMag ? 5 : 4);
    // The band letter goes into column 71, after a 4- or 5-character magnitude.
    line = PadTo(line, 70) + BandLetter(field.comet);
  }
  line = PadTo(line, 77) + PadString(s.MPCCode, -3);
  if (!IsRoving()) return line;
  // The second line repeats columns 1 to 32 (designation, notes, date) with 'v' in column 15, then
  // holds the position of the observer.
  std::string second = line.substr(0, 32);
  second[14] = 'v';
  second += "1" + RightAligned(FloatToStrFix(0, 4, false, EastLongitude()), 9);
  second = PadTo(second, 45) + RightAligned(LatitudeText(), 8);
  second = PadTo(second, 56) + RightAligned(HeightText(), 5);
  second = PadTo(second, 77) + PadString(s.MPCCode, -3);
  return line + std::string(kCrLf) + second;
}

std::string TMPCReport::FormatObservationWide(const ReportObservation& obs, bool split, char note1,
                                              char note2, char note3, bool discovery) const {
  const TSettings& s = Settings;
  DesignationField field = FormatDesignationField(obs.designation, true);
  // TimePrecision 1 or more gives 5 date decimals, 0.1 up to 1 gives 6 and less gives 7; for
  // example 0.5 gives 6.
  const int date_decimals = s.TimePrecision >= 1.0f ? 5 : (s.TimePrecision >= 0.1f ? 6 : 7);
  std::string one = field.text + "1" + (discovery ? "*" : " ") + s.CCDCode +
                    DateText(obs.jd_ut, date_decimals);
  one = PadTo(one, 40) + RAToStr(s.ExtraDigit ? 3 : 2, false, obs.ra_h);
  one = PadTo(one, 55) + DecToStr(s.ExtraDigit ? 2 : 1, false, obs.dec_deg);
  one = PadTo(one, 71);
  if (s.IncludeMag && std::isfinite(obs.mag)) {
    one += RightAligned(FloatToStrFix(0, 1, false, obs.mag), 4);
    one = PadTo(one, 77) + (s.NoFilter ? 'C' : s.Color) + ' ';
    // The aperture letter is written only for comets, in column 80, and only when the magnitude
    // is.
    if (field.comet) one += ApertureLetter(obs.focal_length_mm);
  }
  // Notes take columns 82 to 84, followed by the telescope ID.
  one = PadTo(one, 81) + (note1 ? note1 : ' ') + (note2 ? note2 : ' ') + (note3 ? note3 : ' ') +
        s.TelescopeID;

  const int pos_decimals = s.ExtraDigit ? 2 : 1;
  std::string two = one.substr(0, 40);
  // Line two keeps the first 40 columns of line one but puts '2' in column 17 and, unless a third
  // line follows, the '+' in column 18 that Load reads as the record's last line.
  two[16] = '2';
  two[17] = IsRoving() ? ' ' : '+';
  two += RightAligned(FloatToStrFix(0, pos_decimals, false, obs.ra_error_arcsec), 7);
  two = PadTo(two, 47) + RightAligned(FloatToStrFix(0, pos_decimals, false, obs.dec_error_arcsec), 7);
  two = PadTo(two, 64) + "X";
  if (s.IncludeMag) {
    long whole = std::lrint(obs.mag_error);
    // Example: an error of 0.234 gives ".23" with ExtraDigitMag and ".2" without; 1.4 rounds to 1
    // and is written as "1".
    if (whole >= 1)
      two += std::to_string(whole);
    else if (s.ExtraDigitMag)
      two += "." + ZeroPad(std::to_string(std::min(99L, std::lrint(obs.mag_error * 100))), 2);
    else
      two += "." + std::to_string(std::min(9L, std::lrint(obs.mag_error * 10)));
    two = PadTo(two, 70) + "N";
  }
  two = PadTo(two, 72) +
        RightAligned(FloatToStrFix(0, date_decimals, false, s.TimePrecision / 86400.0), 12);
  // An SNR of 99 gives log10(100), written "2.000".
  two = PadTo(two, 84) + FloatToStrFix(0, 3, false, std::log10(obs.snr + 1));
  // The catalogue code is written a second time when magnitudes are included.
  two = PadTo(two, 89) + obs.catalog_code + (s.IncludeMag ? obs.catalog_code : "");

  std::vector<std::string> lines = {one, two};
  if (IsRoving()) {
    std::string three = one.substr(0, 40);
    three[16] = '3';
    three[17] = '+';
    three += "2" + RightAligned(FloatToStrFix(0, 4, false, EastLongitude()), 10);
    three = PadTo(three, 59) + RightAligned(LatitudeText(), 10);
    three = PadTo(three, 77) + RightAligned(HeightText(), 5);
    lines.push_back(three);
  }
  std::vector<std::string> physical;
  for (std::string& line : lines) {
    line = PadTo(line, 128) + ZeroPad(s.MPCCode, 4);
    if (split) {
      physical.push_back(line.substr(0, 66));
      physical.push_back(line.substr(66));
    } else {
      physical.push_back(line);
    }
  }
  return JoinCrLf(physical);
}

void TMPCReport::AddObservation(const ReportObservation& obs, std::string_view catalog_name,
                                char note) {
  // The first record fixes the layout; later changes of NewFormat or SplitLine do not mix layouts
  // within one report.
  if (observations_.empty()) {
    wide_ = Settings.NewFormat;
    split_ = Settings.SplitLine;
  }
  // Only 80-column entries carry a name, so the width check applies only to them.
  if (!wide_ && catalog_name.size() > kNetNameWidth)
    throw std::invalid_argument("The catalogue name \"" + std::string(catalog_name) +
                                "\" does not fit into the " + std::to_string(kNetNameWidth) +
                                " columns of the NET line.");
  std::string entry = wide_ ? FormatObservationWide(obs, split_, note, ' ', ' ', false)
                            : PadString(catalog_name, kNetNameWidth) + "|" +
                                  FormatObservation80(obs, note, false);
  // observations_ feeds Text, while added_ holds what Save must put on top of a file reread from
  // disk.
  observations_.push_back(entry);
  added_.push_back(std::move(entry));
  if (header_.empty()) MakeHeader();
}

void TMPCReport::AddObservation(const std::string& designation, const TCCDObj& obj, double jd_ut,
                                float mean_dra, float mean_ddec, const PlateModels& plate,
                                float pixel_width, float pixel_height, uint8_t catalog_id,
                                char note) {
  // The catalogue name comes from catalog_id, not from the Catalog setting that ObservationOf uses
  // for the code.
  AddObservation(ObservationOf(designation, obj, jd_ut, mean_dra, mean_ddec, plate, pixel_width,
                               pixel_height),
                 GetCatalogName(catalog_id), note);
}

// Other runs may have saved into the same folder since this report was read: under the folder's
// lock the file is read again and the records added here since go on top of it.
void TMPCReport::Save() {
  const std::filesystem::path file = file_name_;
  // The lock covers the whole read, merge and write and is released when Save returns or throws.
  sky::FileLock lock(file.parent_path() / kLockFileName);
  std::error_code ec;
  // After Clear the file is replaced rather than merged; a missing file, or one whose existence
  // cannot be checked, is simply written from the current lists.
  if (!replace_file_ && std::filesystem::exists(file, ec)) {
    // Taken out before Load, because Load clears added_, header_ and the layout flags.
    std::vector<std::string> added = std::move(added_);
    std::vector<std::string> header = header_;
    const bool wide = wide_, split = split_;
    Load();
    // A file without header lines gets this run's header.
    if (header_.empty()) header_ = std::move(header);
    // When new records exist and the file's layout differs (for wide records, also in splitting),
    // the file's records become raw unplaced lines without their name prefix and this run's layout
    // wins.
    if (!added.empty() && (wide_ != wide || (wide && split_ != split))) {
      // Records of the other layout cannot share the file: they stay as lines kept unread.
      for (const std::string& entry : observations_) {
        std::string_view body = entry;
        if (!wide_) body.remove_prefix(kNetNameWidth + 1);
        for (std::string& line : SplitCrLf(body)) unplaced_.push_back(std::move(line));
      }
      observations_.clear();
      wide_ = wide;
      split_ = split;
    }
    observations_.insert(observations_.end(), added.begin(), added.end());
  }
  // WriteFileAtomically writes through a temporary file, so other runs see either the old or the
  // new report.
  sky::WriteFileAtomically(file, Text());
  added_.clear();
  replace_file_ = false;
}

std::string TMPCReport::Text() const {
  const TSettings& s = Settings;
  std::vector<std::string> out = header_;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r is the reentrant POSIX form; the stamp is local time.
  localtime_r(&now, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d.%02d.%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  out.push_back(std::string("ACK MPCReport file updated ") + stamp);
  if (!TrimBoth(s.eMail).empty()) out.push_back("AC2 " + s.eMail);
  if (wide_ && split_) out.push_back("FMT SPLIT-LINE");

  std::vector<std::string> sorted = observations_;
  // A stable sort keeps entries with equal keys, such as ones differing only in notes, in the
  // order they were added.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [wide = wide_](const std::string& a, const std::string& b) {
                     return SortKey(a, wide) < SortKey(b, wide);
                   });
  std::string previous_name;
  for (const std::string& entry : sorted) {
    std::string_view body = entry;
    if (!wide_) {
      std::string name = TrimBoth(entry.substr(0, kNetNameWidth));
      body.remove_prefix(kNetNameWidth + 1);
      // A NET line is written only when a non-empty name changes; blank-name entries sort first,
      // so none of them comes after a NET line.
      if (!name.empty() && name != previous_name) out.push_back("NET " + name);
      previous_name = name;
    }
    for (std::string& part : SplitCrLf(body)) out.push_back(std::move(part));
  }
  // Unplaced lines are written after the records, in their original order.
  out.insert(out.end(), unplaced_.begin(), unplaced_.end());
  // CNT counts records, not physical lines.
  out.push_back(wide_ ? "CNT " + std::to_string(observations_.size()) : "----- end -----");

  std::string bytes;
  // The line end is the loaded file's own, "\n" for a new report.
  for (const std::string& line : out) bytes += line + line_end_;
  return bytes;
}

namespace {

// The file's lines without their line ends (LF, CR LF or CR CR LF); `crlf` tells whether any
// line ended with CR.
std::vector<std::string> SplitLines(const std::string& bytes, bool& crlf) {
  std::vector<std::string> lines;
  crlf = false;
  for (size_t start = 0; start < bytes.size();) {
    size_t lf = bytes.find('\n', start);
    // Example: "a\r\r\nb" gives "a" and "b" with crlf set; a final LF adds no empty line, because
    // the loop stops once start reaches the end.
    std::string line = bytes.substr(start, (lf == std::string::npos ? bytes.size() : lf) - start);
    while (!line.empty() && line.back() == '\r') {
      line.pop_back();
      crlf = true;
    }
    lines.push_back(std::move(line));
    start = lf == std::string::npos ? bytes.size() : lf + 1;
  }
  return lines;
}

// Without trailing blanks, tabs and stray carriage returns.
std::string WithoutTrailingBlanks(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
    line.pop_back();
  return line;
}

// Column 17 (1-based) numbers a wide record's line, column 18 holds "+" on its last line.
char WideLineNumber(std::string_view line) { return line.size() >= 18 ? line[16] : '\0'; }
bool WideLastLine(std::string_view line) { return line.size() >= 18 && line[17] == '+'; }

}  // namespace

void TMPCReport::Clear() {
  ClearLists();
  // Save then writes the file from this run's records alone.
  replace_file_ = true;
}

void TMPCReport::ClearLists() {
  header_.clear();
  observations_.clear();
  added_.clear();
  unplaced_.clear();
  // With no file read, the layout falls back to the current settings.
  wide_ = Settings.NewFormat;
  split_ = Settings.SplitLine;
}

void TMPCReport::Load() {
  ClearLists();
  replace_file_ = false;
  bool crlf = false;
  const std::vector<std::string> lines = SplitLines(sky::ReadWholeFile(file_name_), crlf);
  // One CR anywhere makes the whole file be written back with CR LF.
  line_end_ = crlf ? "\r\n" : "\n";

  // The layout is the file's own: wide records end with "CNT" and run to 132 (or, split, 66)
  // columns; 80-column reports end with "----- end -----".
  bool& wide = wide_;
  bool& split = split_;
  for (const std::string& line : lines) {
    // Later lines win: a file with a CNT line followed by "----- end -----" is read as 80-column.
    if (line.starts_with("FMT SPLIT-LINE")) wide = split = true;
    if (line.starts_with("CNT ")) wide = true;
    if (WithoutTrailingBlanks(line) == "----- end -----") wide = false;
  }
  // A wide file without an FMT line counts as split when no line has 132 characters and at least
  // one has 66.
  if (wide && !split)
    split = std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.size() == 132; }) &&
            std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.size() == 66; });

  // Lines that fit no record are kept as they are and written back, never dropped.
  std::string catalog;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string trimmed = WithoutTrailingBlanks(line);
    if (trimmed.empty() || trimmed == "----- end -----") continue;
    if (IsReportKeyword(line)) {
      std::string key = line.substr(0, 3);
      if (key == "NET") {
        catalog = TrimBoth(line.substr(3));
        // The following records still load, but with a blank catalogue name.
        if (catalog.size() > kNetNameWidth) {  // its records are read without a name
          unplaced_.push_back(line);
          catalog.clear();
        }
      } else if (key != "ACK" && key != "AC2" && key != "CNT" && key != "FMT") {
        header_.push_back(line);
      }
      continue;
    }
    if (wide) {
      // Minus one because the loop's ++i moves to the index ReadWideRecord returned.
      i = ReadWideRecord(lines, i) - 1;
      continue;
    }
    // An 80-column record must be exactly 80 characters once trailing blanks are removed.
    if (trimmed.size() != 80) {
      unplaced_.push_back(line);
      continue;
    }
    std::string entry = trimmed;
    // Two-line records (roving observers "V"/"v", satellites and spacecraft "S"/"s") stay whole.
    char kind = trimmed[14];
    if ((kind == 'V' || kind == 'S') && i + 1 < lines.size()) {
      std::string next = WithoutTrailingBlanks(lines[i + 1]);
      // kind + 32 is the ASCII lower case of 'V' or 'S'; a first line without its partner is kept
      // as a one-line record.
      if (next.size() == 80 && next[14] == char(kind + 32)) {
        entry += std::string(kCrLf) + next;
        ++i;
      }
    }
    observations_.push_back(PadString(catalog, kNetNameWidth) + "|" + entry);
  }
}

// A wide record: a line numbered 1, then lines numbered 2 and 3 up to the one marked last, each
// line in two halves when split. Returns the index after what it took; a line that starts no
// whole record is kept unplaced.
size_t TMPCReport::ReadWideRecord(const std::vector<std::string>& lines, size_t i) {
  const size_t halves = split_ ? 2 : 1;
  std::vector<std::string> parts;
  size_t j = i;
  // At most three lines, and only while a whole line (both halves when split) remains.
  for (char number = '1'; number <= '3' && j + halves <= lines.size(); ++number) {
    const std::string& line = lines[j];
    if (WideLineNumber(line) != number || IsReportKeyword(line)) break;
    // A keyword in the second half also ends the record, so that half stays for Load to read.
    if (split_ && IsReportKeyword(lines[j + 1])) break;
    for (size_t h = 0; h < halves; ++h) parts.push_back(lines[j + h]);
    j += halves;
    if (number > '1' && WideLastLine(line)) {
      observations_.push_back(JoinCrLf(parts));
      return j;
    }
  }
  // Only the starting line goes to unplaced; Load re-examines the rest from i + 1, where lines not
  // numbered 1 land in unplaced one by one.
  unplaced_.push_back(lines[i]);
  return i + 1;
}

void LoadReport(TMPCReport& report, UserInterface& ui) {
  report.Load();
  if (size_t n = report.Unplaced().size())
    ui.ShowMessage(MessageKind::Warning, "Warning",
                   std::to_string(n) + " line(s) of " + report.GetFileName() +
                       " could not be read as report lines; they are kept as they are.");
}

// Writes four log lines: the listing line, the three uncertainties, and the record in both layouts
// whatever the report's own, the wide one unsplit.
void WriteObjectDetails(TLogFile& log, const TMPCReport& report, const ReportObservation& obs,
                        const TObj& obj, float scale_x, float scale_y) {
  log.Write(obj.GetCatalogLine(true, true, true, scale_x, scale_y), false);
  log.Write(PadString("\xB1" + FloatToStrFix(4, 2, false, obs.ra_error_arcsec), -22) +
                PadString("\xB1" + FloatToStrFix(4, 2, false, obs.dec_error_arcsec), -23) +
                PadString("\xB1" + FloatToStrFix(4, 2, false, obs.mag_error), -16),
            false);
  log.Write(report.FormatObservation80(obs, ' ', false), false);
  log.Write(report.FormatObservationWide(obs, false, ' ', ' ', ' ', false), false);
}

}  // namespace qm

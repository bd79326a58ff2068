// FITS reading: the header cards, the image part to keep, and the conversion of every BITPIX
// with BZERO, BSCALE and BLANK to 16-bit unsigned pixels.
#include "quillmere/core/fits_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

// FITS headers consist of 80-character cards grouped in 2880-byte blocks, which hold 36 cards
// each.
constexpr size_t kCard = 80;
constexpr uint64_t kBlock = 2880;
constexpr double kArcsecPerRad = 206243.86;

// Every error in this file leaves as a std::runtime_error carrying the message.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// E and e are accepted for exponents. FITSCardValue does not let a run start with them.
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// Runs of characters accepted by `keep`, at most `max` of them.
template <class Keep>
std::vector<std::string_view> Runs(std::string_view text, size_t max, Keep keep) {
  std::vector<std::string_view> runs;
  size_t i = 0;
  // Stops after `max` runs and ignores the rest of the text. For example, "ab12:3,456" with digits
  // kept gives "12", "3" and "456".
  while (i < text.size() && runs.size() < max) {
    while (i < text.size() && !keep(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && keep(text[i])) ++i;
    if (i > start) runs.push_back(text.substr(start, i - start));
  }
  return runs;
}

bool HasAnyOf(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

// With the RADIANS setting, header angles are read as radians and turned into degrees.
double DegreesFromHeader(double value) { return Settings.RADIANS ? value * 180 / M_PI : value; }

// Sexagesimal h m s (or d m s) through the time reader.
double SexagesimalText(std::string_view text) {
  // Sums the parts as a fraction of the first unit. For example, "12 30 36" gives 12 + (30 +
  // 36/60)/60 = 12.51. The sign is not handled here, so ParseDec strips it first.
  TimeParts t = ParseTime(text);
  return t.hour + (t.minute + (t.second + t.fraction) / 60.0) / 60.0;
}

struct HeaderState {
  FitsScaling scaling;
  DateParts date;
  TimeParts time;
  bool crota1 = false, crota2 = false;  // which rotations the header gave
  // Linear transformation matrices, by row and column; NaN when the card is absent.
  double cd[2][2] = {{NAN, NAN}, {NAN, NAN}};
  double pc[2][2] = {{NAN, NAN}, {NAN, NAN}};
  // A value of −1 means the card was not seen. Read fails unless both sizes were given.
  long long naxis1 = -1, naxis2 = -1;
  // Every card is counted, blank ones and END included, because the data starts after the whole
  // header rounded up to a block.
  uint64_t cards = 0;
};

// Values at or below 0 give 0, values from 65535 up give 65535, and the rest are rounded. For
// example, 2.5 gives 2 and 3.5 gives 4.
uint16_t ToPixel(double x) {
  if (!(x > 0)) return 0;  // also NaN
  if (x >= 65535) return 65535;
  return uint16_t(std::nearbyint(x));  // halves to even
}

// Writes most header values straight into the image and the time offset as each card arrives.
// state_ keeps the values that are only resolved after END.
class HeaderReader {
 public:
  HeaderReader(UserInterface& ui, TCCD& image, float& time_offset_h)
      : ui_(ui), image_(image), time_offset_h_(time_offset_h) {}

  // Reads until the END card; running out of stream before it is fatal. A later card with the same
  // keyword overwrites an earlier one. ObsTime is set only when a date with a non-zero year was
  // found. The time defaults to zero if no time card was read.
  HeaderState Read(std::istream& in) {
    std::string card;
    for (;;) {
      if (!ReadFITSCard(in, card)) Fail("Unexpected end reading FITS file");
      ++state_.cards;
      std::string keyword = TrimBoth(ReadWord(card));
      if (keyword.empty()) continue;
      if (keyword == "END") break;
      Handle(keyword, FITSCardValue(card));
    }
    if (state_.naxis1 < 0) Fail("Invalid size of Image (NAXIS1)");
    if (state_.naxis2 < 0) Fail("Invalid size of Image (NAXIS2)");
    if (state_.date.year != 0) {
      const TimeParts& t = state_.time;
      image_.ObsTime = DateTimeToJD(state_.date.year, state_.date.month, state_.date.day, t.hour,
                                    t.minute, t.second, t.fraction);
    }
    // Most programs write only CROTA2; the record averages both, so the one present stands
    // for both.
    if (state_.crota1 != state_.crota2) {
      if (state_.crota1) image_.WCS.CROTA2 = image_.WCS.CROTA1;
      else image_.WCS.CROTA1 = image_.WCS.CROTA2;
    }
    MatrixToScaleAndRotation();
    ValidateWCS(image_.WCS);
    // Values from the settings take precedence over the header's BZERO and BSCALE, since they are
    // applied after all cards.
    if (Settings.BZEROGiven) state_.scaling.zero = Settings.BZERO;
    if (Settings.BSCALEGiven) state_.scaling.scale = Settings.BSCALE;
    image_.Loaded = true;
    return state_;
  }

 private:
  // Reading continues after the message.
  void Warn(const std::string& keyword) {
    ui_.ShowMessage(MessageKind::Warning, "Warning", "Error reading header field " + keyword + "!");
  }

  // Unlike Number, a bad integer is fatal.
  long long Integer(const std::string& keyword, const std::string& value) {
    auto v = HeaderInteger(value);
    if (!v) Fail("Error reading header field " + keyword);
    return *v;
  }

  // A number, or nothing after the warning.
  std::optional<double> Number(const std::string& keyword, const std::string& value) {
    auto v = HeaderNumber(value);
    if (!v) Warn(keyword);
    return v;
  }

  // Stores a non-empty number; false when nothing was stored.
  bool SetNumber(const std::string& keyword, const std::string& value, double& field) {
    if (value.empty()) return false;
    auto v = Number(keyword, value);
    if (v) field = *v;
    return v.has_value();
  }

  // Accepts 1..65535 so the size fits 16 bits; zero or negative sizes fail.
  uint16_t Size(const std::string& keyword, const std::string& value, long long& seen) {
    long long n = Integer(keyword, value);
    if (n <= 0 || n > 65535) Fail("Invalid size of Image (" + keyword + ")");
    seen = n;
    return uint16_t(n);
  }

  // Keywords not listed below are ignored.
  void Handle(const std::string& k, const std::string& value) {
    TWCSRecord& wcs = image_.WCS;
    if (k == "SIMPLE") {
      if (value != "T") Fail("No simple FITS file");
    } else if (k == "BITPIX") {
      long long b = Integer(k, value);
      // Only 8, 16 and 32-bit integers and 32-bit floats are read. The message gives the magnitude
      // together with the kind.
      if (b != 8 && b != 16 && b != 32 && b != -32)
        Fail("Can not read " + std::to_string(b < 0 ? -b : b) + " bit " +
             (b > 0 ? "Integer" : "Float") + " FITS file");
      image_.BitPix = int8_t(b);
    } else if (k == "NAXIS") {
      long long n = Integer(k, value);
      // NAXIS may be 3 only with NAXIS3 = 1, which is a single plane.
      if (n != 2 && n != 3) Fail("Can not read " + std::to_string(n) + " dimensional FITS file");
    } else if (k == "NAXIS1") {
      image_.Width = Size(k, value, state_.naxis1);
    } else if (k == "NAXIS2") {
      image_.Height = Size(k, value, state_.naxis2);
    } else if (k == "NAXIS3") {
      long long n = Integer(k, value);
      if (n != 1) Fail("Can not read " + std::to_string(n) + " dimensional FITS file");
    } else if (k == "XBINNING" || k == "YBINNING") {
      auto v = Number(k, value);
      // Binning multiplies the pixel size, so a width of 9 with XBINNING 2 becomes 18. Zero or
      // negative factors are ignored.
      if (v && *v > 0) (k == "XBINNING" ? image_.PixelWidth : image_.PixelHeight) *= float(*v);
    } else if (k == "BLANK") {
      SetNumber(k, value, state_.scaling.blank);
    } else if (k == "BZERO") {
      SetNumber(k, value, state_.scaling.zero);
    } else if (k == "BSCALE") {
      SetNumber(k, value, state_.scaling.scale);
    } else if (k == "EQUINOX") {
      std::string text = value;
      // Removes a leading B or J from the equinox, and seeds the parse with the current value so a
      // failed parse keeps it.
      if (!text.empty() && (text[0] == 'B' || text[0] == 'J')) text.erase(0, 1);
      double equinox = wcs.EQUINOX;
      SetNumber(k, text, equinox);
      wcs.EQUINOX = float(equinox);
    } else if (k == "DARK" || k == "FLAT") {
      (k == "DARK" ? image_.DarkSubtracted : image_.FlatApplied) = !value.empty() && value != "F";
    } else if (k == "DARK-IMG" && !value.empty()) {
      image_.DarkSubtracted = true;
      image_.DarkFile = value;
    } else if (k == "FLAT-IMG" && !value.empty()) {
      image_.FlatApplied = true;
      image_.FlatFile = value;
    } else if ((k == "CTYPE1" || k == "CTYPE2") && !value.empty()) {
      (k == "CTYPE1" ? wcs.CTYPE1 : wcs.CTYPE2) = value.substr(0, 8);
    } else if (k == "CRPIX1") {
      SetNumber(k, value, wcs.CRPIX1);
    } else if (k == "CRPIX2") {
      SetNumber(k, value, wcs.CRPIX2);
    } else if (k == "CRVAL1") {
      SetNumber(k, value, wcs.CRVAL1);
    } else if (k == "CRVAL2") {
      SetNumber(k, value, wcs.CRVAL2);
    } else if (k == "CDELT1") {
      SetNumber(k, value, wcs.CDELT1);
    } else if (k == "CDELT2") {
      SetNumber(k, value, wcs.CDELT2);
    } else if (k == "CROTA1" || k == "CROTA2") {
      const bool first = k == "CROTA1";
      // The flag is raised only when the number was actually stored.
      if (SetNumber(k, value, first ? wcs.CROTA1 : wcs.CROTA2))
        (first ? state_.crota1 : state_.crota2) = true;
    } else if (int row, column; MatrixElement(k, "CD", row, column)) {
      SetNumber(k, value, state_.cd[row][column]);
    } else if (int row, column; MatrixElement(k, "PC", row, column)) {
      SetNumber(k, value, state_.pc[row][column]);
    } else if (k == "EXPOSURE" || k == "EXPTIME" || k == "EXP-TIME") {
      if (value.empty()) return;
      auto v = Number(k, value);
      if (!v) return;
      // The exposure is stored in seconds. Mode 0 reads minutes, mode 1 seconds and mode 2
      // milliseconds. Any other mode keeps the value as is and warns.
      switch (Settings.ExpTimeMode) {
        case 0: image_.Exposure = float(*v * 60); break;
        case 1: image_.Exposure = float(*v); break;
        case 2: image_.Exposure = float(*v / 1000); break;
        default: image_.Exposure = float(*v); Warn(k);
      }
    } else if (k == "DATE-OBS") {
      ReadDateObs(value);
    } else if ((k == "TIME-OBS" || k == "UT" || k == "UT-START" || k == "TAIHMS") && !value.empty()) {
      // UT, UT-START and TAIHMS reset the time offset to 0. TIME-OBS keeps it.
      state_.time = ParseTime(value);
      if (k != "TIME-OBS") time_offset_h_ = 0;
    } else if (k == "TIMESYS") {
      if (value.starts_with("UT")) time_offset_h_ = 0;
    } else if ((k == "RA" || k == "OBJCTRA" || k == "OBSRA" || k == "PT-RA") && !value.empty()) {
      image_.CenterRA = ParseRA(value);
    } else if ((k == "DEC" || k == "OBJCTDEC" || k == "OBSDEC" || k == "PT-DEC") && !value.empty()) {
      image_.CenterDec = ParseDec(value);
    }
  }

  // A CD matrix, or a PC matrix with CDELT, takes the place of CDELT and CROTA (as the FITS
  // rules have it); the record keeps them as scales and one rotation.
  void MatrixToScaleAndRotation() {
    auto given = [](const double (&m)[2][2]) {
      return !std::isnan(m[0][0]) || !std::isnan(m[0][1]) || !std::isnan(m[1][0]) || !std::isnan(m[1][1]);
    };
    double m[2][2];
    TWCSRecord& wcs = image_.WCS;
    if (given(state_.cd)) {
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) m[i][j] = std::isnan(state_.cd[i][j]) ? 0 : state_.cd[i][j];
    } else if (given(state_.pc)) {
      const double cdelt[2] = {wcs.CDELT1 != 0 ? wcs.CDELT1 : 1, wcs.CDELT2 != 0 ? wcs.CDELT2 : 1};
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
          m[i][j] = cdelt[i] * (std::isnan(state_.pc[i][j]) ? double(i == j) : state_.pc[i][j]);
    } else {
      return;
    }
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    if (det == 0) return;
    // CDELT2 is the length of the second column. CDELT1 is the length of the first, carrying the
    // determinant's sign. For example, [[−a, 0], [0, a]] gives CDELT1 = −a, CDELT2 = a and a
    // rotation of 0.
    wcs.CDELT2 = std::hypot(m[0][1], m[1][1]);
    wcs.CDELT1 = std::copysign(std::hypot(m[0][0], m[1][0]), det);
    // The rotations of the two axes differ by the matrix's skew, which the record cannot
    // hold: their mean halves the error.
    const double rotation1 = std::atan2(m[1][0] / wcs.CDELT1, m[0][0] / wcs.CDELT1);
    double rotation2 = std::atan2(-m[0][1], m[1][1]);
    // Brings the second angle within π of the first so the mean is not taken across the wrap. For
    // example, 179° and −179° become 179° and 181°, giving a mean of 180° rather than 0.
    if (rotation2 - rotation1 > M_PI) rotation2 -= 2 * M_PI;
    if (rotation1 - rotation2 > M_PI) rotation2 += 2 * M_PI;
    wcs.CROTA1 = wcs.CROTA2 = (rotation1 + rotation2) / 2 * 180 / M_PI;
  }

  // "CD1_2" -> row 0, column 1 of the matrix `prefix`; false for other keys.
  static bool MatrixElement(const std::string& key, std::string_view prefix, int& row, int& column) {
    // Requires exactly five characters with row and column 1 or 2, so "CD1_3" and "CD12" are
    // rejected.
    if (key.size() != 5 || !key.starts_with(prefix) || key[3] != '_') return false;
    row = key[2] - '1';
    column = key[4] - '1';
    return row >= 0 && row < 2 && column >= 0 && column < 2;
  }

  void ReadDateObs(const std::string& value) {
    std::string_view date = value;
    // A 'T' separates the time, which is read first.
    size_t t = date.find('T');
    if (t != std::string_view::npos) {
      state_.time = ParseTime(date.substr(t + 1));
      date = date.substr(0, t);
    }
    if (date.find('/') != std::string_view::npos) {
      // Slash dates are tried day first. A day of 1000 or more means the year came first, so they
      // are read again year first. Dates without '/' or '-' leave the date unchanged.
      state_.date = ParseDate(date, 2);
      if (state_.date.day >= 1000) state_.date = ParseDate(date, 1);
    } else if (date.find('-') != std::string_view::npos) {
      state_.date = ParseDate(date, 1);
    }
  }

  UserInterface& ui_;
  TCCD& image_;
  float& time_offset_h_;
  HeaderState state_;
};

// Rows and columns of the file that a part keeps.
struct PartRange {
  int x0, x1, y0, y1;
};

// Code 1 keeps the first half of the rows and 2 the second. Code 3 keeps the first half of the
// columns and 4 the second. Codes 5..8 are the four quarters, and 9 is the central half in both
// directions. Each range then grows by 30 pixels, clamped to the image. For example, w = 1000, h =
// 800 and code 5 keep columns 0..530 and rows 0..430.
PartRange PartRanges(uint8_t code, int w, int h) {
  PartRange r{0, w - 1, 0, h - 1};
  if (code == 0) return r;
  if (code == 1 || code == 5 || code == 6) r.y1 = h / 2;
  if (code == 2 || code == 7 || code == 8) r.y0 = h / 2;
  if (code == 3 || code == 5 || code == 7) r.x1 = w / 2;
  if (code == 4 || code == 6 || code == 8) r.x0 = w / 2;
  if (code == 9) r = {w / 4, w - w / 4, h / 4, h - h / 4};
  r.x0 = std::max(r.x0 - 30, 0);
  r.y0 = std::max(r.y0 - 30, 0);
  r.x1 = std::min(r.x1 + 30, w - 1);
  r.y1 = std::min(r.y1 + 30, h - 1);
  return r;
}

// The part of the file that shows as the requested part of the flipped display.
uint8_t MapPartThroughFlips(uint8_t code, bool flip_horizontal, bool flip_vertical) {
  // A horizontal flip swaps 3↔4, 5↔6 and 7↔8, and a vertical flip swaps 1↔2, 5↔7 and 6↔8. Codes 0
  // and 9 stay put. The code must be 9 or less.
  static constexpr uint8_t kMirrorColumns[10] = {0, 1, 2, 4, 3, 6, 5, 8, 7, 9};
  static constexpr uint8_t kMirrorRows[10] = {0, 2, 1, 3, 4, 7, 8, 5, 6, 9};
  if (flip_horizontal) code = kMirrorColumns[code];
  if (flip_vertical) code = kMirrorRows[code];
  return code;
}

void MoveCentreToPart(TCCD& image, uint8_t code, int w, int h) {
  // −100 marks an unknown centre. The centre shifts by a quarter of the field: the height in
  // degrees and the width in hours of right ascension. Pixel size times count over focal length is
  // turned into arcseconds, then into degrees, and divided by 15 for hours.
  if (code < 1 || code > 8 || image.CenterRA == -100 || image.CenterDec == -100) return;
  const double field_w_h =
      kArcsecPerRad * image.PixelWidth * w / Settings.FocalLength / 3600 / 15;
  const double field_h_deg = kArcsecPerRad * image.PixelHeight * h / Settings.FocalLength / 3600;
  if (code == 1 || code == 5 || code == 6) image.CenterDec += field_h_deg / 4;
  if (code == 2 || code == 7 || code == 8) image.CenterDec -= field_h_deg / 4;
  if (code == 3 || code == 5 || code == 7) image.CenterRA += field_w_h / 4;
  if (code == 4 || code == 6 || code == 8) image.CenterRA -= field_w_h / 4;
  while (image.CenterRA > 24) image.CenterRA -= 24;
  while (image.CenterRA < 0) image.CenterRA += 24;
}

// Big-endian stored values of each BITPIX.
struct Int8 {
  // 8-bit FITS values are unsigned, 0..255.
  static int64_t Get(const uint8_t* p) { return p[0]; }
};
struct Int16 {
  // The big-endian bytes are read as a signed value, so bytes FF FE give −2.
  static int64_t Get(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }
};
struct Int32 {
  static int64_t Get(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
  }
};
struct Float32 {
  static float Get(const uint8_t* p) {
    uint32_t bits = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};

// 16-bit integers with an integral BZERO and unit BSCALE (unsigned data is stored so, with
// BZERO 32768) in 32-bit integers: the values of ConvertRow in a loop the compiler turns into
// vector instructions. `zero` is the clamped BZERO; `blank` is never matched when no stored
// value can equal it.
void ConvertInt16Row(const uint8_t* src, uint16_t* dst, int n, int32_t zero, bool has_blank,
                     int32_t blank) {
  // Adding 32768 to a 16-bit value equals flipping its sign bit. For example, stored 0 gives 32768
  // and stored −32768 gives 0. The blank is compared on the same 16-bit pattern.
  if (zero == 32768) {
    // The unsigned form, the most common: every stored value maps into 0..65535 by flipping
    // its sign bit, in 16-bit lanes.
    const uint16_t blank_bits = uint16_t(blank);
    for (int i = 0; i < n; ++i) {
      const uint16_t bits = uint16_t(src[2 * i] << 8 | src[2 * i + 1]);
      dst[i] = has_blank && bits == blank_bits ? 0 : uint16_t(bits ^ 0x8000);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    const int32_t v = int16_t(uint16_t(src[2 * i] << 8 | src[2 * i + 1]));
    // For example, a zero of 1000 and a stored −1500 clamp to 0.
    const int32_t p = std::clamp(v + zero, 0, 65535);
    dst[i] = has_blank && v == blank ? 0 : uint16_t(p);
  }
}

template <class Stored>
void ConvertRow(const uint8_t* src, uint16_t* dst, int n, const FitsScaling& s, int bytes) {
  // A BLANK of 0 counts as none.
  const bool identity = s.scale == 1 && s.zero == 0;
  const bool has_blank = s.blank != 0;
  if constexpr (!std::is_same_v<Stored, Float32>) {
    // Integers with an integral offset and unit scale: exact in integer arithmetic.
    if (s.scale == 1 && s.zero == std::trunc(s.zero) && std::fabs(s.zero) < 1e15) {
      const int64_t zero = int64_t(s.zero);
      if constexpr (std::is_same_v<Stored, Int16>) {
        // Beyond +-100000 every sum of a 16-bit value clamps as it would with BZERO itself.
        const bool blank_possible =
            has_blank && s.blank == std::trunc(s.blank) && s.blank >= -32768 && s.blank <= 32767;
        return ConvertInt16Row(src, dst, n, int32_t(std::clamp<int64_t>(zero, -100000, 100000)),
                               blank_possible, blank_possible ? int32_t(s.blank) : 0);
      }
      // This serves 8 and 32-bit values. Their sum with an offset below 1e15 stays within int64.
      for (int i = 0; i < n; ++i, src += bytes) {
        const int64_t v = Stored::Get(src);
        const int64_t p = std::clamp<int64_t>(v + zero, 0, 65535);
        dst[i] = (has_blank && double(v) == s.blank) ? 0 : uint16_t(p);
      }
      return;
    }
  }
  // The general path compares the blank with the stored value before scaling, then rounds and
  // clamps through ToPixel. For example, BSCALE 2, BZERO 10 and stored 3.2 give 16.4, which
  // becomes 16.
  for (int i = 0; i < n; ++i, src += bytes) {
    const auto v = Stored::Get(src);
    if constexpr (std::is_same_v<Stored, Float32>) {
      if (!std::isfinite(v)) {  // missing, as NaN means in FITS
        dst[i] = 0;
        continue;
      }
    }
    if (has_blank && double(v) == s.blank) dst[i] = 0;
    else dst[i] = ToPixel(identity ? double(v) : double(v) * s.scale + s.zero);
  }
}

void ConvertRowAnyBitpix(int bitpix, const uint8_t* src, uint16_t* dst, int n,
                         const FitsScaling& s) {
  // bytes is each value's stride in the row.
  switch (bitpix) {
    case 8: return ConvertRow<Int8>(src, dst, n, s, 1);
    case 16: return ConvertRow<Int16>(src, dst, n, s, 2);
    case 32: return ConvertRow<Int32>(src, dst, n, s, 4);
    default: return ConvertRow<Float32>(src, dst, n, s, 4);  // -32; checked by the caller
  }
}

}  // namespace

// x0, y0, width and height select the part within the file. row_bytes_ is always a whole file row.
FitsPixelRows::FitsPixelRows(const std::string& path, uint64_t data_offset, int bitpix,
                             const FitsScaling& scaling, int file_width, int file_height, int x0,
                             int y0, int width, int height)
    : data_offset_(data_offset),
      row_bytes_(uint64_t(file_width) * uint64_t(std::abs(bitpix) / 8)),
      bitpix_(bitpix),
      scaling_(scaling),
      x0_(x0),
      y0_(y0),
      width_(width),
      height_(height) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    // errno is saved before close can change it.
    const int code = errno;
    if (fd_ >= 0) close(fd_);
    Fail("Can not open '" + std::filesystem::path(path).filename().string() +
         "': " + std::strerror(code));
  }
  // The file must hold every data row, checked before any pixel is read. For example, 1000×800
  // 16-bit pixels after a 5760-byte header need 1,605,760 bytes.
  if (data_offset + row_bytes_ * uint64_t(file_height) > uint64_t(st.st_size)) {
    close(fd_);
    Fail("Unexpected end reading FITS file");
  }
}

FitsPixelRows::~FitsPixelRows() { close(fd_); }

// Fills rows [y0, y1) of the part into `pixels`, width_ values per row. Upside down, output row y
// comes from part row height_ − 1 − y. For example, with height 100 and rows 0..10, part rows
// 90..99 are read and row 0 takes row 99.
void FitsPixelRows::Read(int y0, int y1, bool upside_down, uint16_t* pixels,
                         std::vector<uint8_t>& scratch) const {
  // The part's rows k0..k1-1 lie one after the other in the file; whole file rows are read,
  // only the kept columns converted.
  const int k0 = upside_down ? height_ - y1 : y0, k1 = upside_down ? height_ - y0 : y1;
  scratch.resize(size_t(row_bytes_) * size_t(k1 - k0));
  // pread may return fewer bytes than asked, so the loop continues until the buffer is full. It
  // reads at its own offset without moving a shared file position.
  for (size_t got = 0; got < scratch.size();) {
    const ssize_t n = pread(fd_, scratch.data() + got, scratch.size() - got,
                            off_t(data_offset_ + row_bytes_ * uint64_t(y0_ + k0) + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(std::string("Error reading FITS file: ") + std::strerror(errno));
    if (n == 0) Fail("Unexpected end reading FITS file");  // cut short since the header was read
    got += size_t(n);
  }
  // Skips the columns before the part within each whole row.
  const size_t column_offset = size_t(x0_) * size_t(std::abs(bitpix_) / 8);
  for (int y = y0; y < y1; ++y) {
    const int k = upside_down ? height_ - 1 - y : y;
    ConvertRowAnyBitpix(bitpix_,
                        scratch.data() + size_t(row_bytes_) * size_t(k - k0) + column_offset,
                        pixels + size_t(y - y0) * size_t(width_), width_, scaling_);
  }
}

// Reads up to 80 bytes and drops CR and LF, so a card can come out shorter. The result is false
// only when nothing was read, so a short last card still counts.
bool ReadFITSCard(std::istream& in, std::string& card) {
  char buf[kCard];
  in.read(buf, kCard);
  const size_t got = size_t(in.gcount());
  card.clear();
  for (size_t i = 0; i < got; ++i)
    if (buf[i] != '\r' && buf[i] != '\n') card += buf[i];
  return got > 0;
}

std::vector<std::string> ReadFITSHeaderCards(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) Fail("Can not open '" + std::filesystem::path(file_name).filename().string() + "'");
  std::vector<std::string> cards;
  std::string card;
  while (ReadFITSCard(in, card)) {
    cards.push_back(card);
    // END is matched in any letter case here. The END card is kept, and without one every card to
    // the end of the file is returned.
    if (UpperCaseStr(TrimBoth(ReadWord(card))) == "END") break;
  }
  return cards;
}

std::string ReadWord(std::string_view card) {
  // The view has length 5 so that it includes the NUL. For example, "NAXIS1  = 100" gives
  // "NAXIS1", and a card with none of these characters is returned whole.
  size_t n = card.find_first_of(std::string_view(" \r\n\0=", 5));
  return std::string(card.substr(0, n));
}

std::string FITSCardValue(std::string_view card) {
  // The value indicator must be '=' in column 9. The scan then takes the first of these from
  // column 10 to 79: a comment slash (giving no value), F or T, a quoted text up to its closing
  // quote or the end, or a number.
  if (card.size() < 10 || card[8] != '=') return "";
  const size_t end = std::min<size_t>(card.size(), 79);  // columns up to 79
  for (size_t i = 9; i < end; ++i) {
    const char c = card[i];
    if (c == '/') return "";
    if (c == 'F' || c == 'T') return std::string(1, c);
    if (c == '\'') {
      size_t close = card.find('\'', i + 1);
      return std::string(card.substr(i + 1, std::min(close, end) - i - 1));
    }
    if (IsNumberChar(c) && c != 'E' && c != 'e') {
      size_t j = i;
      while (j < end && IsNumberChar(card[j])) ++j;
      std::string run(card.substr(i, j - i));
      // Normalises the number: "100." becomes "100", ".5" becomes "0.5" and "-.5" becomes "-0.5".
      if (run.ends_with('.')) run.pop_back();
      if (run.size() > 1 && run[0] == '.' && IsAllDigits(std::string_view(run).substr(1)))
        run.insert(0, "0");
      else if (run.size() > 2 && run.starts_with("-.") && IsAllDigits(std::string_view(run).substr(2)))
        run.insert(1, "0");
      return run;
    }
  }
  return "";
}

std::optional<double> HeaderNumber(std::string_view text) {
  // The whole text must parse. For example, "12abc" and "" give nothing. from_chars does not take
  // a leading '+', so it is removed first.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// The same rules apply, so "3.0" is not an integer.
std::optional<long long> HeaderInteger(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  long long value;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Order 0 reads month, day, year. Order 1 reads year, month, day. Any other order reads day,
// month, year. Fewer than three numbers, or one above a million, gives the default.
DateParts ParseDate(std::string_view text, int order) {
  auto runs = Runs(text, 3, [](char c) { return c >= '0' && c <= '9'; });
  if (runs.size() < 3) return {};
  int n[3];
  for (int i = 0; i < 3; ++i) {
    auto v = HeaderInteger(runs[size_t(i)]);
    if (!v || *v > 1000000) return {};
    n[i] = int(*v);
  }
  DateParts d;
  switch (order) {
    case 0: d = {n[2], n[0], n[1]}; break;
    case 1: d = {n[0], n[1], n[2]}; break;
    default: d = {n[2], n[1], n[0]}; break;
  }
  // Two-digit years below 30 go to 20xx and the rest to 19xx: 12 gives 2012 and 95 gives 1995.
  if (d.year < 100) d.year += d.year < 30 ? 2000 : 1900;
  return d;
}

TimeParts ParseTime(std::string_view text) {
  const std::string trimmed = TrimBoth(text);  // string values come padded with blanks
  std::string_view t = trimmed;
  double seconds;
  TimeParts r;
  // Without a space, colon or 'm', the text is decimal hours: 1.5 gives 1 h 30 m 0 s. Negative
  // values give the default.
  if (!HasAnyOf(t, " :m")) {
    auto hours = HeaderNumber(t);
    if (!hours || *hours < 0 || *hours >= 1e6) return {};
    r.hour = int(*hours);
    const double minutes = (*hours - r.hour) * 60;
    r.minute = int(minutes);
    seconds = (minutes - r.minute) * 60;
  } else {
    // Up to three numeric runs are read. The first two must be integers, and the third may carry a
    // fraction. For example, "12h30m" gives 12 and 30, and "12:34:56.5" gives 56 s plus a fraction
    // of 0.5.
    auto runs = Runs(t, 3, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    long long hm[2] = {0, 0};
    for (size_t i = 0; i < 2 && i < runs.size(); ++i) {
      auto v = HeaderInteger(runs[i]);
      if (!v || *v > 1000000) return {};
      hm[i] = *v;
    }
    seconds = 0;
    if (runs.size() == 3) {
      auto s = HeaderNumber(runs[2]);
      if (!s || *s >= 1e6) return {};
      seconds = *s;
    }
    r.hour = int(hm[0]);
    r.minute = int(hm[1]);
  }
  r.second = int(seconds);
  r.fraction = float(seconds - r.second);
  return r;
}

double ParseRA(std::string_view text) {
  const std::string t = TrimBoth(text);
  // A plain number is degrees, or radians per the setting, divided by 15 into hours: 187.5 gives
  // 12.5. An unreadable number gives 0.
  if (!HasAnyOf(t, " :h")) return DegreesFromHeader(HeaderNumber(t).value_or(0)) / 15;
  return SexagesimalText(t);
}

double ParseDec(std::string_view text) {
  std::string t = TrimBoth(text);
  if (!HasAnyOf(t, " :d")) return DegreesFromHeader(HeaderNumber(t).value_or(0));
  // The sign is taken off first because the sexagesimal sum is positive. For example, "-00 30 00"
  // gives −0.5.
  double sign = 1;
  if (t.starts_with('-')) sign = -1;
  if (t.starts_with('-') || t.starts_with('+')) t.erase(0, 1);
  return sign * SexagesimalText(t);
}

std::unique_ptr<FitsPixelRows> TCCD::OpenFITS(UserInterface& ui, const std::string& file_name,
                                              float& time_offset_h, uint8_t part,
                                              bool flip_horizontal, bool flip_vertical) {
  BusyCursor busy(ui);
  std::ifstream in(file_name, std::ios::binary);
  if (!in) Fail("Can not open '" + std::filesystem::path(file_name).filename().string() + "'");
  HeaderState header = HeaderReader(ui, *this, time_offset_h).Read(in);
  // A header without BITPIX leaves BitPix as it was, so it is checked again here.
  if (BitPix != 8 && BitPix != 16 && BitPix != 32 && BitPix != -32)
    Fail("Error reading " + std::to_string(BitPix) + " bit FITS file");

  const int file_w = Width, file_h = Height;
  // A part above 9 means the whole image. The part is mapped through the flips so that the file
  // rows chosen show as the requested region. The centre moves by the requested code.
  const uint8_t requested = part <= 9 ? part : 0;
  Part = MapPartThroughFlips(requested, flip_horizontal, flip_vertical);
  const PartRange r = PartRanges(Part, file_w, file_h);
  if (Part != 0) {
    MoveCentreToPart(*this, requested, file_w, file_h);
    if (HasWCS()) {  // a part never keeps the whole file's coordinates
      WCS.CDELT1 = WCS.CDELT2 = 0;
      ValidateWCS(WCS);
    }
  }
  // Every size is checked against the file before anything is allocated.
  const uint64_t data_offset = (header.cards * kCard + kBlock - 1) / kBlock * kBlock;
  return std::make_unique<FitsPixelRows>(file_name, data_offset, BitPix, header.scaling, file_w,
                                         file_h, r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
}

}  // namespace qm

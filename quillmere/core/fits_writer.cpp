// FITS writing: a 16-bit image (BZERO 32768) with the cards built from the record, followed
// by the source header's cards that the writer does not own.
#include "quillmere/core/fits_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "common/atomic_file.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/fits_reader.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

constexpr size_t kCard = 80;
// Header and data are each padded to a whole number of 2880-byte blocks, which is 36 cards of 80
// bytes.
constexpr size_t kBlock = 2880;
constexpr size_t kMaxStringValue = 68;  // "KEY     = '" + value + "'" within 80 columns

// Each byte outside 32..126 becomes '?', so a multi-byte character turns into several '?'.
std::string Printable(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (uint8_t(c) < 32 || uint8_t(c) > 126) c = '?';
  return s;
}

// The key fills 8 columns, so "=" lands in column 9, which is the column FITSCardValue looks for.
std::string KeyAndEquals(std::string_view key) { return PadString(key, 8) + "="; }

// The comment follows " / ", and FITSCard cuts the result to 80 columns, so a long comment is
// truncated rather than wrapped.
std::string WithComment(std::string text, std::string_view comment) {
  if (!comment.empty()) text += " / " + std::string(comment);
  return FITSCard(text);
}

// Keys the writer always produces itself.
const std::set<std::string, std::less<>> kOwnedKeys = {
    "SIMPLE", "BITPIX",  "NAXIS",    "NAXIS1",   "NAXIS2",   "NAXIS3",  "BSCALE",
    "BZERO",  "BLANK",   "DATE",     "DATE-OBS", "CREATOR",  "EXPOSURE", "EXPTIME",
    "EXP-TIME", "TIME-OBS", "UT",    "UT-START", "UT-END",   "TIMESYS", "FLAT",
    "DARK",   "FLAT-IMG", "DARK-IMG", "OBJCTRA", "OBJCTDEC", "END",
    // The pixel values change with calibration, so the old extremes are stale.
    "DATAMIN", "DATAMAX"};

// Keys of the coordinate record, replaced when the writer writes new ones.
const std::set<std::string, std::less<>> kCoordinateKeys = {
    "EQUINOX", "CTYPE1", "CTYPE2", "CRPIX1", "CRPIX2", "CRVAL1", "CRVAL2",
    "CDELT1",  "CDELT2", "CROTA1", "CROTA2", "CUNIT1", "CUNIT2"};

// An empty run is rejected here, so "CD1_" and "CD_2" fail the IsIndexed test below.
bool IsDigits(std::string_view s) { return !s.empty() && IsAllDigits(s); }

// "<prefix><digits>_<digits>"
bool IsIndexed(std::string_view key, std::string_view prefix) {
  // For example, "CD1_2" with prefix "CD" leaves "1_2" and matches, while "CDELT1" leaves "ELT1",
  // which has no '_', and does not match.
  if (!key.starts_with(prefix)) return false;
  key.remove_prefix(prefix.size());
  size_t u = key.find('_');
  return u != std::string_view::npos && IsDigits(key.substr(0, u)) && IsDigits(key.substr(u + 1));
}

// Other world-coordinate cards (matrices, projection parameters, distortion terms), which
// would contradict the new CDELT/CROTA cards or describe the whole frame in a part.
bool IsOtherCoordinateKey(std::string_view key) {
  static const std::set<std::string, std::less<>> kNamed = {
      "WCSAXES", "LONPOLE", "LATPOLE", "A_ORDER", "B_ORDER", "AP_ORDER", "BP_ORDER"};
  if (kNamed.count(key)) return true;
  for (std::string_view prefix : {"CD", "PC", "PV", "PS", "A_", "B_", "AP_", "BP_"})
    if (IsIndexed(key, prefix)) return true;
  return false;
}

// The date is taken in UTC; tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
std::string TodayText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return FormatFITSDate(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
}

// The source FITS header is re-read from disk, so edits made only in memory to those cards are not
// carried over. SBIG lines get eight leading blanks, which makes each a card with a blank keyword,
// and any END line is dropped regardless of case.
void AppendCopiedCards(const TCCD& image, std::string& header) {
  if (image.FileType == kFileFits) {
    std::vector<std::string> cards;
    try {
      cards = ReadFITSHeaderCards(image.FileName);
    } catch (const std::exception&) {
      return;  // the source is gone: the image itself is still worth saving
    }
    // A nonzero Part drops the old coordinate cards even when there is no new WCS to replace them.
    const bool new_coordinates = image.HasWCS() || image.Part != 0;
    for (const std::string& card : cards) {
      const std::string key = ReadWord(card);
      if (kOwnedKeys.count(key)) continue;
      if (new_coordinates && (kCoordinateKeys.count(key) || IsOtherCoordinateKey(key))) continue;
      // FITSCard re-pads each copied card to 80 columns and replaces any non-printable bytes.
      header += FITSCard(card);
    }
  } else if (image.FileType == kFileSbig || image.FileType == kFileSbigCompressed) {
    header += FITSCommentCard("COMMENT", "Original SBIG Header:");
    for (const std::string& line : image.GetHeaderLines())
      if (UpperCaseStr(ReadWord(line)) != "END") header += FITSCard("        " + line);
  }
}

// ExpTimeMode picks the unit: 0 is minutes, 1 is seconds and 2 is milliseconds. For example, 90 s
// in mode 0 gives 1.50 with 2 decimals. The negated test also returns "" for NaN exposures.
std::string ExposureCard(float exposure) {
  static const char* const kUnits[] = {"minutes", "seconds", "milliseconds"};
  const int mode = Settings.ExpTimeMode <= 2 ? Settings.ExpTimeMode : 1;
  const double value = mode == 0 ? exposure / 60.0 : mode == 2 ? exposure * 1000.0 : exposure;
  if (!(exposure > 0 && value > 0)) return "";
  return FITSFloatCard("EXPTIME", 2, std::string("Exposure time (") + kUnits[mode] + ")", value);
}

std::string BuildHeader(const TCCD& image, const std::string& target) {
  std::string h;
  // SIMPLE, BITPIX, NAXIS, NAXIS1 and NAXIS2 must open the header in this order.
  h += FITSLogicalCard("SIMPLE", true, "Conforms to FITS standard (NOST 100-2.0)");
  h += FITSIntegerCard("BITPIX", 16, "Number of bits per pixel");
  h += FITSIntegerCard("NAXIS", 2, "Number of axes");
  h += FITSIntegerCard("NAXIS1", image.Width, "Width of image");
  h += FITSIntegerCard("NAXIS2", image.Height, "Height of image");
  h += FITSStringCard("CREATOR", "Quillmere " + GetVersionString(), false, "");
  h += FITSStringCard("DATE", TodayText(), false, "File creation date");
  // BZERO 32768 with BSCALE 1 lets the signed 16-bit values stored by WriteData read back as the
  // unsigned pixels.
  h += FITSFloatCard("BZERO", 0, "Offset to unsigned integer", 32768);
  h += FITSFloatCard("BSCALE", 0, "Scaling factor", 1);

  // ObsTime is taken as the middle of the exposure. Reference 1 writes it unchanged, and a zero
  // exposure or a combined image is always written as the middle.
  int reference = Settings.TimeMode <= 2 ? Settings.TimeMode : 1;
  if (image.Exposure == 0 || image.CombinedCount > 1) reference = 1;
  static const char* const kReference[] = {"Start", "Middle", "End"};
  // Exposure is in seconds and ObsTime in days. For example, with 120 s and reference 2, this adds
  // 60/86400 of a day to give the end time.
  const double written = image.ObsTime + (reference - 1) * image.Exposure / 86400.0 / 2;
  h += FITSStringCard("DATE-OBS", FormatFITSDateTime(written, Settings.TimePrecision), false,
                      std::string(kReference[reference]) + " of exposure");
  h += FITSStringCard("TIMESYS", "UTC", true, "Time Scale");
  h += ExposureCard(image.Exposure);
  if (image.DarkSubtracted) {
    h += FITSLogicalCard("DARK", true, "Image is Dark Frame corrected");
    if (!image.DarkFile.empty()) h += FITSStringCard("DARK-IMG", ShortenPath(image.DarkFile, 67), false, "");
  }
  if (image.FlatApplied) {
    h += FITSLogicalCard("FLAT", true, "Image is Flat Field corrected");
    if (!image.FlatFile.empty()) h += FITSStringCard("FLAT-IMG", ShortenPath(image.FlatFile, 67), false, "");
  }
  auto centre_cards = [&](double ra_h, double dec_deg) {
    h += FITSStringCard("OBJCTRA", RAToStr(3, false, ra_h), false, "RA of center of the image");
    h += FITSStringCard("OBJCTDEC", DecToStr(3, false, dec_deg), false, "DEC of center of the image");
  };
  if (image.HasWCS()) {
    const TWCSRecord& w = image.WCS;
    // The centre cards come from the WCS at the middle pixel instead of from CenterRA/CenterDec.
    SkyPlace centre = WCSPixelToRaDec(w, image.Width / 2.0, image.Height / 2.0);
    centre_cards(centre.ra_h, centre.dec_deg);
    h += FITSFloatCard("EQUINOX", 1, "Equinox for coordinates", 2000.0);
    h += FITSStringCard("CTYPE1", w.CTYPE1, true, "Coordinate type");
    h += FITSFloatCard("CRPIX1", 0, "Pixel coordinate of x-reference", w.CRPIX1);
    h += FITSFloatCard("CRVAL1", 0, "Coordinate at x-reference", w.CRVAL1);
    h += FITSFloatCard("CDELT1", 0, "Image scale on x-axis, deg per pixel", w.CDELT1);
    h += FITSFloatCard("CROTA1", 0, "Rotation of coordinate", w.CROTA1);
    h += FITSStringCard("CUNIT1", "deg     ", false, "Unit of coordinate");
    h += FITSStringCard("CTYPE2", w.CTYPE2, true, "Coordinate type");
    h += FITSFloatCard("CRPIX2", 0, "Pixel coordinate of y-reference", w.CRPIX2);
    h += FITSFloatCard("CRVAL2", 0, "Coordinate at y-reference", w.CRVAL2);
    h += FITSFloatCard("CDELT2", 0, "Image scale on y-axis, deg per pixel", w.CDELT2);
    h += FITSFloatCard("CROTA2", 0, "Rotation of coordinate", w.CROTA2);
    h += FITSStringCard("CUNIT2", "deg     ", false, "Unit of coordinate");
  } else if (image.CenterRA > -100 && image.CenterDec > -100) {
    centre_cards(image.CenterRA, image.CenterDec);
  }
  // The case-insensitive compare means saving over the same file adds no HISTORY card.
  if (UpperCaseStr(target) != UpperCaseStr(image.FileName))
    h += FITSCommentCard("HISTORY", "Original file: " + ShortenPath(image.FileName, 56));
  AppendCopiedCards(image, h);
  h += FITSCommentCard("END", "");
  // The header is padded with blanks to the next block. For example, 40 cards make 3200 bytes,
  // which padding raises to 5760.
  h.resize((h.size() + kBlock - 1) / kBlock * kBlock, ' ');
  return h;
}

void WriteData(const TCCD& image, sky::AtomicFile& file) {
  const size_t row_bytes = 2 * size_t(image.Width);
  // Chunks hold whole rows, about 4 MiB each and never less than one row. For example, a width of
  // 4096 gives 8192-byte rows and 512 rows per chunk.
  const int rows_per_chunk = int(std::max<size_t>(1, (4u << 20) / std::max<size_t>(row_bytes, 1)));
  std::string chunk;
  size_t written = 0;
  for (int y0 = 0; y0 < image.Height; y0 += rows_per_chunk) {
    const int n = std::min(rows_per_chunk, image.Height - y0);
    chunk.resize(row_bytes * size_t(n));
    char* out = chunk.data();
    for (int y = y0; y < y0 + n; ++y) {
      const uint16_t* row = image.Row(y);
      for (int x = 0; x < image.Width; ++x) {
        // Flipping the top bit maps 0 to 0x8000 and 65535 to 0x7FFF. The bytes are written most
        // significant first.
        const uint16_t stored = row[x] ^ 0x8000;  // pixel - 32768 as a signed 16-bit value
        *out++ = char(stored >> 8);
        *out++ = char(stored & 0xFF);
      }
    }
    file.Write(chunk);
    written += chunk.size();
  }
  // The outer modulo makes the padding zero when the data already ends on a block boundary.
  file.Write(std::string((kBlock - written % kBlock) % kBlock, '\0'));
}

// Undoes the display flips for the file and redoes them afterwards, also on failure.
class FlipsForFile {
 public:
  // Each flip is its own inverse, so the destructor applies the same flips again to restore the
  // display orientation. This happens on return and during exception unwinding alike.
  FlipsForFile(TCCD& image, bool horizontal, bool vertical)
      : image_(image), horizontal_(horizontal), vertical_(vertical) {
    Apply();
  }
  ~FlipsForFile() { Apply(); }

 private:
  void Apply() {
    if (horizontal_) image_.FlipHorizontal(false, false);
    if (vertical_) image_.FlipVertical(false, false);
  }
  TCCD& image_;
  bool horizontal_, vertical_;
};

}  // namespace

std::string FITSCard(std::string_view text) {
  // Text past column 80 is cut off, and shorter text is padded with blanks to exactly 80 bytes.
  std::string card = Printable(text.substr(0, kCard));
  card.resize(kCard, ' ');
  return card;
}

std::string FITSLogicalCard(std::string_view key, bool value, std::string_view comment) {
  // Padding to 29 characters puts T or F in column 30.
  return WithComment(PadString(KeyAndEquals(key), 29) + (value ? "T" : "F"), comment);
}

std::string FITSIntegerCard(std::string_view key, long long value, std::string_view comment) {
  // The number fills 21 columns after the "=", so it ends in column 30 like the logical value.
  return WithComment(KeyAndEquals(key) + PadString(std::to_string(value), -21), comment);
}

std::string FITSFloatCard(std::string_view key, int decimals, std::string_view comment, double value) {
  // A decimals value of 0 selects a separate signed format; any other value gives fixed notation
  // with that many decimals.
  const std::string number =
      decimals == 0 ? FloatToStrSigned(14, 2, value) : FloatToStrFix(0, decimals, false, value);
  return WithComment(KeyAndEquals(key) + PadString(number, -21), comment);
}

std::string FITSStringCard(std::string_view key, std::string_view value, bool upper_case,
                           std::string_view comment) {
  std::string quoted;
  for (char c : Printable(upper_case ? UpperCaseStr(value) : std::string(value))) {
    // A quote is stored doubled. The loop stops before a character that would pass 68, so a
    // doubled quote is never split; a quote arriving at 67 characters is left out entirely.
    const size_t need = c == '\'' ? 2 : 1;
    if (quoted.size() + need > kMaxStringValue) break;
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  std::string text = KeyAndEquals(key) + " '" + quoted + "'";
  // With a comment present, the quoted value is padded to 30 columns, so the " / " comes after
  // column 30 at the earliest.
  if (!comment.empty()) text = PadString(text, 30);
  return WithComment(text, comment);
}

std::string FITSCommentCard(std::string_view key, std::string_view text) {
  std::string card = PadString(key, 8);
  // With empty text, as for END, the card is just the key padded to 80 columns.
  if (!text.empty()) card += " " + std::string(text);
  return FITSCard(card);
}

std::string FormatFITSDate(int year, int month, int day) {
  return std::to_string(year) + "-" + ZeroPad(std::to_string(month), 2) + "-" +
         ZeroPad(std::to_string(day), 2);
}

std::string FormatFITSDateTime(double jd, float precision_s) {
  // Precision of 1 s or more gives whole seconds, below 0.0105 s gives hundredths, and anything
  // else gives tenths.
  const int decimals = precision_s >= 1.0f ? 0 : precision_s < 0.0105f ? 2 : 1;
  const int64_t per_second = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
  // Julian days start at noon, so civil midnight falls at .5. For example, jd 2460000.75 gives
  // midnight 2460000.5 and 0.25 day, which is 06:00:00.
  double midnight = std::floor(jd - 0.5) + 0.5;
  // The 0.0001 s nudge lets times that fall just short of a tick through floating error round up
  // to it.
  int64_t ticks = std::llround(((jd - midnight) * 86400 + 0.0001) * double(per_second));
  // Rounding can reach a full day; for example, 23:59:59.96 with tenths becomes 864000 ticks. That
  // case rolls over to 00:00:00.0 of the next date.
  if (ticks >= 86400 * per_second) {
    ticks -= 86400 * per_second;
    midnight += 1;
  }
  // The date is read at noon of the civil day, away from the day boundary.
  const CalendarDate date = JDToDate(midnight + 0.5);
  const int64_t second_ticks = ticks % (60 * per_second);
  const int64_t minutes = ticks / (60 * per_second);
  std::string seconds = ZeroPad(std::to_string(second_ticks / per_second), 2);
  if (decimals > 0)
    seconds += "." + ZeroPad(std::to_string(second_ticks % per_second), decimals);
  return FormatFITSDate(date.year, date.month, int(date.day)) + "T" +
         ZeroPad(std::to_string(minutes / 60), 2) + ":" + ZeroPad(std::to_string(minutes % 60), 2) +
         ":" + seconds;
}

bool TCCD::SaveFITS(UserInterface& ui, const std::string& file_name, bool flip_horizontal,
                    bool flip_vertical) {
  BusyCursor busy(ui);
  // The target is made absolute and normalised so that BuildHeader's compare against FileName sees
  // the same form of path.
  const std::string target = fs::absolute(file_name).lexically_normal().string();
  {
    // The scope ensures the flips are undone before FileName changes, including when a write
    // throws.
    FlipsForFile flips(*this, flip_horizontal, flip_vertical);
    const std::string header = BuildHeader(*this, target);
    std::unique_ptr<sky::AtomicFile> file;
    try {
      file = std::make_unique<sky::AtomicFile>(target);
    } catch (const std::exception&) {
      // errno is read straight away, as left by the failed construction, before any other call can
      // change it.
      const int code = errno;
      ui.ShowMessage(MessageKind::Error, "Error",
                     "I/O-Error " + std::to_string(code) + " writing " +
                         fs::path(target).filename().string() + "\r(" + std::strerror(code) + ")");
      return false;
    }
    try {
      file->Write(header);
      WriteData(*this, *file);
      file->Commit();
    } catch (const std::exception&) {
      throw std::runtime_error("Error writing FITS file");
    }
  }
  // Only after a complete write does the image refer to the new file, so later saves copy their
  // cards from it.
  FileName = target;
  FileType = kFileFits;
  return true;
}

}  // namespace qm

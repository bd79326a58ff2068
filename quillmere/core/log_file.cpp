/*
 * Writes the program log. Open appends to OutDir + "Quillmere.log", and WriteLine puts out one
 * line with a line feed and flushes it. Every other writer builds its text and passes it through
 * Write, optionally indented, or through WriteTimed, prefixed with the local time from now. The
 * block writers format settings, images, catalogue access, object counts, astrometry, photometry
 * and object tables from the global Settings and the data passed in. Every write needs the file
 * open, and WriteLine throws when it is not.
 */
#include "quillmere/core/log_file.h"

#include <cerrno>
#include <filesystem>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "quillmere/core/catalogs.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

// "hh:mm:ss - " is 8 + 3 characters, so indented lines start under the text of timed lines.
constexpr std::string_view kIndent = "           ";  // as wide as "hh:mm:ss - "

std::string F(int width, int decimals, double value) {
  return FloatToStrFix(width, decimals, false, value);
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// One plate polynomial: "X = c0 c1*x' c2*y'", then a line of 4 blanks per further order.
std::string PolynomialText(const char* name, const TPlateModel& model, int order) {
  // Coefficient i is model.c[i], printed signed, 10 wide with 1 decimal.
  auto coefficient = [&](int i) { return FloatToStrSigned(10, 1, model.c[size_t(i)]); };
  auto power = [](const char* var, int e) {
    return e == 0 ? std::string() : std::string(var) + (e > 1 ? "^" + std::to_string(e) : "");
  };
  std::string text = std::string(name) + " = " + coefficient(0) + " " + coefficient(1) + "*x' " +
                     coefficient(2) + "*y'";
  for (int k = 2; k <= order; ++k) {
    // The carriage return starts a new log line; Write with indent adds the 11 blanks after it,
    // and these 4 blanks follow.
    text += "\r    ";
    for (int j = 0; j <= k; ++j) {
      std::string x = power("x'", k - j), y = power("y'", j);
      // The terms of order k start at index k(k+1)/2. For k = 2, c3, c4 and c5 go with x'^2, x'*y'
      // and y'^2.
      text += coefficient(k * (k + 1) / 2 + j) + "*" + x + (x.empty() || y.empty() ? "" : "*") + y;
      if (j < k) text += " ";
    }
  }
  return text;
}

}  // namespace

TLogFile::TLogFile() { UpdateFileName(); }

TLogFile::~TLogFile() { Close(); }

void TLogFile::UpdateFileName() { path_ = Settings.OutDir + "Quillmere.log"; }

void TLogFile::Open() {
  // Closing first keeps a second Open from leaving the earlier handle open; a failed earlier close
  // throws here.
  Close();
  // Binary append mode writes the bytes and line ends exactly as given.
  file_ = std::fopen(path_.c_str(), "ab");
  if (!file_) throw std::runtime_error("Cannot open " + path_ + ": " + std::strerror(errno));
}

void TLogFile::Close() {
  if (!file_) return;
  int rc = std::fclose(file_);
  // The handle is cleared before the check, so a failed close is never attempted again.
  file_ = nullptr;
  if (rc != 0) throw std::runtime_error("Cannot write " + path_ + ": " + std::strerror(errno));
}

void TLogFile::WriteLine(std::string_view line) {
  if (!file_) throw std::runtime_error("The log " + path_ + " is not open");
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fputc('\n', file_) == EOF || std::fflush(file_) != 0)
    throw std::runtime_error("Cannot write " + path_ + ": " + std::strerror(errno));
}

void TLogFile::Write(std::string_view text, bool indent) {
  if (!indent) return WriteLine(text);
  std::string line(kIndent);
  for (char c : text) {
    line += c;
    // Example: "a\rb" becomes 11 blanks, "a\r", 11 blanks, "b", so every visual line is indented.
    if (c == '\r') line += kIndent;
  }
  WriteLine(line);
}

void TLogFile::WriteTimed(std::string_view text) {
  std::time_t t = now();
  std::tm local{};
  // localtime_r fills the caller's struct; the 16-byte buffer holds "hh:mm:ss" and its terminator.
  localtime_r(&t, &local);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  WriteLine(std::string(stamp) + " - " + std::string(text));
}

std::string LogTimeStamp(double jd_ut) {
  // A TimePrecision below 1 second prints the seconds with 1 decimal.
  int decimals = Settings.TimePrecision >= 1.0f ? 0 : 1;
  // Round the instant to the printed precision first, so 23:59:59.7 becomes the next day's
  // 0:00:00 rather than "24:00:00" on the old date.
  const double units_per_day = 86400.0 * (decimals ? 10 : 1);
  // Julian days begin at noon, so this is the last midnight UT at or before jd_ut; JD 2451545.0
  // gives 2451544.5.
  const double midnight = std::floor(jd_ut - 0.5) + 0.5;
  // Example with 0 decimals: 0.99999653 day past midnight is 86399.7 s, which rounds to 86400 s,
  // the next midnight, so the date advances.
  CalendarDate d = JDToDate(midnight + std::nearbyint((jd_ut - midnight) * units_per_day) / units_per_day);
  double whole_day = std::floor(d.day);
  std::string date = IntToSignedStr(d.year, 4, false) + " " + ZeroPad(std::to_string(d.month), 2) +
                     " " + ZeroPad(std::to_string(int(whole_day)), 2);
  // The fraction of the day times 24 gives hours, printed by AngleToStr with ':' separators.
  return "Time Stamp: " + date + ", " + AngleToStr(decimals, false, ':', (d.day - whole_day) * 24) +
         " UT";
}

void TLogFile::WriteTimeStamp(double jd_ut) { Write(LogTimeStamp(jd_ut), true); }

void TLogFile::WriteSettings() {
  const TSettings& s = Settings;
  std::string flipped = "  Image flipped: ";
  if (s.FlipHoriz) flipped += " horizontally";
  if (s.FlipVert) flipped += " vertically";
  // Both flips give " horizontally vertically", and neither gives "no".
  if (!s.FlipHoriz && !s.FlipVert) flipped += "no";
  const std::string lines[] = {
      "Settings for Scale and Orientation:",
      "  Focal Length = " + F(3, 1, s.FocalLength) + "mm \xB1 " + F(3, 1, s.VarFocalLen) +
          "%, Position Angle = " + F(3, 1, s.PA) + "\xB0 \xB1 " + F(3, 1, s.VarPA) +
          "\xB0, Pointing = \xB1 " + F(3, 1, s.Pointing) + "'",
      flipped,
      "Settings for CCD:",
      "  Pixel Width = " + F(3, 1, 1000.0 * s.PixelWide) + "\xB5m, Pixel Height = " +
          F(3, 1, 1000.0 * s.PixelHigh) + "\xB5m, Saturation = " + std::to_string(s.Saturation),
      "Settings for Object Detection:",
      "  Aperture Radius = " + std::to_string(s.ApertureRadius) + ", Detection Limit = " +
          F(3, 1, s.SigmaLimit) + ", Min.FWHM = " + F(4, 2, s.MinFWHM) + ", PSF-Fit RMS = " +
          F(4, 2, s.FitRMS) + ", Search Radius = " + F(4, 2, s.SearchRadius),
      "Settings for Reference Star Matching:",
      "  Number of Stars = " + std::to_string(s.NoMatch) + ", Search Radius = " +
          F(3, 1, s.MatchRadius) + ", Magnitude = " + F(3, 1, s.MaxMag) + "mag - " +
          F(3, 1, s.MinMag) + "mag",
  };
  // Every settings line is indented under the preceding timed line.
  for (const std::string& line : lines) Write(line, true);
}

void TLogFile::WriteImageHeader(const std::vector<const TCCD*>& images) {
  for (size_t i = 0; i < images.size(); ++i) {
    // Images are numbered from 1 in the log.
    Write("Image " + std::to_string(i + 1) + ": " + images[i]->FileName, true);
    WriteTimeStamp(images[i]->ObsTime);
  }
}

void TLogFile::WriteCatalogInfo(uint8_t catalog_id, int records, double width_arcmin,
                                double height_arcmin, double ra_h, double dec_deg) {
  if (Settings.Catalog == kUSNOB1)  // its query area is square
    width_arcmin = height_arcmin = std::max(width_arcmin, height_arcmin);
  WriteTimed(GetCatalogName(catalog_id) + ": " + std::to_string(records) + " Records read (" +
             F(3, 1, width_arcmin) + "' x " + F(3, 1, height_arcmin) + "')");
  Write("Center Coordinates: RA = " + RAToStr(2, true, ra_h) + ", De = " + DecToStr(1, true, dec_deg),
        true);
}

void TLogFile::WriteObjectList(int index, const std::string& file_name, const TObjList& list) {
  int stars = 0, references = 0, movers = 0;
  for (size_t i = 0; i < list.Count(); ++i) {
    switch (list[i].Kind) {
      case ObjKind::Stationary: ++stars; break;
      // A reference star is also counted as a star.
      case ObjKind::Reference: ++stars, ++references; break;
      case ObjKind::Moving: ++movers; break;
      // Other kinds appear only in the total Count().
      default: break;
    }
  }
  WriteTimed("Object List for Image " + std::to_string(index + 1) + " (" + BaseName(file_name) +
             "): ");
  Write(std::to_string(list.Count()) + " Detections (" + std::to_string(stars) + " Stars, " +
            std::to_string(references) + " Ref. Stars, " + std::to_string(movers) + " Mover" +
            (movers == 1 ? "" : "s") + ")",
        true);
}

void TLogFile::WriteAstrometry(int index, const std::string& file_name, const PlateModels& plate,
                               const PlateCentre& centre, int used, int available, float mean_dra,
                               float mean_ddec, int width, int height, float pixel_width,
                               float pixel_height) {
  WriteTimed("Astrometry of Image " + std::to_string(index + 1) + " (" + BaseName(file_name) +
             "): ");
  Write(std::to_string(used) + " of " + std::to_string(available) +
            " Reference Stars used: dRA = " + F(4, 2, mean_dra) + "\", dDe = " + F(4, 2, mean_ddec) +
            "\"",
        true);
  // Settings.FitOrder sets how many further polynomial lines are written.
  Write(PolynomialText("X", plate.x, Settings.FitOrder), true);
  Write(PolynomialText("Y", plate.y, Settings.FitOrder), true);
  Write("Origin: x0 = " + F(3, 1, centre.x0) + ", y0 = " + F(3, 1, centre.y0), true);
  // The pixel at the image centre, converted to RA and Dec through the plate model.
  RaDec middle = PixelToRaDec(plate, centre, width / 2.0, height / 2.0);
  Write("Center Coordinates: RA = " + RAToStr(2, true, middle.ra_h) + ", De = " +
            DecToStr(1, true, middle.dec_deg),
        true);
  // The rotation comes from the linear x' coefficients: 90° minus atan2(X c1, Y c1), folded into
  // -180..180. X c1 = 1 and Y c1 = 0 give 90 - 90 = 0.
  double rotation = 90 - std::atan2(plate.x.c[1], plate.y.c[1]) * 180 / 3.14159265358979323846;
  while (rotation < -180) rotation += 360;
  while (rotation > 180) rotation -= 360;
  Write("Focal Length = " + F(3, 1, PlateFocalLength(plate, pixel_width, pixel_height)) +
            "mm, Rotation = " + F(4, 2, rotation) + "\xB0",
        true);
  PixelScale scale = PlatePixelScale(plate, pixel_width, pixel_height);
  // Pixels times arcseconds per pixel, divided by 60, give arcminutes: 1000 px at 1.5" is 25.0'.
  Write("Pixel Size: " + F(4, 2, scale.x) + "\" x " + F(4, 2, scale.y) + "\", Field of View: " +
            F(3, 1, width * scale.x / 60.0) + "' x " + F(3, 1, height * scale.y / 60.0) + "' ",
        true);
}

void TLogFile::WritePhotometry(int index, const std::string& file_name, int used, int available,
                               float mean_dmag, double zero_point) {
  WriteTimed("Photometry of Image " + std::to_string(index + 1) + " (" + BaseName(file_name) +
             "): ");
  Write(std::to_string(used) + " of " + std::to_string(available) +
            " Reference Stars used: dmag = " + F(4, 2, mean_dmag) + "mag",
        true);
  Write("Zero Point: " + F(4, 2, zero_point) + "mag", true);
}

void TLogFile::WriteObjectTable(TObjList& list, float scale_x, float scale_y) {
  // The sort reorders the list itself, which is why the list is taken non-const.
  list.SetSortMode(SortMode::ByRaDec);
  const std::string band(1, Settings.Color);
  // The photometric band letter from Settings.Color heads the magnitude columns.
  Write("     RA           dRA        Dec.        dDec     " + band + "      d" + band +
            "         x        y      Flux  FWHM   Peak    Fit",
        false);
  Write("   h  m   s        \"       \xB0  '   \"       \"      mag     mag                         "
        "ADU    \"     SNR    RMS",
        false);
  // The dashes span the width of the listing lines below.
  Write(" " + std::string(108, '-'), false);
  for (size_t i = 0; i < list.Count(); ++i)
    Write(list[i].GetCatalogLine(false, true, true, scale_x, scale_y), false);
}

}  // namespace qm

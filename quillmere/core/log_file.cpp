#include "quillmere/core/log_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

constexpr std::string_view kIndent = "           ";  // as wide as "hh:mm:ss - "

std::string F(int width, int decimals, double value) {
  return FloatToStrFix(width, decimals, false, value);
}

}  // namespace

TLogFile::TLogFile() { UpdateFileName(); }

TLogFile::~TLogFile() { Close(); }

void TLogFile::UpdateFileName() { path_ = Settings.OutDir + "Quillmere.log"; }

void TLogFile::Open() {
  Close();
  file_ = std::fopen(path_.c_str(), "ab");
  if (!file_) throw std::runtime_error("Cannot open " + path_ + ": " + std::strerror(errno));
}

void TLogFile::Close() {
  if (!file_) return;
  int rc = std::fclose(file_);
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
    if (c == '\r') line += kIndent;
  }
  WriteLine(line);
}

void TLogFile::WriteTimed(std::string_view text) {
  std::time_t t = now();
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  WriteLine(std::string(stamp) + " - " + std::string(text));
}

std::string LogTimeStamp(double jd_ut) {
  int decimals = Settings.TimePrecision >= 1.0f ? 0 : 1;
  // Round the instant to the printed precision first, so 23:59:59.7 becomes the next day's
  // 0:00:00 rather than "24:00:00" on the old date.
  const double units_per_day = 86400.0 * (decimals ? 10 : 1);
  const double midnight = std::floor(jd_ut - 0.5) + 0.5;
  CalendarDate d = JDToDate(midnight + std::nearbyint((jd_ut - midnight) * units_per_day) / units_per_day);
  double whole_day = std::floor(d.day);
  std::string date = IntToSignedStr(d.year, 4, false) + " " + ZeroPad(std::to_string(d.month), 2) +
                     " " + ZeroPad(std::to_string(int(whole_day)), 2);
  return "Time Stamp: " + date + ", " + AngleToStr(decimals, false, ':', (d.day - whole_day) * 24) +
         " UT";
}

void TLogFile::WriteTimeStamp(double jd_ut) { Write(LogTimeStamp(jd_ut), true); }

void TLogFile::WriteSettings() {
  const TSettings& s = Settings;
  std::string flipped = "  Image flipped: ";
  if (s.FlipHoriz) flipped += " horizontally";
  if (s.FlipVert) flipped += " vertically";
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
  for (const std::string& line : lines) Write(line, true);
}

}  // namespace qm

#pragma once
// The star list "catalog.dat": fixed records of 32 characters and a line end.
//   columns 1-8   right ascension  hhmmss.s
//   columns 9-15  declination      sign and ddmmss
//   columns 16-20 visual magnitude
//   columns 21-26 proper motion in right ascension [arcsec/yr]
//   columns 27-32 proper motion in declination [arcsec/yr]
// Example: "041516.3-073910 4.43-2.242-3.414".
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "drubelle/viewer_error.h"

namespace drubelle {

inline constexpr size_t kRecordLength = 32;
inline constexpr size_t kMaxRecords = 9093;  // the viewer reads no more than this

// A star list whose records fall out of step (a byte inserted or lost): error 59, with the
// whole records before the damage.
class DamagedStarList : public ViewerError {
 public:
  explicit DamagedStarList(std::vector<std::string> records_before)
      : ViewerError(59, "Bad record length"), records_before_(std::move(records_before)) {}
  const std::vector<std::string>& records_before() const { return records_before_; }

 private:
  std::vector<std::string> records_before_;
};

// The whole records of a star list file, at most kMaxRecords; a final line end may be missing.
// Line ends are LF (stride 33) or CR LF (stride 34), told by the first record's end. Throws
// DamagedStarList at the first record whose line end is not at its place.
std::vector<std::string> SplitStarRecords(std::string_view bytes);

// Reads and splits a star list file; throws ViewerError 53 "File not found" when it cannot be
// read.
std::vector<std::string> ReadStarList(const std::filesystem::path& path);

// "hhmmss.s" -> hours: hh + (mm + ss.s / 60) / 60.
double RaToHours(std::string_view text);

// "sddmmss" -> degrees; a leading '-' makes the whole angle negative, "-003000" included.
double DecToDegrees(std::string_view text);

// One record's values.
struct Star {
  double ra_hours;   // [h], as written (a wrapped selection may have added 24)
  double dec_deg;    // [deg]
  double magnitude;  // [mag]
  double pm_ra;      // [arcsec/yr]
  double pm_dec;     // [arcsec/yr]
};
Star ParseStar(std::string_view record);  // `record` holds at least kRecordLength characters

}  // namespace drubelle

#pragma once
// The values of the results grid, one row per reduced image, and which cells are out of the
// tolerances of the settings (drawn red).
#include <array>
#include <cstdint>
#include <string>

namespace qm {

inline constexpr std::array<const char*, 9> kResultsTitles = {
    "Image", "Stars", "Ref. Stars", "Ref./Ast.", "Fit Order", "dRA", "dDe", "Ref./Phot.", "dmag"};

struct ResultsRow {
  std::string file_name;              // without folder
  std::string count_title = "Stars";  // title of column 1: "Stars" or "Detections"
  int count = 0;                      // stationary objects, or detections of a single image
  int matched = 0;                    // detections identified with a reference star
  int astrometric = 0;                // reference stars in the plate fit
  int photometric = 0;                // reference stars in the zero point
  uint8_t fit_order = 0;
  float mean_dra = 0, mean_ddec = 0;  // [arcsec]
  float mean_dmag = 0;                // [mag]
};

// The nine cell texts: counts as integers, "0.45\"" residuals and "0.12mag".
std::array<std::string, 9> ResultsCells(const ResultsRow& row);

// True when the cell of a data row is drawn red: column 3 at most 5 stars, column 4 below the
// FitOrder setting, columns 5 and 6 above PosResidual, column 8 above MagResidual.
bool ResultsCellOutOfLimit(int column, const std::string& text);

}  // namespace qm

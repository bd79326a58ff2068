/*
 * Builds the nine text cells of a results grid row and decides which cells to draw red. It reads
 * each cell's text back as a number and compares it with the tolerances in the global Settings, so
 * the red marks follow what the cell actually shows.
 */
#include "quillmere/reduction/results_grid.h"

#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"

namespace qm {
namespace {

// The cell's number without its unit characters; 0 when none is left.
double CellNumber(const std::string& text, std::string_view drop) {
  // Keeps only the characters not listed in `drop`, so the unit is gone before parsing. For
  // example, "0.45\"" with drop " \"" leaves "0.45", and a text that is all unit parses as nothing
  // and gives 0.
  std::string digits;
  for (char c : text)
    if (drop.find(c) == std::string_view::npos) digits += c;
  ParsedFloat parsed = StrToFloatFlag(digits, true, true);
  return parsed.ok() ? parsed.value : 0;
}

}  // namespace

std::array<std::string, 9> ResultsCells(const ResultsRow& row) {
  auto residual = [](float v) { return FloatToStrFix(4, 2, false, v); };
  return {row.file_name,
          std::to_string(row.count),
          std::to_string(row.matched),
          std::to_string(row.astrometric),
          std::to_string(row.fit_order),
          residual(row.mean_dra) + "\"",
          residual(row.mean_ddec) + "\"",
          std::to_string(row.photometric),
          residual(row.mean_dmag) + "mag"};
}

bool ResultsCellOutOfLimit(int column, const std::string& text) {
  const TSettings& s = Settings;
  switch (column) {
    // Column 3 is "Ref./Ast.": a plate fit with five or fewer reference stars counts as too few,
    // and an unparsable cell (0) is red too.
    case 3: return CellNumber(text, " ") <= 5;
    case 4: return CellNumber(text, " r") < s.FitOrder;
    case 5:
    case 6: return CellNumber(text, " \"") > s.PosResidual;
    case 8: return CellNumber(text, " mag") > s.MagResidual;
    default: return false;
  }
}

}  // namespace qm

// Operations on a loaded image as a whole: dark and flat calibration, sky level, mirroring and
// the header listing.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "quillmere/core/calibration_rows.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/fits_reader.h"
#include "quillmere/core/histogram.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/row_bands.h"
#include "quillmere/core/text_format.h"

namespace qm {

// No frame, an unloaded frame, or a correction already done means skip. Equal sizes mean apply.
// Otherwise the user chooses between going on without the correction and cancelling.
TCCD::Correction TCCD::CorrectionWith(UserInterface& ui, const TCCD* frame, bool done,
                                      const std::string& what) const {
  if (!frame || !frame->Loaded || done) return Correction::kSkip;
  if (Width == frame->Width && Height == frame->Height) return Correction::kApply;
  // OK goes on without the correction, Cancel aborts.
  return ui.Ask("Warning",
                "Size of " + what + " and Image does not match.\rPress 'OK' to continue without " +
                    what + " correction, or 'Cancel' to abort.",
                Buttons::OkCancel) == ModalResult::Ok
             ? Correction::kSkip
             : Correction::kCancel;
}

bool TCCD::SubtractDark(UserInterface& ui, const TCCD* dark, TProgressWin* progress) {
  const Correction correction = CorrectionWith(ui, dark, DarkSubtracted, "Dark Frame");
  // The result is true when the correction is applied or skipped, and false only when the user
  // cancelled. A skip leaves DarkSubtracted and DarkFile unchanged.
  if (correction != Correction::kApply) return correction == Correction::kSkip;
  // Each run writes only its own rows of this image and reads the same rows of the dark, so runs
  // do not overlap.
  ForRowRuns(Height, Width, progress, [&](int y0, int y1, int) {
    for (int y = y0; y < y1; ++y) SubtractDarkRow(Row(y), dark->Row(y), Width);
  });
  // Setting the flag makes a later call skip through CorrectionWith instead of subtracting twice.
  DarkSubtracted = true;
  DarkFile = dark->FileName;
  return true;
}

bool TCCD::ApplyFlat(UserInterface& ui, const TCCD* flat, TProgressWin* progress) {
  const Correction correction = CorrectionWith(ui, flat, FlatApplied, "Flat Field");
  if (correction != Correction::kApply) return correction == Correction::kSkip;
  // The divisor is built once from the flat and then read by every row run.
  const FlatDivisor divisor(*flat);
  ForRowRuns(Height, Width, progress, [&](int y0, int y1, int) {
    for (int y = y0; y < y1; ++y) divisor.ApplyRow(Row(y), flat->Row(y), Width);
  });
  FlatApplied = true;
  FlatFile = flat->FileName;
  return true;
}

uint16_t TCCD::SkyLevel(float p) const {
  THistogram histogram;
  histogram.Compute(*this, 0, nullptr, Height - 1, Width - 1, 0);
  // PercentBelow(0) is 0, so this asks for percentile p itself. The missing pixels (level 0) are
  // not part of the count.
  return histogram.GetPercentile(p + histogram.PercentBelow(0));
}

void TCCD::SubtractSkyLevel(float p, TProgressWin* progress) {
  const uint16_t level = SkyLevel(p);
  if (level == 0) return;
  ForRowRuns(Height, Width, progress, [&](int y0, int y1, int) {
    for (int y = y0; y < y1; ++y) {
      uint16_t* row = Row(y);
      // Values at or below the level become 0 instead of wrapping. With level 100, 90 becomes 0
      // and 350 becomes 250.
      for (int x = 0; x < Width; ++x) row[x] = row[x] > level ? uint16_t(row[x] - level) : 0;
    }
  });
}

void TCCD::FlipHorizontal(bool redraw, bool clear_plate) {
  // Each row is reversed in place. The plate solution is cleared when asked, and the WCS is
  // mirrored across the width so coordinates follow the pixels.
  for (int y = 0; y < Height; ++y) std::reverse(Row(y), Row(y) + Width);
  if (clear_plate) PlateX = PlateY = {};
  FlipWCSHorizontal(WCS, Width);
  if (redraw) RenderBitmap(nullptr);
}

void TCCD::FlipVertical(bool redraw, bool clear_plate) {
  // Row y swaps with row Height-1-y over the first half. Height 5 swaps 0 with 4 and 1 with 3, and
  // the middle row stays put.
  for (int y = 0; y < Height / 2; ++y) std::swap_ranges(Row(y), Row(y) + Width, Row(Height - 1 - y));
  if (clear_plate) PlateX = PlateY = {};
  FlipWCSVertical(WCS, Height);
  if (redraw) RenderBitmap(nullptr);
}

std::vector<std::string> TCCD::GetHeaderLines() const {
  std::vector<std::string> lines;
  // FITS headers come from the card reader; any other file type is read as SBIG text.
  if (FileType == kFileFits) {
    for (const std::string& card : ReadFITSHeaderCards(FileName)) lines.push_back(TrimLeftBlanks(card));
    return lines;
  }
  // An SBIG header fills the file's first 2048 bytes.
  std::ifstream file(FileName, std::ios::binary);
  std::string header(2048, '\0');
  file.read(header.data(), std::streamsize(header.size()));
  // Reads at most 2048 bytes. A shorter file is cut to what was read, so the zero fill does not
  // turn into lines.
  header.resize(size_t(file.gcount()));
  std::istringstream in(header);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(TrimLeftBlanks(RemoveChar(line, '\r')));
    // Lines are kept up to and including the first whose first word is END, in any case.
    if (UpperCaseStr(ReadWord(lines.back())) == "END") break;
  }
  return lines;
}

}  // namespace qm

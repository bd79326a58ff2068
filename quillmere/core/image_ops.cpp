// Operations on a loaded image as a whole: dark and flat calibration, sky level, mirroring and
// the header listing.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/fits_reader.h"
#include "quillmere/core/histogram.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/row_bands.h"
#include "quillmere/core/text_format.h"

namespace qm {
namespace {

// The size question before a calibration: OK goes on without it, Cancel aborts.
bool SizesMatchOrUserGoesOn(UserInterface& ui, const TCCD& image, const TCCD& other,
                            const std::string& what) {
  if (image.Width == other.Width && image.Height == other.Height) return true;
  return ui.Ask("Warning",
                "Size of " + what + " and Image does not match.\rPress 'OK' to continue without " +
                    what + " correction, or 'Cancel' to abort.",
                Buttons::OkCancel) == ModalResult::Ok;
}

}  // namespace

bool TCCD::SubtractDark(UserInterface& ui, const TCCD* dark, TProgressWin* progress) {
  if (!dark || !dark->Loaded || DarkSubtracted) return true;
  if (Width != dark->Width || Height != dark->Height)
    return SizesMatchOrUserGoesOn(ui, *this, *dark, "Dark Frame");
  ForRowBands(Height, Width, progress, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint16_t* row = Row(y);
      const uint16_t* d = dark->Row(y);
      for (int x = 0; x < Width; ++x) row[x] = row[x] > d[x] ? uint16_t(row[x] - d[x]) : 0;
    }
  });
  DarkSubtracted = true;
  DarkFile = dark->FileName;
  return true;
}

bool TCCD::ApplyFlat(UserInterface& ui, const TCCD* flat, TProgressWin* progress) {
  if (!flat || !flat->Loaded || FlatApplied) return true;
  if (Width != flat->Width || Height != flat->Height)
    return SizesMatchOrUserGoesOn(ui, *this, *flat, "Flat Field");
  THistogram histogram;
  histogram.Compute(*flat, 0, nullptr, flat->Height - 1, flat->Width - 1, 0);
  const double median = histogram.GetPercentile(50.0f);
  // f / M once per flat value; the division per pixel stays as it was.
  std::vector<double> relative(65536);
  for (int f = 1; f < 65536; ++f) relative[size_t(f)] = f / median;
  ForRowBands(Height, Width, progress, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint16_t* row = Row(y);
      const uint16_t* f = flat->Row(y);
      for (int x = 0; x < Width; ++x) {
        if (f[x] == 0) continue;
        const double v = std::nearbyint(row[x] / relative[f[x]]);
        row[x] = uint16_t(std::min(v, 65535.0));
      }
    }
  });
  FlatApplied = true;
  FlatFile = flat->FileName;
  return true;
}

uint16_t TCCD::SkyLevel(float p) const {
  THistogram histogram;
  histogram.Compute(*this, 0, nullptr, Height - 1, Width - 1, 0);
  return histogram.GetPercentile(p + histogram.PercentBelow(0));
}

void TCCD::SubtractSkyLevel(float p, TProgressWin* progress) {
  const uint16_t level = SkyLevel(p);
  if (level == 0) return;
  ForRowBands(Height, Width, progress, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint16_t* row = Row(y);
      for (int x = 0; x < Width; ++x) row[x] = row[x] > level ? uint16_t(row[x] - level) : 0;
    }
  });
}

void TCCD::FlipHorizontal(bool redraw, bool clear_plate) {
  for (int y = 0; y < Height; ++y) std::reverse(Row(y), Row(y) + Width);
  if (clear_plate) PlateX = PlateY = {};
  FlipWCSHorizontal(WCS, Width);
  if (redraw) RenderBitmap(nullptr);
}

void TCCD::FlipVertical(bool redraw, bool clear_plate) {
  for (int y = 0; y < Height / 2; ++y) std::swap_ranges(Row(y), Row(y) + Width, Row(Height - 1 - y));
  if (clear_plate) PlateX = PlateY = {};
  FlipWCSVertical(WCS, Height);
  if (redraw) RenderBitmap(nullptr);
}

std::vector<std::string> TCCD::GetHeaderLines() const {
  std::vector<std::string> lines;
  if (FileType == kFileFits) {
    for (const std::string& card : ReadFITSHeaderCards(FileName)) lines.push_back(TrimLeftBlanks(card));
    return lines;
  }
  // An SBIG header fills the file's first 2048 bytes.
  std::ifstream file(FileName, std::ios::binary);
  std::string header(2048, '\0');
  file.read(header.data(), std::streamsize(header.size()));
  header.resize(size_t(file.gcount()));
  std::istringstream in(header);
  std::string line;
  while (std::getline(in, line)) {
    lines.push_back(TrimLeftBlanks(RemoveChar(line, '\r')));
    if (UpperCaseStr(ReadWord(lines.back())) == "END") break;
  }
  return lines;
}

}  // namespace qm

// Display mapping: the automatic range, the 65536-entry look-up table and the 8-bit picture.
#include "quillmere/core/display_map.h"

#include <algorithm>
#include <cmath>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/histogram.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/row_bands.h"
#include "quillmere/core/settings.h"

namespace qm {
namespace {

// Packs the colour as 0x00BBGGRR with red in the low byte, so Rgb(128, 0, 0) is 0x000080 and
// Rgb(0, 0, 128) is 0x800000.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// One row through the look-up table, into palette indices or true colours. The arguments are
// locals, so the stores cannot alias them and the loop keeps them in registers.
template <class Out>
void MapRow(const uint16_t* row, int width, const uint32_t* lut, Out* out) {
  // Out is uint8_t for the palette form and uint32_t for true colour. The conversion keeps only
  // the low byte of the entry in the palette form. Palette tables hold indices 0..236 with step 1,
  // so no index is cut.
  for (int x = 0; x < width; ++x) out[x] = Out(lut[row[x]]);
}

// This is the highest level index. In the palette form it is 236, the last grey. In the
// true-colour form it is 255, and the level is later multiplied by kGreyStep.
int Levels(const TDisplayBitmap& bitmap) { return bitmap.Palette() ? kPaletteGreys : 255; }

}  // namespace

// Only the vector of the current form is sized. Clearing first means every kept element is
// value-initialised again rather than left from the previous picture.
void TDisplayBitmap::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  const size_t n = size_t(width) * size_t(height);
  // Rendering writes every pixel.
  if (palette_) indices_.clear(), indices_.resize(n);
  else colors_.clear(), colors_.resize(n);
}

// The palette form turns its index into a colour through GrayPalette(), so both forms answer in
// 0x00BBGGRR.
uint32_t TDisplayBitmap::ColorAt(int x, int y) const {
  return palette_ ? GrayPalette()[IndexRow(y)[x]] : ColorRow(y)[x];
}

// The table is built once, on the first call, as a function-local static. Indices 0..236 are
// greys: i/236·255 is rounded and repeated in red, green and blue by kGreyStep. For example, i =
// 118 gives 127.5, which rounds to 128, giving 0x808080. The 19 system colours fill indices
// 237..255, which is exactly the rest of the 256.
const std::array<uint32_t, 256>& GrayPalette() {
  static const std::array<uint32_t, 256> palette = [] {
    std::array<uint32_t, 256> p{};
    for (int i = 0; i <= kPaletteGreys; ++i)
      p[size_t(i)] = uint32_t(std::nearbyint(i / double(kPaletteGreys) * 255)) * kGreyStep;
    const uint32_t system_colors[19] = {
        Rgb(0, 0, 0),       Rgb(128, 0, 0),     Rgb(0, 128, 0),     Rgb(128, 128, 0),
        Rgb(0, 0, 128),     Rgb(128, 0, 128),   Rgb(0, 128, 128),   Rgb(128, 128, 128),
        Rgb(192, 192, 192), Rgb(255, 0, 0),     Rgb(0, 255, 0),     Rgb(255, 255, 0),
        Rgb(0, 0, 255),     Rgb(255, 0, 255),   Rgb(0, 255, 255),   Rgb(255, 255, 255),
        Rgb(192, 220, 192), Rgb(166, 202, 240), Rgb(255, 251, 240)};
    std::copy(std::begin(system_colors), std::end(system_colors), p.begin() + kPaletteGreys + 1);
    return p;
  }();
  return palette;
}

// Setting 8 or 0 selects the palette form and 24 selects true colour.
bool UseGrayPalette() { return Settings.Bitmap == 8 || Settings.Bitmap == 0; }

TDisplayBitmap CreateDisplayBitmap() { return TDisplayBitmap(UseGrayPalette()); }

// Gives an inclusive rectangle. A right or bottom overscan of n ends the range at Width − n or
// Height − n. When the margins leave a range empty, columns reset only x1 to Width − 1, while rows
// reset both ends.
void TCCD::DisplayRangeRegion(int& x0, int& y0, int& x1, int& y1) const {
  x0 = Settings.OverscanLeft;
  x1 = Settings.OverscanRight ? Width - Settings.OverscanRight : Width - 1;
  y0 = Settings.OverscanTop;
  y1 = Settings.OverscanBottom ? Height - Settings.OverscanBottom : Height - 1;
  if (x1 <= x0) x1 = Width - 1;
  if (y1 <= y0) y0 = 0, y1 = Height - 1;
}

void TCCD::AutoDisplayRange(bool invert, int mode, TProgressWin* progress) {
  int x0, y0, x1, y1;
  DisplayRangeRegion(x0, y0, x1, y1);
  THistogram histogram;
  histogram.Compute(*this, x0, progress, y1, x1, y0);
  SetDisplayRangeFrom(histogram, invert, mode);
}

void TCCD::SetDisplayRangeFrom(const THistogram& histogram, bool invert, int mode) {
  int low, high;
  if (mode == 0) {
    const int median = histogram.GetPercentile(50.0f);
    int s = median - histogram.GetPercentile(15.87f);
    if (s < 16) s = std::max(s, histogram.GetPercentile(65.87f) - median);
    low = median - int(std::nearbyint(3.0 * s));
    high = median + int(std::nearbyint(6.0 * s));
  } else {
    low = histogram.GetPercentile(20.0f);
    high = histogram.GetPercentile(99.9f);
  }
  low = std::max(low, 0);
  high = std::min(high, 65535);
  SetDisplayRange(uint16_t(low), std::max(high - low, 16), false, false, invert);
}

// Builds the 65536-entry table from pixel value to index, times the step in true-colour form. With
// invert, index i becomes n − i. The linear scale is worked in the next comment. The logarithmic
// scale gives ln(v − low)·n/ln(range), which is 0 at v = low + 1 and n at v = low + range. The
// logarithm uses a range of at least 2 so the divisor is never ln 1 = 0.
void TCCD::SetDisplayRange(uint16_t low, int range, bool redraw, bool logarithmic, bool invert) {
  range = std::max(range, 1);  // a zero range from a dialog would divide by zero
  DisplayLow = low;
  DisplayHigh = uint16_t(std::min(int(low) + range, 65535));
  LogDisplay = logarithmic;
  const int n = Levels(bitmap_);
  const uint32_t step = bitmap_.Palette() ? 1 : kGreyStep;
  const double log_range = std::log(double(std::max(range, 2)));
  auto entry = [&](int index) { return uint32_t(invert ? n - index : index) * step; };
  // Levels up to low give index 0 and from low + range on index n, in both scales: only the
  // levels between are computed.
  const int top = std::min(int(low) + range, 65536);
  std::fill(lut_.begin(), lut_.begin() + low + 1, entry(0));
  // For example, low = 1000, range = 180 and n = 236 map v = 1090 linearly to 90/180·236 = 118.
  for (int v = low + 1; v < top; ++v) {
    const double t = logarithmic ? std::log(double(v - low)) * n / log_range
                                 : std::clamp(std::nearbyint(double(v - low) / range * n), 0.0,
                                              double(n));
    lut_[size_t(v)] = entry(int(std::nearbyint(t)));
  }
  // top is at most 65536, so when low + range passes the last level this fill is empty.
  std::fill(lut_.begin() + top, lut_.end(), entry(n));
  if (redraw) RenderBitmap(nullptr);
}

void TCCD::RenderBitmap(TProgressWin* progress) {
  // Each run [y0, y1) handed over by ForRowRuns maps its rows independently of the others,
  // straight from the image rows into the bitmap.
  ForRowRuns(Height, Width, progress, [this](int y0, int y1, int) {
    for (int y = y0; y < y1; ++y) {
      if (bitmap_.Palette()) MapRow(Row(y), Width, lut_.data(), bitmap_.IndexRow(y));
      else MapRow(Row(y), Width, lut_.data(), bitmap_.ColorRow(y));
    }
  });
}

// Always produces true colour, with each source pixel filling a scale × scale block. A different
// low/high temporarily rebuilds the table. The table and the display fields are restored at the
// end, so the window's own mapping is unchanged.
TDisplayBitmap TCCD::DrawToBitmap(int x0, int y0, int width, int height, uint16_t low,
                                  uint16_t high, bool invert, int scale, TProgressWin* progress) {
  const std::vector<uint32_t> saved_lut = lut_;
  const uint16_t saved_low = DisplayLow, saved_high = DisplayHigh;
  const bool saved_log = LogDisplay;
  if (low != DisplayLow || high != DisplayHigh)
    SetDisplayRange(low, std::max(int(high) - int(low), 16), false, false, invert);
  TDisplayBitmap picture(false);
  picture.Resize(width * scale, height * scale);
  for (int y = 0; y < height; ++y) {
    if (progress && height) progress->SetFraction(double(y) / height);
    for (int x = 0; x < width; ++x) {
      // Palette indices become their grey, so both table forms give true colours here.
      const uint32_t entry = lut_[GetPixel(x0 + x, y0 + y)];
      // In the palette form the table holds indices, so they go through the grey palette.
      const uint32_t color = bitmap_.Palette() ? GrayPalette()[entry] : entry;
      for (int dy = 0; dy < scale; ++dy)
        std::fill_n(picture.ColorRow(y * scale + dy) + x * scale, scale, color);
    }
  }
  lut_ = saved_lut;
  DisplayLow = saved_low;
  DisplayHigh = saved_high;
  LogDisplay = saved_log;
  return picture;
}

}  // namespace qm

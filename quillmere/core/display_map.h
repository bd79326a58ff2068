#pragma once
// The 8-bit picture the windows show: either palette indices into the grey palette (237 greys
// and the 19 static system colours) or true colours 0x00BBGGRR. The desktop layer only wraps it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quillmere/core/large_buffer.h"

namespace qm {

inline constexpr int kPaletteGreys = 236;  // highest grey index of the palette form
inline constexpr uint32_t kGreyStep = 65793;  // 0x010101: one grey level in red, green, blue

class TDisplayBitmap {
 public:
  explicit TDisplayBitmap(bool palette) : palette_(palette) {}
  bool Palette() const { return palette_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  void Resize(int width, int height);
  // Palette form: one index byte per pixel, rows top down.
  uint8_t* IndexRow(int y) { return indices_.data() + size_t(y) * size_t(width_); }
  const uint8_t* IndexRow(int y) const { return indices_.data() + size_t(y) * size_t(width_); }
  // True-colour form: one 0x00BBGGRR colour per pixel.
  uint32_t* ColorRow(int y) { return colors_.data() + size_t(y) * size_t(width_); }
  const uint32_t* ColorRow(int y) const { return colors_.data() + size_t(y) * size_t(width_); }
  // Colour of pixel (x, y) in either form.
  uint32_t ColorAt(int x, int y) const;

 private:
  bool palette_;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t, LargeBufferAllocator<uint8_t>> indices_;
  std::vector<uint32_t, LargeBufferAllocator<uint32_t>> colors_;
};

// The 256 colours of the palette form, 0x00BBGGRR.
const std::array<uint32_t, 256>& GrayPalette();

// The display setting `Bitmap`: 8 the palette form, 24 true colour, 0 automatic. Indexed 8-bit
// pictures always display on this platform, so automatic chooses the palette form.
bool UseGrayPalette();
TDisplayBitmap CreateDisplayBitmap();

}  // namespace qm

#pragma once
// PNG written row by row, so a picture too large to hold (a banded save of a large view) never
// needs to be in memory whole: 8-bit samples, 1 to 4 a pixel (grey, grey+alpha, RGB, RGBA),
// not interlaced, 72 dpi.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace fw {

class PngRowWriter {
 public:
  using Sink = std::function<void(std::string_view bytes)>;  // may throw
  // Throws ImageError when libpng refuses the header.
  PngRowWriter(Sink sink, int width, int height, int samplesPerPixel);
  ~PngRowWriter();
  PngRowWriter(const PngRowWriter&) = delete;
  PngRowWriter& operator=(const PngRowWriter&) = delete;

  void writeRow(const uint8_t* row);  // width x samples bytes, top row first
  void finish();                      // after the last row

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fw

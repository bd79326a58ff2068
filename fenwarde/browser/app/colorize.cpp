/*
 * Recolours an image by passing each 8-bit level through one 256-entry lookup table per output
 * channel. The tables are built once from the black, grey and white colours and the split level g.
 * Pixels are read straight from the row bytes when the source is interleaved 8-bit integer data.
 * Otherwise they are read through sample() and first converted to 8 bits.
 */
#include "fenwarde/browser/app/colorize.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fw {
namespace {

using Table = std::array<uint8_t, 256>;

// One channel's 256 levels: anchors (0, b), (g, m), (1, w) joined by straight lines.
Table channelTable(double g, double b, double m, double w) {
  Table table;
  for (int i = 0; i < 256; ++i) {
    const double level = i / 255.0;
    double v;
    // With g = 1 every level takes this branch, and with g = 0 only level 0 does, taking m;
    // neither case reaches a division by zero. Example: g = 0.5, b = 0, m = 0.5 at level 0.25
    // gives 0.5 * 0.25 / 0.5 = 0.25.
    if (level <= g)
      v = g > 0 ? b + (m - b) * level / g : m;
    else
      v = w + (m - w) * (1 - level) / (1 - g);
    // Clamping keeps anchor colours outside 0..1 within a byte, and lround gives the nearest
    // level.
    table[size_t(i)] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  }
  return table;
}

// A sample as an 8-bit level.
uint8_t level8(const BitmapRep& source, int x, int y, int s) {
  const double v = source.sample(x, y, s);
  if (source.isFloat()) return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  // 65535 / 257 = 255, so dividing by 257 maps the full 16-bit range onto 0..255.
  if (source.bitsPerSample() == 16) return uint8_t(std::lround(v / 257.0));
  return uint8_t(v);
}

}  // namespace

std::shared_ptr<BitmapRep> colorizeByMappingGray(const BitmapRep& source, double g, const Colour& grey,
                                                 const Colour& black, const Colour& white) {
  // NaN would pass through std::clamp unchanged, so it is replaced by 0.5 first.
  g = std::clamp(std::isnan(g) ? 0.5 : g, 0.0, 1.0);
  const Table tables[3] = {channelTable(g, black.red, grey.red, white.red),
                           channelTable(g, black.green, grey.green, white.green),
                           channelTable(g, black.blue, grey.blue, white.blue)};
  const int w = source.pixelsWide(), h = source.pixelsHigh();
  auto out = std::make_shared<BitmapRep>(BitmapLayout{w, h, 8, 3, false, false, false});
  out->setSize(source.size());
  // A source with fewer than three colours, such as grey with or without alpha, feeds its sample 0
  // to all three tables.
  const int colours = source.numColors() >= 3 ? 3 : 1;
  // Sample s of pixel x sits at byte x * bytesPerPixel + s only for interleaved 8-bit integer
  // data; every other layout goes through level8.
  const bool fast = source.bitsPerSample() == 8 && !source.isFloat() && !source.isPlanar();
  const int stride = fast ? source.bytesPerPixel() : 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* o = out->rowData(0, y);
    const uint8_t* in = fast ? source.rowData(0, y) : nullptr;
    for (int x = 0; x < w; ++x, o += 3) {
      for (int c = 0; c < 3; ++c) {
        const int s = colours == 3 ? c : 0;
        const uint8_t level = fast ? in[x * stride + s] : level8(source, x, y, s);
        o[c] = tables[c][level];
      }
    }
  }
  return out;
}

}  // namespace fw

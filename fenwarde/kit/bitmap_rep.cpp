/*
 * Checks a bitmap layout, sizes one byte buffer for it, and reads single samples or whole pixels
 * out of that buffer. byteCount is the gate: the constructor runs it before the buffer exists, and
 * the codecs also call it alone to refuse a picture before their libraries allocate. Planes lie
 * one after another in the buffer, and rows have no padding, so every offset comes from
 * bytesPerRow and bytesPerPlane. sample finds one stored value in either meshed or planar order,
 * spreadPixel fans those values into four slots, and get16BitPixel and getFloatPixel convert
 * through it.
 */
#include "fenwarde/kit/bitmap_rep.h"

#include <algorithm>
#include <cstring>

namespace fw {

// The product is taken in 64 bits so that large sides cannot overflow int. For example, 100 x 50
// pixels with 3 samples at 16 bits gives 100 * 50 * 3 * 2 = 30000 bytes.
int64_t BitmapRep::byteCount(const BitmapLayout& l) {
  const bool depth_ok = l.isFloat ? l.bitsPerSample == 32 : (l.bitsPerSample == 8 || l.bitsPerSample == 16);
  // With alpha, the sample count must be even, so only grey+alpha (2) and RGBA (4) pass. For
  // example, 3 samples with hasAlpha is refused.
  if (l.pixelsWide <= 0 || l.pixelsHigh <= 0 || l.samplesPerPixel < 1 || l.samplesPerPixel > 4 ||
      !depth_ok || (l.hasAlpha && l.samplesPerPixel % 2 != 0))
    throw ImageError("unsupported picture layout");
  const int64_t bytes =
      int64_t(l.pixelsWide) * l.pixelsHigh * l.samplesPerPixel * (l.bitsPerSample / 8);
  if (bytes > kMaxDecodedBytes)
    throw ImageError("picture too large: " + std::to_string(l.pixelsWide) + " x " +
                     std::to_string(l.pixelsHigh) + " pixels");
  return bytes;
}

// byteCount runs in the initializer list, so an invalid or oversized layout throws before the
// vector allocates anything.
BitmapRep::BitmapRep(const BitmapLayout& layout)
    : layout_(layout), size_(layout.pixelsWide, layout.pixelsHigh), data_(size_t(byteCount(layout))) {}

// For 16-bit RGB this gives 16 when planar and 48 when meshed, because a planar row holds only one
// sample per pixel.
int BitmapRep::bitsPerPixel() const {
  return layout_.planar ? layout_.bitsPerSample : layout_.bitsPerSample * layout_.samplesPerPixel;
}

// No row padding: a 10-pixel meshed 8-bit RGB row is exactly 30 bytes.
int64_t BitmapRep::bytesPerRow() const { return int64_t(layout_.pixelsWide) * bitsPerPixel() / 8; }

// For a meshed layout the pointer is to that sample in the first pixel. For example, index 2 of
// 16-bit RGB is 4 bytes past the row start. Callers then step by bytesPerPixel.
const uint8_t* BitmapRep::bitmapDataForColor(int index) const {
  index = std::clamp(index, 0, numColors() - 1);
  if (isPlanar()) return planeData(index);
  if (numColors() == 1) return planeData(0);
  return planeData(0) + index * byteDepth();
}

double BitmapRep::sample(int x, int y, int s) const {
  if (x < 0 || y < 0 || x >= pixelsWide() || y >= pixelsHigh() || s < 0 || s >= samplesPerPixel())
    throw std::out_of_range("pixel outside the picture");
  // In meshed order the byte offset is (x * samples + s) * byteDepth. For example, x = 2 and s = 1
  // in 16-bit RGB gives (6 + 1) * 2 = 14.
  const uint8_t* p = isPlanar() ? rowData(s, y) + int64_t(x) * byteDepth()
                                : rowData(0, y) + (int64_t(x) * samplesPerPixel() + s) * byteDepth();
  // byteCount allows only 8, 16 or 32 bits, so the default case is the 32-bit float sample. memcpy
  // reads the value without assuming the address is aligned.
  switch (bitDepth()) {
    case 8:
      return *p;
    case 16: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// The samples of a pixel spread to four: (grey, grey, grey, alpha) or (r, g, b, alpha); the
// slot of a missing alpha keeps what `out` held.
template <class T, class Convert>
static void spreadPixel(const BitmapRep& rep, T out[4], int x, int y, Convert convert) {
  // With alpha, the last sample is alpha, so a 2-sample pixel has one colour (grey) and a 4-sample
  // pixel has three.
  const int n = rep.samplesPerPixel();
  const int colours = rep.hasAlpha() ? n - 1 : n;
  if (colours == 1) {
    out[0] = out[1] = out[2] = convert(rep.sample(x, y, 0));
  } else {
    for (int s = 0; s < 3; ++s) out[s] = convert(rep.sample(x, y, s));
  }
  if (rep.hasAlpha()) out[3] = convert(rep.sample(x, y, n - 1));
}

void BitmapRep::get16BitPixel(uint16_t out[4], int x, int y) const {
  const int depth = bitDepth();
  spreadPixel(*this, out, x, y, [depth](double v) -> uint16_t {
    if (depth == 16) return uint16_t(v);
    // Shifting rather than scaling maps 255 to 65280, not 65535.
    if (depth == 8) return uint16_t(unsigned(v) << 8);
    // Float is clamped to 0..1 and rounded: 0.5 becomes 32768.
    return uint16_t(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5);
  });
}

void BitmapRep::getFloatPixel(float out[4], int x, int y) const {
  const int depth = bitDepth();
  spreadPixel(*this, out, x, y, [depth](double v) -> float {
    // The factors are 1/255 and 1/65535, so 255 and 65535 both map to about 1.0. Float samples
    // pass through unclamped.
    if (depth == 8) return float(v) * 0.003921569f;
    if (depth == 16) return float(v) * 1.5259022e-5f;
    return float(v);
  });
}

QString BitmapRep::imageSignature() const {
  // The pieces have fixed widths so that signatures line up in columns. For example, meshed 8-bit
  // RGB at 640 x 480 reads "RGB   8bit int   1 plane  (meshed) 640 x 480".
  const char* model = samplesPerPixel() <= 2 ? "Gray" : hasAlpha() ? "RGBA" : "RGB ";
  const QString type = isFloat() ? QStringLiteral("32bit float")
                                 : QString::asprintf("%2dbit int  ", bitDepth());
  const char* planes = !isPlanar() ? "plane  (meshed)" : numberOfPlanes() == 1 ? "plane (planar)"
                                                                                : "planes (planar)";
  return QString("%1 %2 %3 %4 %5 x %6")
      .arg(model, type)
      .arg(numberOfPlanes())
      .arg(planes)
      .arg(pixelsWide())
      .arg(pixelsHigh());
}

}  // namespace fw

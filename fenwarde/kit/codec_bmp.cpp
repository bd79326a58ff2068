// BMP through Qt's reader (under an allocation limit) and writer.
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <cstdlib>
#include <cstring>

#include "fenwarde/kit/codecs.h"

namespace fw::codec {
namespace {

// Reads a little-endian unsigned value of 1 to 4 bytes starting at `at`. For example, bytes 36 00
// 00 00 give 54. The caller must ensure that at + bytes is within b.
uint32_t le(QByteArrayView b, qsizetype at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
  return v;
}

// Qt shows a truncated uncompressed BMP with its missing rows blank: refuse it instead.
void requireWholePixelData(QByteArrayView b) {
  if (b.size() < 26) throw ImageError("BMP: file truncated");
  // Offset 14 holds the size of the info header. 12 is the old core header with 16-bit dimensions.
  // 40 and above hold signed 32-bit dimensions, where a negative height marks rows stored
  // top-down, hence the abs.
  const uint32_t header = le(b, 14, 4);
  int64_t width = 0, height = 0, bits = 0, compression = 0;
  if (header == 12) {
    width = le(b, 18, 2);
    height = le(b, 20, 2);
    bits = b.size() >= 26 ? le(b, 24, 2) : 0;
  } else if (header >= 40 && b.size() >= 34) {
    width = int32_t(le(b, 18, 4));
    height = std::abs(int64_t(int32_t(le(b, 22, 4))));
    bits = le(b, 28, 2);
    compression = le(b, 30, 4);
  } else {
    throw ImageError("BMP: damaged header");
  }
  // Only uncompressed (0) and bitfield (3, 6) data have a fixed size that can be computed from the
  // header.
  if (compression != 0 && compression != 3 && compression != 6) return;  // run-length data: Qt checks
  // Rows are padded to 4 bytes. For example, 10 pixels at 24 bits give (240 + 31) / 32 * 4 = 32
  // bytes.
  const int64_t row = (width * bits + 31) / 32 * 4;
  if (width <= 0 || height <= 0 || bits <= 0) throw ImageError("BMP: damaged header");
  // The sides are capped to fit int, and the worst case of 8-bit RGBA is checked. For example,
  // 20000 x 20000 x 4 bytes exceeds 1 GiB and throws here, before Qt decodes anything.
  BitmapRep::byteCount({int(std::min<int64_t>(width, 1 << 30)), int(std::min<int64_t>(height, 1 << 30)),
                        8, 4, true, false, false});
  // The offset at 10 is where the pixel data starts, and all height rows must follow it.
  if (int64_t(b.size()) < int64_t(le(b, 10, 4)) + row * height) throw ImageError("BMP: file truncated");
}

}  // namespace

std::shared_ptr<BitmapRep> decodeBmp(QByteArrayView bytes) {
  requireWholePixelData(bytes);
  // The wrapper borrows the caller's bytes, so they must stay alive until reading ends, which
  // happens inside this call.
  QByteArray data = QByteArray::fromRawData(bytes.data(), bytes.size());  // no copy
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  // The limit is given in MiB: 1 GiB >> 20 = 1024.
  reader.setAllocationLimit(int(kMaxDecodedBytes >> 20));  // [MiB]
  const QSize claimed = reader.size();
  if (!claimed.isValid()) throw ImageError("BMP: damaged header");
  BitmapRep::byteCount({claimed.width(), claimed.height(), 8, 4, true, false, false});
  QImage image = reader.read();
  if (image.isNull()) throw ImageError("BMP: " + reader.errorString().toStdString());
  BitmapLayout layout;
  layout.pixelsWide = image.width();
  layout.pixelsHigh = image.height();
  // Each conversion gives a format whose samples match the layout's 4, 1 or 3 bytes per pixel. The
  // copy still goes row by row, because QImage pads its scanlines to 4 bytes and BitmapRep does
  // not.
  if (image.hasAlphaChannel()) {
    image.convertTo(QImage::Format_RGBA8888);
    layout.samplesPerPixel = 4;
    layout.hasAlpha = true;
  } else if (image.depth() <= 8 && image.isGrayscale()) {  // a grey palette; 24-bit stays colour
    image.convertTo(QImage::Format_Grayscale8);
    layout.samplesPerPixel = 1;
  } else {
    image.convertTo(QImage::Format_RGB888);
    layout.samplesPerPixel = 3;
  }
  auto rep = std::make_shared<BitmapRep>(layout);
  for (int y = 0; y < layout.pixelsHigh; ++y)
    std::memcpy(rep->rowData(0, y), image.constScanLine(y), size_t(rep->bytesPerRow()));
  constexpr double kInchesPerMetre = 0.0254;
  // Dots per metre times 0.0254 gives dots per inch. For example, 2835 is about 72 dpi.
  rep->setSize(QSizeF(pointsAt(layout.pixelsWide, image.dotsPerMeterX() * kInchesPerMetre),
                      pointsAt(layout.pixelsHigh, image.dotsPerMeterY() * kInchesPerMetre)));
  return rep;
}

QByteArray encodeBmp(const BitmapRep& rgb8) {
  const int w = rgb8.pixelsWide(), h = rgb8.pixelsHigh(), n = rgb8.samplesPerPixel();
  // Two samples (grey+alpha) fall through to RGBA8888 and are widened in the loop below. A null
  // image means the allocation failed.
  QImage image(w, h, n == 1 ? QImage::Format_Grayscale8 : n == 3 ? QImage::Format_RGB888
                                                                 : QImage::Format_RGBA8888);
  if (image.isNull()) throw ImageError("BMP: out of memory");
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = rgb8.rowData(0, y);
    uchar* dst = image.scanLine(y);
    // For 1, 3 and 4 samples, a source row is byte for byte a Qt scanline when the samples are
    // 8-bit and meshed.
    if (n != 2) {
      std::memcpy(dst, src, size_t(rgb8.bytesPerRow()));
      continue;
    }
    // Grey is copied into red, green and blue, and the second sample becomes alpha.
    for (int x = 0; x < w; ++x) {
      dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = src[2 * x];
      dst[4 * x + 3] = src[2 * x + 1];
    }
  }
  // 72 / 0.0254 is about 2834.6, rounded to 2835 dots per metre, which is 72 dpi, so the written
  // size in points equals the pixel count.
  const int perMetre = int(std::lround(72.0 / 0.0254));
  image.setDotsPerMeterX(perMetre);
  image.setDotsPerMeterY(perMetre);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image)) throw ImageError("BMP: " + writer.errorString().toStdString());
  return out;
}

}  // namespace fw::codec

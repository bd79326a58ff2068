#pragma once
// Saves a picture rendered band by band, so a zoomed view far larger than memory (a 2100-pixel
// image at 1600 % is 33,600 pixels a side) streams to its encoder: PNG rows through libpng,
// TIFF strips through libtiff, JPEG scanlines through libjpeg, a JPEG 2000 tile a band through
// openjpeg. BMP and GIF are encoded whole. The file is written atomically.
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

#include "fenwarde/kit/image.h"

namespace fw {

constexpr int64_t kMaxBandBytes = int64_t(64) << 20;   // one band of 32-bit pixels
constexpr int kMaxGifJpegSide = 65535;                  // what the formats can hold
constexpr int64_t kMaxWholePictureBytes = int64_t(1) << 30;  // BMP and GIF, at 4 bytes a pixel

struct SaveFormat {
  FormatTag tag = FormatTag::Jpeg;
  double factor = 1.0;  // JPEG and JPEG 2000 quality, 0..1
  TiffCompression tiff = TiffCompression::None;
};

// Fills `band` (RGB32, the picture's width, rows top..top + height - 1 of the picture).
using BandRenderer = std::function<void(QImage& band, int top)>;

// Throws ImageError when the format cannot hold a picture of that size (nothing is written),
// or with the reason when rendering, encoding or writing fails (the old file stays).
void writeBanded(const QString& path, const SaveFormat& format, QSize size, const BandRenderer& render);

// Rows a band of `width` pixels holds for `format`.
int bandRows(const SaveFormat& format, int width);

}  // namespace fw

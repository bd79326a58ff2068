/*
 * Recognises encoded picture data by its leading bytes, hands it to the codec of that format, and
 * encodes an image through a single 8-bit rendering. Every encoder goes through render8: meshed8
 * turns the first bitmap into 8-bit interleaved samples, and resampled rescales them with Qt when
 * the point size differs from the pixel size. Decoding failures surface as ImageError; fromFile
 * adds the path to the message, and representation catches the error and returns an empty array
 * with the reason.
 */
#include "fenwarde/kit/image.h"

#include <QFile>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fenwarde/kit/codecs.h"

namespace fw {
namespace {

// Input shorter than the signature is rejected first, so std::equal never reads past the end of
// `bytes`.
bool startsWith(QByteArrayView bytes, std::initializer_list<uint8_t> magic) {
  if (bytes.size() < qsizetype(magic.size())) return false;
  return std::equal(magic.begin(), magic.end(), reinterpret_cast<const uint8_t*>(bytes.data()));
}

// An 8-bit sample of a stored one.
uint8_t to8(double v, int depth) {
  if (depth == 8) return uint8_t(v);
  // Rescaled with rounding: 65535 gives 255, 32768 gives (8355840 + 32767) / 65535 = 128.
  if (depth == 16) return uint8_t((unsigned(v) * 255u + 32767u) / 65535u);
  if (!(v > 0)) return 0;  // NaN too
  // Any other depth is read as a float sample in 0..1, so 0.5 gives lround(127.5) = 128 and values
  // above 1 saturate at 255.
  return uint8_t(std::lround(std::min(v, 1.0) * 255.0));
}

// The bitmap as 8-bit meshed samples at its pixel size.
BitmapRep meshed8(const BitmapRep& in) {
  BitmapLayout l = in.layout();
  l.bitsPerSample = 8;
  l.planar = false;
  l.isFloat = false;
  BitmapRep out(l);
  const int n = l.samplesPerPixel, depth = in.bitDepth();
  for (int y = 0; y < l.pixelsHigh; ++y) {
    uint8_t* row = out.rowData(0, y);
    // Rows that are already 8-bit and interleaved have the output layout, so each is copied whole.
    if (depth == 8 && !in.isPlanar()) {
      std::memcpy(row, in.rowData(0, y), size_t(out.bytesPerRow()));
      continue;
    }
    for (int x = 0; x < l.pixelsWide; ++x)
      for (int s = 0; s < n; ++s) row[x * n + s] = to8(in.sample(x, y, s), depth);
  }
  // The point size is carried over, so only the sample format changes.
  out.setSize(in.size());
  return out;
}

// Resampled to w x h through Qt's smooth scaling (grey with alpha goes through RGBA).
BitmapRep resampled(const BitmapRep& in, int w, int h) {
  const int n = in.samplesPerPixel();
  QImage::Format format = n == 1 ? QImage::Format_Grayscale8 : n == 3 ? QImage::Format_RGB888
                                                                      : QImage::Format_RGBA8888;
  QImage source(in.pixelsWide(), in.pixelsHigh(), format);
  for (int y = 0; y < in.pixelsHigh(); ++y) {
    const uint8_t* src = in.rowData(0, y);
    uchar* dst = source.scanLine(y);
    // Grey with alpha has no matching 8-bit QImage format, so each pixel is spread to RGBA with
    // grey in all three colour channels.
    if (n != 2) {
      std::memcpy(dst, src, size_t(in.bytesPerRow()));
      continue;
    }
    for (int x = 0; x < in.pixelsWide(); ++x) {
      dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = src[2 * x];
      dst[4 * x + 3] = src[2 * x + 1];
    }
  }
  // Aspect ratio is ignored because w and h come from the point width and height separately.
  const QImage scaled = source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  BitmapLayout l = in.layout();
  l.pixelsWide = w;
  l.pixelsHigh = h;
  BitmapRep out(l);
  for (int y = 0; y < h; ++y) {
    const uchar* src = scaled.constScanLine(y);
    uint8_t* dst = out.rowData(0, y);
    if (n != 2) {
      std::memcpy(dst, src, size_t(out.bytesPerRow()));
      continue;
    }
    for (int x = 0; x < w; ++x) {
      // The red channel stands for the grey value, since all three colour channels were set equal.
      dst[2 * x] = src[4 * x];
      dst[2 * x + 1] = src[4 * x + 3];
    }
  }
  return out;
}

}  // namespace

std::optional<FormatTag> formatOfData(QByteArrayView bytes) {
  if (startsWith(bytes, {0x89, 'P', 'N', 'G'})) return FormatTag::Png;
  if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) return FormatTag::Jpeg;
  if (startsWith(bytes, {'G', 'I', 'F', '8'})) return FormatTag::Gif;
  if (startsWith(bytes, {'I', 'I', 42, 0}) || startsWith(bytes, {'M', 'M', 0, 42})) return FormatTag::Tiff;
  if (startsWith(bytes, {0, 0, 0, 12, 'j', 'P', ' ', ' '}) || startsWith(bytes, {0xFF, 0x4F, 0xFF, 0x51}))
    return FormatTag::Jpeg2000;
  if (startsWith(bytes, {'B', 'M'})) return FormatTag::Bmp;
  return std::nullopt;
}

QString fileExtensionForFormat(FormatTag tag) {
  switch (tag) {
    case FormatTag::Bmp: return "bmp";
    case FormatTag::Gif: return "gif";
    case FormatTag::Jpeg: return "jpeg";
    case FormatTag::Jpeg2000: return "jp2";
    case FormatTag::Png: return "png";
    case FormatTag::Tiff: return "tiff";
  }
  return {};
}

std::shared_ptr<BitmapRep> decodeBitmap(QByteArrayView bytes) {
  // Data of no known format becomes tag 0, which matches no case, so control falls through to the
  // throw.
  switch (formatOfData(bytes).value_or(FormatTag(0))) {
    case FormatTag::Png: return codec::decodePng(bytes);
    case FormatTag::Jpeg: return codec::decodeJpeg(bytes);
    case FormatTag::Gif: return codec::decodeGif(bytes);
    case FormatTag::Tiff: return codec::decodeTiff(bytes);
    case FormatTag::Jpeg2000: return codec::decodeJp2(bytes);
    case FormatTag::Bmp: return codec::decodeBmp(bytes);
  }
  throw ImageError("not a picture in a known format");
}

// The point size starts as the bitmap's own size; `bitmap` must not be null.
Image::Image(std::shared_ptr<BitmapRep> bitmap) : size_(bitmap->size()) {
  reps_.push_back(std::move(bitmap));
}

Image Image::fromFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw ImageError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  try {
    return fromData(bytes);
  } catch (const ImageError& e) {
    throw ImageError(path.toStdString() + ": " + e.what());
  }
}

Image Image::imageWithImage(const Image& image) {
  Image copy;
  // Each representation is copied, so the new image shares no pixels with the old one.
  for (const auto& rep : image.reps_) copy.reps_.push_back(std::make_shared<BitmapRep>(*rep));
  copy.size_ = image.size_;
  return copy;
}

int Image::pixelsWide() const { return reps_.empty() ? 0 : reps_[0]->pixelsWide(); }
int Image::pixelsHigh() const { return reps_.empty() ? 0 : reps_[0]->pixelsHigh(); }

QSize Image::encodedPixelSize() const {
  // For example, 100.4 x 0.2 pt gives 100 x 1 px; the upper bound keeps very large sizes within
  // int.
  auto side = [](double points) { return int(std::clamp(std::round(points), 1.0, 1e9)); };
  return QSize(side(size_.width()), side(size_.height()));
}

std::shared_ptr<BitmapRep> Image::render8() const {
  const auto rep = bitmapImageRep();
  if (!rep) throw ImageError("no picture");
  const int w = encodedPixelSize().width(), h = encodedPixelSize().height();
  BitmapRep eight = meshed8(*rep);
  auto out = std::make_shared<BitmapRep>(
      w == eight.pixelsWide() && h == eight.pixelsHigh() ? std::move(eight) : resampled(eight, w, h));
  // The point size is set to the pixel count, so the rendering is one point per pixel.
  out->setSize(QSizeF(w, h));
  return out;
}

QByteArray Image::representation(FormatTag tag, double factor, TiffCompression tiff,
                                 QString* error) const {
  try {
    const auto pixels = render8();
    switch (tag) {
      case FormatTag::Bmp:
        return codec::encodeBmp(*pixels);
      case FormatTag::Gif:
        return codec::encodeGif(*pixels);
      case FormatTag::Jpeg:
        // The factor becomes a quality percentage: 0.85 gives 85, and 0 is raised to 1.
        return codec::encodeJpeg(*pixels, std::clamp(int(std::lround(100.0 * factor)), 1, 100));
      case FormatTag::Jpeg2000:
        return codec::encodeJp2(*pixels, std::clamp(factor, 0.0, 1.0));
      case FormatTag::Png:
        return codec::encodePng(*pixels);
      case FormatTag::Tiff: {
        constexpr int kCodes[] = {1, 5, 32773};  // none, LZW, PackBits
        const int index = int(tiff);
        // Guards against casts from integers outside the three enumerators.
        if (index < 0 || index > 2) throw ImageError("unknown TIFF compression tag");
        return codec::encodeTiff(*pixels, kCodes[index]);
      }
    }
    throw ImageError("unknown format tag " + std::to_string(int(tag)));
  } catch (const ImageError& e) {
    if (error) *error = QString::fromStdString(e.what());
    return QByteArray();
  }
}

namespace codec {

double pointsAt(int pixels, double dpi) {
  // A resolution outside 1 to 100000 dpi, or NaN, counts as 72 dpi; at 144 dpi, 300 px gives 150
  // pt.
  if (!(dpi >= 1.0 && dpi <= 100000.0)) return pixels;
  return pixels * 72.0 / dpi;
}

}  // namespace codec
}  // namespace fw

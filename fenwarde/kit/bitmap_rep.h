#pragma once
// A bitmap as its file laid it out: 8- or 16-bit integer or 32-bit float samples, meshed
// (samples of a pixel together) or planar (one plane a sample), rows top to bottom, alpha last
// and unassociated. 16-bit and float samples are in the machine's byte order.
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace fw {

constexpr int64_t kMaxDecodedBytes = int64_t(1) << 30;  // larger pictures are refused

// A picture that cannot be decoded or made: the message says why.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BitmapLayout {
  int pixelsWide = 0, pixelsHigh = 0;
  int bitsPerSample = 8;  // 8, 16 (integer) or 32 (float)
  int samplesPerPixel = 1;
  bool hasAlpha = false;
  bool planar = false;
  bool isFloat = false;
};

class BitmapRep {
 public:
  // Throws ImageError when the layout is invalid or holds more than kMaxDecodedBytes; checked
  // before anything is allocated.
  explicit BitmapRep(const BitmapLayout& layout);
  static int64_t byteCount(const BitmapLayout& layout);  // throws as above

  const BitmapLayout& layout() const { return layout_; }
  int pixelsWide() const { return layout_.pixelsWide; }
  int pixelsHigh() const { return layout_.pixelsHigh; }
  int samplesPerPixel() const { return layout_.samplesPerPixel; }
  int bitsPerSample() const { return layout_.bitsPerSample; }
  bool hasAlpha() const { return layout_.hasAlpha; }
  bool isPlanar() const { return layout_.planar; }
  bool isFloat() const { return layout_.isFloat; }
  int numberOfPlanes() const { return layout_.planar ? layout_.samplesPerPixel : 1; }
  int bitsPerPixel() const;    // of one plane: a sample when planar, all samples when meshed
  int64_t bytesPerRow() const;  // of one plane
  int64_t bytesPerPlane() const { return bytesPerRow() * layout_.pixelsHigh; }
  uint8_t* planeData(int plane) { return data_.data() + plane * bytesPerPlane(); }
  const uint8_t* planeData(int plane) const { return data_.data() + plane * bytesPerPlane(); }
  uint8_t* rowData(int plane, int y) { return planeData(plane) + y * bytesPerRow(); }
  const uint8_t* rowData(int plane, int y) const { return planeData(plane) + y * bytesPerRow(); }

  // Point size [pt]: pixels x 72 / resolution [dpi]; the pixel size without a resolution.
  QSizeF size() const { return size_; }
  void setSize(QSizeF size) { size_ = size; }

  QSizeF pixelsSize() const { return QSizeF(pixelsWide(), pixelsHigh()); }
  QRectF pixelsRect() const { return QRectF(QPointF(0, 0), pixelsSize()); }
  int numColors() const { return layout_.samplesPerPixel; }
  bool isGrayscale() const { return numColors() == 1; }
  bool isMono() const { return numColors() == 1; }
  int bytesPerPixel() const { return bitsPerPixel() / 8; }
  int bitDepth() const { return layout_.bitsPerSample; }
  int byteDepth() const { return bitDepth() / 8; }
  // Start of a colour's samples; the index is clamped to 0..numColors() - 1.
  const uint8_t* bitmapDataForColor(int index) const;
  // Four samples: grey fills the first three (grey, grey, grey, alpha for grey with alpha);
  // 8-bit samples, alpha included, are widened by 8 bits. Throws std::out_of_range outside.
  void get16BitPixel(uint16_t out[4], int x, int y) const;
  // Four samples scaled to 0..1; the fourth only with alpha (else left as given).
  void getFloatPixel(float out[4], int x, int y) const;
  QString imageSignature() const;

  // One sample as stored, widened to double [raw units: 0..255, 0..65535 or float].
  double sample(int x, int y, int s) const;

 private:
  BitmapLayout layout_;
  QSizeF size_;
  std::vector<uint8_t> data_;
};

}  // namespace fw

#pragma once
// An image: its representations (here always bitmaps) and its size in points. Made from a file
// by reading the whole file first and decoding it with the codec of its format; encoded by
// format tag at its point size, through one 8-bit rendering.
#include <QByteArray>
#include <QByteArrayView>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "fenwarde/kit/bitmap_rep.h"

namespace fw {

// The format tags of the cache settings and the save-view panel.
enum class FormatTag { Bmp = 1, Gif = 2, Jpeg = 3, Jpeg2000 = 4, Png = 5, Tiff = 6 };
// TIFF compression tags.
enum class TiffCompression { None = 0, Lzw = 1, PackBits = 2 };

// The format of encoded picture data, told by its first bytes; nothing for none of the six.
std::optional<FormatTag> formatOfData(QByteArrayView bytes);
// The usual file extension of a format ("gif", "jpeg", ...).
QString fileExtensionForFormat(FormatTag tag);

// Decodes BMP, GIF, JPEG, JPEG 2000, PNG or TIFF data, keeping the file's layout. Throws
// ImageError with the reason on damaged, unknown or too large input.
std::shared_ptr<BitmapRep> decodeBitmap(QByteArrayView bytes);

class Image {
 public:
  Image() = default;
  explicit Image(std::shared_ptr<BitmapRep> bitmap);
  // Reads the whole file, then decodes it; throws ImageError naming the file.
  static Image fromFile(const QString& path);
  static Image fromData(QByteArrayView bytes) { return Image(decodeBitmap(bytes)); }
  static Image imageWithImage(const Image& image);  // a copy with its own pixels

  bool isNull() const { return reps_.empty(); }
  // The first representation (a bitmap), or null.
  std::shared_ptr<BitmapRep> bitmapImageRep() const { return reps_.empty() ? nullptr : reps_[0]; }
  QSizeF size() const { return size_; }  // [pt]
  void setSize(QSizeF size) { size_ = size; }
  int pixelsWide() const;
  int pixelsHigh() const;
  QSizeF pixelsSize() const { return QSizeF(pixelsWide(), pixelsHigh()); }
  QRectF pixelsRect() const { return QRectF(QPointF(0, 0), pixelsSize()); }
  QRectF rect() const { return QRectF(QPointF(0, 0), size_); }

  // Encoders: the encoded data, or a null QByteArray when encoding fails (`error` says why).
  // The picture is rendered at its point size as 8-bit samples (grey stays one component).
  QByteArray representation(FormatTag tag, double factor = 1.0,
                            TiffCompression tiff = TiffCompression::None,
                            QString* error = nullptr) const;
  QByteArray BMPRepresentation() const { return representation(FormatTag::Bmp); }
  QByteArray GIFRepresentation() const { return representation(FormatTag::Gif); }
  QByteArray JPEGRepresentationWithCompression(double f) const {
    return representation(FormatTag::Jpeg, f);
  }
  QByteArray JPEGRepresentation() const { return JPEGRepresentationWithCompression(1.0); }
  QByteArray JPEG2000RepresentationWithCompression(double f) const {
    return representation(FormatTag::Jpeg2000, f);
  }
  QByteArray JPEG2000Representation() const { return JPEG2000RepresentationWithCompression(1.0); }
  QByteArray PNGRepresentation() const { return representation(FormatTag::Png); }
  QByteArray TIFFRepresentation() const { return representation(FormatTag::Tiff); }
  QByteArray TIFFLZWRepresentation() const {
    return representation(FormatTag::Tiff, 1.0, TiffCompression::Lzw);
  }
  QByteArray TIFFPackBitsRepresentation() const {
    return representation(FormatTag::Tiff, 1.0, TiffCompression::PackBits);
  }

  // The pixel size the encoders write: the point size, rounded (at least 1 x 1).
  QSize encodedPixelSize() const;
  // The 8-bit meshed rendering at that size.
  std::shared_ptr<BitmapRep> render8() const;

 private:
  std::vector<std::shared_ptr<BitmapRep>> reps_;
  QSizeF size_;
};

}  // namespace fw

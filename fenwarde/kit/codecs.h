#pragma once
// The codecs behind image.h, one library each. Decoders keep the file's layout and set the
// point size from the file's resolution; encoders take an 8-bit meshed bitmap and write it at
// 72 dpi. All throw ImageError.
#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>

#include "fenwarde/kit/bitmap_rep.h"

namespace fw::codec {

std::shared_ptr<BitmapRep> decodeBmp(QByteArrayView bytes);
std::shared_ptr<BitmapRep> decodeGif(QByteArrayView bytes);
std::shared_ptr<BitmapRep> decodeJpeg(QByteArrayView bytes);
std::shared_ptr<BitmapRep> decodeJp2(QByteArrayView bytes);
std::shared_ptr<BitmapRep> decodePng(QByteArrayView bytes);
std::shared_ptr<BitmapRep> decodeTiff(QByteArrayView bytes);

QByteArray encodeBmp(const BitmapRep& rgb8);
QByteArray encodeGif(const BitmapRep& rgb8);
QByteArray encodeJpeg(const BitmapRep& rgb8, int quality);  // quality 1..100
QByteArray encodeJp2(const BitmapRep& rgb8, double factor);
QByteArray encodePng(const BitmapRep& rgb8);
QByteArray encodeTiff(const BitmapRep& rgb8, int compression);  // TIFF compression code

// Point size of `pixels` at `dpi` (72 dpi when unknown or absurd).
double pointsAt(int pixels, double dpi);

}  // namespace fw::codec

// decode and encode: pictures through the kit's codecs.
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "fenwarde/kit/image.h"

namespace fwtool {
namespace {

int RunDecode(Args& args) {
  // The --pixel pairs are taken before Positional so only the file name remains as a word.
  auto pixels = args.TakeRepeated("--pixel", 2);
  auto words = args.Positional(1, 1);
  const fw::Image image = fw::Image::fromData(ReadFile(words[0]));
  const auto rep = image.bitmapImageRep();
  Print("pixels_wide", std::to_string(rep->pixelsWide()));
  Print("pixels_high", std::to_string(rep->pixelsHigh()));
  Print("width_pt", Shortest(image.size().width()));
  Print("height_pt", Shortest(image.size().height()));
  Print("samples_per_pixel", std::to_string(rep->samplesPerPixel()));
  Print("bits_per_pixel", std::to_string(rep->bitsPerPixel()));
  Print("bit_depth", std::to_string(rep->bitDepth()));
  Print("has_alpha", rep->hasAlpha() ? "1" : "0");
  Print("planar", rep->isPlanar() ? "1" : "0");
  Print("signature", rep->imageSignature().toStdString());
  for (const auto& p : pixels) {
    const int x = int(ParseInt(p[0], "x")), y = int(ParseInt(p[1], "y"));
    // Each pixel is bounds-checked before reading; a 100-pixel-wide picture accepts x from 0 to
    // 99.
    if (x < 0 || y < 0 || x >= rep->pixelsWide() || y >= rep->pixelsHigh())
      throw std::invalid_argument("pixel " + p[0] + " " + p[1] + " outside the picture");
    // Zeroed four-slot buffers: when a picture has fewer samples per pixel, the trailing values
    // print as 0.
    uint16_t s16[4] = {0, 0, 0, 0};
    float sf[4] = {0, 0, 0, 0};
    rep->get16BitPixel(s16, x, y);
    rep->getFloatPixel(sf, x, y);
    // The key joins the given texts, so `--pixel 3 7` prints "p16.3.7" and "pf.3.7".
    const std::string at = p[0] + "." + p[1];
    Print("p16." + at, std::to_string(s16[0]) + "," + std::to_string(s16[1]) + "," +
                           std::to_string(s16[2]) + "," + std::to_string(s16[3]));
    Print("pf." + at, Fixed(sf[0], 9) + "," + Fixed(sf[1], 9) + "," + Fixed(sf[2], 9) + "," +
                          Fixed(sf[3], 9));
  }
  return 0;
}

int RunEncode(Args& args) {
  // --format has no default: when it is absent, the empty text reaches ParseInt. --factor defaults
  // to 1 and --tiff to 0.
  const long long tag = ParseInt(args.TakeOption("--format").value_or(""), "--format");
  const double factor = ParseDouble(args.TakeOption("--factor").value_or("1"), "--factor");
  const long long tiff = ParseInt(args.TakeOption("--tiff").value_or("0"), "--tiff");
  auto words = args.Positional(2, 2);
  // The ranges are checked before the input file is read.
  if (tag < 1 || tag > 6) throw std::invalid_argument("format tag must be 1 to 6");
  if (tiff < 0 || tiff > 2) throw std::invalid_argument("TIFF compression must be 0, 1 or 2");
  const fw::Image image = fw::Image::fromData(ReadFile(words[0]));
  QString error;
  const QByteArray bytes = image.representation(fw::FormatTag(tag), factor,
                                                fw::TiffCompression(tiff), &error);
  // A null byte array is the codec's failure signal, and `error` carries its reason.
  if (bytes.isNull()) throw std::runtime_error(error.toStdString());
  WriteFile(words[1], bytes);
  // Asked after encoding, so it reports the pixel size actually written, which the factor can
  // change.
  const QSize written = image.encodedPixelSize();
  Print("width", std::to_string(written.width()));
  Print("height", std::to_string(written.height()));
  Print("bytes", std::to_string(bytes.size()));
  return 0;
}

Register decode{{"decode", "FILE [--pixel X Y]...", RunDecode}};
Register encode{{"encode", "IN OUT --format TAG [--factor F] [--tiff 0|1|2]", RunEncode}};

}  // namespace
}  // namespace fwtool

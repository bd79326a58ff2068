// TIFF through libtiff, in memory. 8- and 16-bit integer and 32-bit float grey or RGB strips,
// with or without alpha, keep their layout (meshed or planar); anything else (tiles, palettes,
// other colour models, bilevel) goes through libtiff's RGBA reader as 8-bit RGBA.
#include <tiffio.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fenwarde/kit/codecs.h"

namespace fw::codec {
namespace {

// The bytes of one TIFF in memory, read or grown by the client procedures.
struct MemoryFile {
  // `position` may pass the end after a seek. Reads there return nothing.
  QByteArray bytes;
  toff_t position = 0;
};

// Returns the bytes actually copied. At size 100, position 90 and a request of 20, it copies 10.
// At or past the end it copies 0.
tsize_t readProc(thandle_t h, tdata_t out, tsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (f->position >= toff_t(f->bytes.size())) return 0;
  const tsize_t n = tsize_t(std::min<toff_t>(toff_t(size), toff_t(f->bytes.size()) - f->position));
  std::memcpy(out, f->bytes.constData() + f->position, size_t(n));
  f->position += toff_t(n);
  return n;
}
// Grows the buffer to cover the write. Past twice kMaxDecodedBytes it returns -1, so libtiff's
// write fails instead of the buffer growing on.
tsize_t writeProc(thandle_t h, tdata_t data, tsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  const toff_t end = f->position + toff_t(size);
  if (end > toff_t(kMaxDecodedBytes) * 2) return -1;
  if (end > toff_t(f->bytes.size())) f->bytes.resize(qsizetype(end));
  std::memcpy(f->bytes.data() + f->position, data, size_t(size));
  f->position = end;
  return size;
}
// Any other `whence` counts from the start. The position is not clamped to the buffer.
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const toff_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? toff_t(f->bytes.size()) : 0;
  f->position = base + offset;
  return f->position;
}
// Does nothing: the bytes belong to the Tiff that wraps this file.
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return toff_t(static_cast<MemoryFile*>(h)->bytes.size()); }
// Returning 0 refuses mapping, so libtiff reads through readProc.
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

// libtiff's messages go to the failing call's thread, not to stderr.
thread_local std::string last_error;
// Messages longer than the 512-byte buffer are cut off. Each call replaces the previous message
// for this thread.
void errorHandler(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  last_error = std::string(module ? module : "TIFF") + ": " + text;
}

struct Tiff {
  MemoryFile file;
  TIFF* tif = nullptr;
  // The handlers are installed once for the process. Warnings are silenced. last_error is cleared
  // so fail reports only this file's message.
  Tiff(QByteArray bytes, const char* mode) {
    static std::once_flag once;
    std::call_once(once, [] {
      TIFFSetErrorHandler(errorHandler);
      TIFFSetWarningHandler(nullptr);
    });
    file.bytes = std::move(bytes);
    last_error.clear();
    tif = TIFFClientOpen("memory", mode, &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                         mapProc, unmapProc);
    if (!tif) fail();
  }
  ~Tiff() {
    if (tif) TIFFClose(tif);
  }
  // Falls back to "damaged file" when libtiff left no message.
  [[noreturn]] void fail() const {
    throw ImageError("TIFF: " + (last_error.empty() ? std::string("damaged file") : last_error));
  }
};

// Returns 0 when the tag is missing or the unit is neither inch nor centimetre. 28.35 per
// centimetre gives 72.0 dpi.
double dpiOf(TIFF* tif, ttag_t tag) {
  float resolution = 0;
  uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(tif, tag, &resolution)) return 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_CENTIMETER) return resolution * 2.54;
  if (unit == RESUNIT_INCH) return resolution;
  return 0;
}

// Used when the file's layout is not kept: 8-bit RGBA with alpha, one plane, top row first.
std::shared_ptr<BitmapRep> readThroughRgba(Tiff& t, int width, int height) {
  BitmapLayout layout;
  layout.pixelsWide = width;
  layout.pixelsHigh = height;
  layout.samplesPerPixel = 4;
  layout.hasAlpha = true;
  auto rep = std::make_shared<BitmapRep>(layout);
  if (!TIFFReadRGBAImageOriented(t.tif, uint32_t(width), uint32_t(height),
                                 reinterpret_cast<uint32_t*>(rep->planeData(0)), ORIENTATION_TOPLEFT, 0))
    t.fail();
  // libtiff packs ABGR in a native word: on a little-endian machine that is R, G, B, A bytes.
  static_assert(std::endian::native == std::endian::little);
  // The static_assert above stops the build on a big-endian machine, where the packed order would
  // differ.
  return rep;
}

}  // namespace

std::shared_ptr<BitmapRep> decodeTiff(QByteArrayView bytes) {
  // Copies the bytes, because MemoryFile owns its buffer. "m" keeps libtiff from mapping the file.
  Tiff t(bytes.toByteArray(), "rm");
  uint32_t width = 0, height = 0;
  // Starting values stand where a defaulted tag is absent.
  uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0, format = SAMPLEFORMAT_UINT;
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t.tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t.tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t.tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t.tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t.tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  // A file without a photometric tag is read as black-is-zero grey.
  if (!TIFFGetField(t.tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
  // Zero or out-of-int sizes throw before any allocation.
  if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
    throw ImageError("TIFF: bad picture size");

  BitmapLayout layout;
  layout.pixelsWide = int(width);
  layout.pixelsHigh = int(height);
  layout.samplesPerPixel = samples;
  layout.bitsPerSample = bits;
  layout.isFloat = format == SAMPLEFORMAT_IEEEFP;
  layout.planar = planar == PLANARCONFIG_SEPARATE;
  // Alpha is set only for one extra sample over grey (2 samples) or RGB (4 samples).
  layout.hasAlpha = extra_count == 1 && (samples == 2 || samples == 4);
  const int colours = samples - extra_count;
  // For example, 16-bit unsigned RGB strips with 4 samples and 1 extra sample give 3 colours and
  // keep their layout. The same data in tiles goes through RGBA.
  const bool kept_layout =
      !TIFFIsTiled(t.tif) &&
      ((photometric == PHOTOMETRIC_MINISBLACK && colours == 1) ||
       (photometric == PHOTOMETRIC_RGB && colours == 3)) &&
      extra_count <= 1 &&
      ((format == SAMPLEFORMAT_UINT && (bits == 8 || bits == 16)) ||
       (layout.isFloat && bits == 32));
  std::shared_ptr<BitmapRep> rep;
  if (!kept_layout) {
    // Sized like the RGBA bitmap readThroughRgba allocates, so an oversized picture is refused
    // before libtiff decodes it.
    BitmapRep::byteCount({int(width), int(height), 8, 4, true, false, false});  // refuse before reading
    rep = readThroughRgba(t, int(width), int(height));
  } else {
    rep = std::make_shared<BitmapRep>(layout);
    // A scanline that differs from the bitmap row would overrun it, so this throws first.
    if (TIFFScanlineSize(t.tif) != tmsize_t(rep->bytesPerRow())) throw ImageError("TIFF: bad layout");
    // Planar files have one plane per sample, read by sample index. Meshed ones have a single
    // plane, read as sample 0.
    for (int plane = 0; plane < rep->numberOfPlanes(); ++plane)
      for (uint32_t y = 0; y < height; ++y)
        if (TIFFReadScanline(t.tif, rep->rowData(plane, int(y)), y, uint16_t(plane)) < 0) t.fail();
  }
  rep->setSize(QSizeF(pointsAt(int(width), dpiOf(t.tif, TIFFTAG_XRESOLUTION)),
                      pointsAt(int(height), dpiOf(t.tif, TIFFTAG_YRESOLUTION))));
  return rep;
}

QByteArray encodeTiff(const BitmapRep& rgb8, int compression) {
  // Opens for writing into an empty in-memory buffer.
  Tiff t(QByteArray(), "w");
  const int n = rgb8.samplesPerPixel();
  TIFFSetField(t.tif, TIFFTAG_IMAGEWIDTH, uint32_t(rgb8.pixelsWide()));
  TIFFSetField(t.tif, TIFFTAG_IMAGELENGTH, uint32_t(rgb8.pixelsHigh()));
  TIFFSetField(t.tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t.tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(n));
  TIFFSetField(t.tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  // 1 or 2 samples are written as grey, 3 or 4 as RGB.
  TIFFSetField(t.tif, TIFFTAG_PHOTOMETRIC, uint16_t(n <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
  if (rgb8.hasAlpha()) {
    // Unassociated alpha: the colour samples are not premultiplied.
    const uint16_t unassociated = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t.tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &unassociated);
  }
  TIFFSetField(t.tif, TIFFTAG_COMPRESSION, uint16_t(compression));
  // LZW packs differences between neighbours far better than the samples themselves.
  if (compression == COMPRESSION_LZW) TIFFSetField(t.tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
  // With 0 requested, libtiff chooses the number of rows per strip.
  TIFFSetField(t.tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.tif, 0));
  TIFFSetField(t.tif, TIFFTAG_XRESOLUTION, 72.0f);
  TIFFSetField(t.tif, TIFFTAG_YRESOLUTION, 72.0f);
  TIFFSetField(t.tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  std::vector<uint8_t> row(size_t(rgb8.bytesPerRow()));
  for (int y = 0; y < rgb8.pixelsHigh(); ++y) {
    std::memcpy(row.data(), rgb8.rowData(0, y), row.size());  // libtiff may encode in place
    if (TIFFWriteScanline(t.tif, row.data(), uint32_t(y), 0) < 0) t.fail();
  }
  // The flush writes the directory. Closing here and clearing `tif` keeps the destructor from
  // closing again before the bytes are returned.
  if (!TIFFFlush(t.tif)) t.fail();
  TIFFClose(t.tif);
  t.tif = nullptr;
  return t.file.bytes;
}

}  // namespace fw::codec

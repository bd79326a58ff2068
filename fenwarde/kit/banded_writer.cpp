/*
 * Chooses, for each save, between encoding the whole picture and streaming it, then drives the
 * caller's renderer band by band so that only one band of pixels is in memory. forEachBand renders
 * each band into a reused RGB32 image and hands it to a per-format sink. PNG and JPEG write
 * through the atomic file, while libtiff and openjpeg open its temporary path themselves. Failures
 * from every library become ImageError. Commit is reached only after the encoder finishes, so a
 * throw leaves the existing file in place.
 */
#include "fenwarde/kit/banded_writer.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <openjpeg.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "fenwarde/kit/png_row_writer.h"

namespace fw {
namespace {

// The band's rows as packed 8-bit RGB.
void rgbRow(const QImage& band, int y, uint8_t* out) {
  // RGB32 pixels are 0xffRRGGBB words; the alpha byte is dropped, leaving 3 bytes a pixel.
  const auto* px = reinterpret_cast<const QRgb*>(band.constScanLine(y));
  for (int x = 0; x < band.width(); ++x) {
    out[3 * x] = uint8_t(qRed(px[x]));
    out[3 * x + 1] = uint8_t(qGreen(px[x]));
    out[3 * x + 2] = uint8_t(qBlue(px[x]));
  }
}

// Renders the bands in order and hands each to `take`.
template <class Take>
void forEachBand(QSize size, int rows, const BandRenderer& render, Take take) {
  // One buffer serves every band; its height is the band row count, or the whole picture when the
  // picture is shorter.
  QImage band(size.width(), std::min(rows, size.height()), QImage::Format_RGB32);
  if (band.isNull()) throw ImageError("out of memory for a band of the picture");
  for (int top = 0; top < size.height(); top += band.height()) {
    // Only the last band can be short: with 1000 rows and bands of 499, bands start at 0, 499 and
    // 998, and the last is cut to 2 rows before rendering.
    if (size.height() - top < band.height()) band = band.copy(0, 0, size.width(), size.height() - top);
    // Cleared to white each time, so areas the renderer leaves untouched are white instead of
    // showing the previous band.
    band.fill(Qt::white);
    render(band, top);
    take(band, top);
  }
}

void writeWhole(const QString& path, const SaveFormat& format, QSize size, const BandRenderer& render) {
  // Three 8-bit samples a pixel, the layout rgbRow writes.
  BitmapLayout layout;
  layout.pixelsWide = size.width();
  layout.pixelsHigh = size.height();
  layout.samplesPerPixel = 3;
  auto rep = std::make_shared<BitmapRep>(layout);
  forEachBand(size, bandRows(format, size.width()), render, [&](const QImage& band, int top) {
    // Each band row lands at its picture row in the whole bitmap, so after the last band the
    // bitmap holds the full picture.
    for (int y = 0; y < band.height(); ++y) rgbRow(band, y, rep->rowData(0, top + y));
  });
  QString error;
  const QByteArray bytes = Image(rep).representation(format.tag, format.factor, format.tiff, &error);
  // An empty result counts as failure; the encoder's message is used when it gave one.
  if (bytes.isEmpty()) throw ImageError(error.isEmpty() ? "the encoder gave no data" : error.toStdString());
  sky::WriteFileAtomically(path.toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
}

void writePng(sky::AtomicFile& file, QSize size, const BandRenderer& render, int rows) {
  // PngRowWriter pushes its compressed bytes straight into the atomic file as they are produced.
  PngRowWriter png([&](std::string_view bytes) { file.Write(bytes); }, size.width(), size.height(), 3);
  std::vector<uint8_t> row(size_t(size.width()) * 3);
  forEachBand(size, rows, render, [&](const QImage& band, int) {
    for (int y = 0; y < band.height(); ++y) {
      rgbRow(band, y, row.data());
      png.writeRow(row.data());
    }
  });
  png.finish();
}

// libtiff reports errors through a callback, so the latest message is kept here for the throws
// below; thread_local keeps saves on different threads from mixing their messages.
thread_local std::string gTiffError;
void tiffError(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  gTiffError = std::string(module ? module : "TIFF") + ": " + text;
}

void writeTiff(const std::string& path, QSize size, TiffCompression compression, const BandRenderer& render,
               int rows) {
  constexpr uint16_t kCodes[] = {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_PACKBITS};
  // The handler is swapped for the length of the write and put back by Restore's destructor, also
  // when an exception leaves early.
  const TIFFErrorHandler previous = TIFFSetErrorHandler(tiffError);
  struct Restore {
    TIFFErrorHandler h;
    ~Restore() { TIFFSetErrorHandler(h); }
  } restore{previous};
  gTiffError.clear();
  // Mode "w8" asks libtiff for BigTIFF once the raw RGB data passes 0xF0000000 bytes, close to the
  // 4 GiB that classic TIFF offsets can address.
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), size_t(size.width()) * size.height() * 3 > 0xF0000000u ? "w8" : "w"), TIFFClose);
  if (!tif) throw ImageError("TIFF: " + gTiffError);
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, uint32_t(size.width()));
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, uint32_t(size.height()));
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
  // The table is indexed by the enum's integer value, so its order must stay in step with
  // TiffCompression's.
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, kCodes[int(compression)]);
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
  TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, 72.0f);
  TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, 72.0f);
  TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  std::vector<uint8_t> row(size_t(size.width()) * 3);
  forEachBand(size, rows, render, [&](const QImage& band, int top) {
    for (int y = 0; y < band.height(); ++y) {
      rgbRow(band, y, row.data());
      // Scanlines must arrive in increasing row order, which the top-to-bottom band order
      // provides.
      if (TIFFWriteScanline(tif.get(), row.data(), uint32_t(top + y), 0) < 0) throw ImageError("TIFF: " + gTiffError);
    }
  });
  if (!TIFFFlush(tif.get())) throw ImageError("TIFF: " + gTiffError);
}

// Installed as libjpeg's error_exit, so a fatal library error becomes an ImageError with libjpeg's
// text instead of ending the process.
[[noreturn]] void jpegError(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  throw ImageError(std::string("JPEG: ") + message);
}

void writeJpeg(sky::AtomicFile& file, QSize size, double factor, const BandRenderer& render, int rows) {
  // A duplicate descriptor is wrapped, so fclose on the FILE leaves the atomic file's own
  // descriptor open for Commit.
  FILE* out = fdopen(dup(file.Descriptor()), "wb");
  if (!out) throw ImageError("JPEG: cannot write the file");
  // Declared before `destroy`, so the compressor is destroyed first and the stream closed after
  // it.
  std::unique_ptr<FILE, int (*)(FILE*)> closer(out, std::fclose);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = jpegError;
  jpeg_create_compress(&cinfo);
  std::unique_ptr<jpeg_compress_struct, void (*)(jpeg_compress_struct*)> destroy(&cinfo, jpeg_destroy_compress);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = JDIMENSION(size.width());
  cinfo.image_height = JDIMENSION(size.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Quality is the factor as a percentage, clamped: 0.85 gives 85, and 0 gives 1.
  jpeg_set_quality(&cinfo, std::clamp(int(std::lround(100.0 * factor)), 1, 100), TRUE);
  // Density unit 1 means dots per inch, so the file records 72 dpi, as the TIFF path does.
  cinfo.density_unit = 1;
  cinfo.X_density = cinfo.Y_density = 72;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t(size.width()) * 3);
  forEachBand(size, rows, render, [&](const QImage& band, int) {
    for (int y = 0; y < band.height(); ++y) {
      rgbRow(band, y, row.data());
      JSAMPROW p = row.data();
      jpeg_write_scanlines(&cinfo, &p, 1);
    }
  });
  jpeg_finish_compress(&cinfo);
  // libjpeg writes through stdio buffers; flushing here brings write errors to light before
  // Commit.
  if (std::fflush(out) != 0 || std::ferror(out)) throw ImageError("JPEG: cannot write the file");
}

void writeJp2(const std::string& path, QSize size, double factor, const BandRenderer& render, int rows) {
  const int w = size.width(), h = size.height();
  opj_image_cmptparm_t parts[3];
  std::memset(parts, 0, sizeof parts);
  for (auto& p : parts) {
    p.dx = p.dy = 1;
    p.w = OPJ_UINT32(w);
    p.h = OPJ_UINT32(h);
    p.prec = 8;
  }
  std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(opj_image_tile_create(3, parts, OPJ_CLRSPC_SRGB),
                                                             opj_image_destroy);
  std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_compress(OPJ_CODEC_JP2), opj_destroy_codec);
  if (!image || !codec) throw ImageError("JPEG 2000: out of memory");
  image->x1 = OPJ_UINT32(w);
  image->y1 = OPJ_UINT32(h);
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  // Tiles are as wide as the picture and one band tall, so tile i is band i, and the tile++ below
  // numbers them in the order they are rendered.
  parameters.tile_size_on = OPJ_TRUE;
  parameters.cp_tdx = w;
  parameters.cp_tdy = rows;
  int levels = 1;
  while (levels < 6 && (std::min(w, std::min(h, rows)) >> levels) > 0) ++levels;
  parameters.numresolution = levels;
  parameters.tcp_numlayers = 1;
  // A factor of 1 or more keeps rate 0 on the reversible default, which openjpeg treats as
  // lossless. Lower factors use the irreversible wavelet with a fixed quality of 20 + 30 × factor
  // dB, so 0.5 gives 35.
  if (factor >= 1.0) {
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
  } else {
    parameters.irreversible = 1;
    parameters.tcp_distoratio[0] = float(20.0 + 30.0 * factor);
    parameters.cp_fixed_quality = 1;
  }
  // Turns on the colour transform across the three components.
  parameters.tcp_mct = 1;
  if (!opj_setup_encoder(codec.get(), &parameters, image.get())) throw ImageError("JPEG 2000: cannot start the encoder");
  std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
      opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE), opj_stream_destroy);
  if (!stream || !opj_start_compress(codec.get(), image.get(), stream.get()))
    throw ImageError("JPEG 2000: cannot write the file");
  std::vector<uint8_t> planes;
  int tile = 0;
  forEachBand(size, rows, render, [&](const QImage& band, int) {
    // openjpeg takes a tile as planes: all red samples, then all green, then all blue, each n =
    // width × band height bytes.
    const size_t n = size_t(w) * size_t(band.height());
    planes.resize(n * 3);
    for (int y = 0; y < band.height(); ++y) {
      const auto* px = reinterpret_cast<const QRgb*>(band.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        planes[i] = uint8_t(qRed(px[x]));
        planes[n + i] = uint8_t(qGreen(px[x]));
        planes[2 * n + i] = uint8_t(qBlue(px[x]));
      }
    }
    if (!opj_write_tile(codec.get(), OPJ_UINT32(tile++), planes.data(), OPJ_UINT32(planes.size()), stream.get()))
      throw ImageError("JPEG 2000: cannot encode");
  });
  if (!opj_end_compress(codec.get(), stream.get())) throw ImageError("JPEG 2000: cannot write the file");
}

}  // namespace

int bandRows(const SaveFormat& format, int width) {
  // openjpeg holds a tile as 32-bit samples, three a pixel: its bands are a third as tall.
  const int64_t bytesPerRow = int64_t(std::max(width, 1)) * (format.tag == FormatTag::Jpeg2000 ? 12 : 4);
  // At least one row. For a width of 33,600, 134,400 bytes a row gives 499 rows, or 166 for JPEG
  // 2000.
  return int(std::max<int64_t>(1, kMaxBandBytes / bytesPerRow));
}

void writeBanded(const QString& path, const SaveFormat& format, QSize size, const BandRenderer& render) {
  const int w = size.width(), h = size.height();
  if (w < 1 || h < 1) throw ImageError("the picture is empty");
  const bool gif = format.tag == FormatTag::Gif, jpeg = format.tag == FormatTag::Jpeg;
  // GIF and JPEG store each side in 16 bits, so larger sides are refused before anything is
  // rendered.
  if ((gif || jpeg) && (w > kMaxGifJpegSide || h > kMaxGifJpegSide))
    throw ImageError(QString("%1 x %2 pixels is more than %3 can hold (65,535 pixels a side)")
                         .arg(w).arg(h).arg(gif ? "GIF" : "JPEG").toStdString());
  const int64_t bytes = int64_t(w) * h * 4;
  if ((gif || format.tag == FormatTag::Bmp) && bytes > kMaxWholePictureBytes)
    throw ImageError(QString("%1 x %2 pixels is too large to save as %3").arg(w).arg(h)
                         .arg(gif ? "GIF" : "BMP").toStdString());
  // GIF and BMP are always encoded whole. Any picture of at most 64 MiB at 4 bytes a pixel (4096 ×
  // 4096 exactly) goes the same way.
  if (gif || format.tag == FormatTag::Bmp || bytes <= kMaxBandBytes) return writeWhole(path, format, size, render);

  const int rows = bandRows(format, w);
  // The temporary file holds the new data until Commit; a throw before that point leaves the old
  // file as it was.
  sky::AtomicFile file(path.toStdString());
  switch (format.tag) {
    case FormatTag::Png: writePng(file, size, render, rows); break;
    case FormatTag::Jpeg: writeJpeg(file, size, format.factor, render, rows); break;
    // libtiff and openjpeg open the file by name, so they get the temporary path rather than the
    // stream.
    case FormatTag::Tiff: writeTiff(file.TemporaryPath().string(), size, format.tiff, render, rows); break;
    case FormatTag::Jpeg2000: writeJp2(file.TemporaryPath().string(), size, format.factor, render, rows); break;
    default: throw ImageError("unknown format tag");
  }
  file.Commit();
}

}  // namespace fw

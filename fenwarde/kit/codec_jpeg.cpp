// JPEG through libjpeg-turbo (API 62).
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fenwarde/kit/codecs.h"

namespace fw::codec {
namespace {

// libjpeg's error_exit must not return, so the formatted message is thrown instead. The Decompress
// and Compress destructors then release libjpeg's state.
[[noreturn]] void jpegError(j_common_ptr cinfo) {
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  throw ImageError(std::string("JPEG: ") + message);
}
// Warnings (level -1) report damaged data, a truncated file among them: refused, not shown grey.
void jpegWarning(j_common_ptr cinfo, int level) {
  // Level -1 is a corrupt-data warning. Higher levels are trace messages and are dropped.
  if (level < 0) jpegError(cinfo);
}

// Wires the throwing handlers in before the decompressor is created, so errors during creation
// also throw.
struct Decompress {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  Decompress() {
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = jpegError;
    err.emit_message = jpegWarning;
    jpeg_create_decompress(&cinfo);
  }
  ~Decompress() { jpeg_destroy_decompress(&cinfo); }
};

struct Compress {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  Compress() {
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = jpegError;
    jpeg_create_compress(&cinfo);
  }
  ~Compress() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

double dotsPerInch(UINT16 density, UINT8 unit) {
  if (unit == 1) return density;
  if (unit == 2) return density * 2.54;
  return 0;
}

}  // namespace

std::shared_ptr<BitmapRep> decodeJpeg(QByteArrayView bytes) {
  Decompress d;
  jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d.cinfo, TRUE);
  // Four-channel JPEGs are refused rather than converted.
  if (d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK)
    throw ImageError("JPEG: CMYK pictures are not supported");
  const bool grey = d.cinfo.num_components == 1;
  // libjpeg converts YCbCr to RGB on output. Any other component count is treated as colour.
  d.cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  BitmapLayout layout;
  layout.pixelsWide = int(d.cinfo.image_width);
  layout.pixelsHigh = int(d.cinfo.image_height);
  layout.samplesPerPixel = grey ? 1 : 3;
  auto rep = std::make_shared<BitmapRep>(layout);  // size checked before libjpeg allocates
  jpeg_start_decompress(&d.cinfo);
  // No scaling is requested, so output rows match image rows. Each packed scanline goes straight
  // into the bitmap's unpadded row.
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW row = rep->rowData(0, int(d.cinfo.output_scanline));
    jpeg_read_scanlines(&d.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d.cinfo);
  // Without a JFIF marker the size stays at its pixel count.
  if (d.cinfo.saw_JFIF_marker) {
    rep->setSize(QSizeF(pointsAt(layout.pixelsWide, dotsPerInch(d.cinfo.X_density, d.cinfo.density_unit)),
                        pointsAt(layout.pixelsHigh, dotsPerInch(d.cinfo.Y_density, d.cinfo.density_unit))));
  }
  return rep;
}

QByteArray encodeJpeg(const BitmapRep& rgb8, int quality) {
  Compress c;
  // libjpeg allocates and grows buffer and size itself, and the Compress destructor frees buffer.
  jpeg_mem_dest(&c.cinfo, &c.buffer, &c.size);
  const int n = rgb8.samplesPerPixel();
  // One or two samples are written as grey, three or four as RGB.
  const bool grey = n <= 2;  // JPEG keeps no alpha
  c.cinfo.image_width = JDIMENSION(rgb8.pixelsWide());
  c.cinfo.image_height = JDIMENSION(rgb8.pixelsHigh());
  c.cinfo.input_components = grey ? 1 : 3;
  c.cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c.cinfo);
  // TRUE limits the quantisation tables to baseline values.
  jpeg_set_quality(&c.cinfo, quality, TRUE);
  c.cinfo.optimize_coding = TRUE;  // Huffman tables fitted to the picture: smaller at no loss
  // 72 dpi makes the point size equal the pixel count.
  c.cinfo.density_unit = 1;
  c.cinfo.X_density = c.cinfo.Y_density = 72;
  jpeg_start_compress(&c.cinfo, TRUE);
  std::vector<uint8_t> row(size_t(rgb8.pixelsWide()) * (grey ? 1 : 3));
  while (c.cinfo.next_scanline < c.cinfo.image_height) {
    const uint8_t* src = rgb8.rowData(0, int(c.cinfo.next_scanline));
    JSAMPROW out = const_cast<JSAMPROW>(src);
    // Alpha is removed into the scratch row. For 4 samples, pixel x copies 3 bytes from src + 4x
    // to row + 3x.
    if (n == 2 || n == 4) {  // drop the alpha
      const int colours = n - 1;
      for (int x = 0; x < rgb8.pixelsWide(); ++x)
        std::memcpy(&row[size_t(x * colours)], src + x * n, size_t(colours));
      out = row.data();
    }
    jpeg_write_scanlines(&c.cinfo, &out, 1);
  }
  jpeg_finish_compress(&c.cinfo);
  // The bytes are copied out before the destructor frees libjpeg's buffer.
  return QByteArray(reinterpret_cast<const char*>(c.buffer), qsizetype(c.size));
}

}  // namespace fw::codec

/*
 * Exports a picture as a JPEG through libjpeg or as an uncompressed 24-bit bitmap. The caller's
 * painter draws one band of up to 256 rows at a time, and each row is converted to the file's
 * channel order. Both writers open a stdio stream on a duplicate of the temporary file's
 * descriptor, then flush and close it. They commit the file only after every write succeeded, and
 * report failures as std::runtime_error.
 */
#include "quillmere/ui/picture_export.h"

#include <jpeglib.h>

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "common/atomic_file.h"

namespace qm {
namespace {

constexpr int kBandRows = 256;

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg calls this on an error instead of exiting. The error manager is the first member of
// JpegError, so its pointer leads back to the jump buffer, and control returns to the setjmp in
// WriteJpeg.
void OnJpegError(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// libjpeg writes through stdio: a stream on the temporary file's own descriptor.
FILE* StreamOn(sky::AtomicFile& file) {
  // The duplicate lets fclose release its own descriptor while the one held by the file object
  // stays open.
  FILE* stream = fdopen(dup(file.Descriptor()), "wb");
  if (!stream) throw std::runtime_error("Error writing file " + file.TemporaryPath().string());
  return stream;
}

void PutLittleEndian(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
  // Least significant byte first, as the bitmap header fields require.
  for (int i = 0; i < bytes; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

}  // namespace

void WriteJpeg(const std::string& path, int width, int height, int quality,
               const BandPainter& paint) {
  sky::AtomicFile file(path);
  FILE* stream = StreamOn(file);
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  QImage band(width, std::min(kBandRows, height), QImage::Format_RGB32);
  std::vector<JSAMPLE> row(size_t(width) * 3);
  // Reached again through longjmp on any libjpeg error: the compressor is freed and the stream
  // closed before the exception.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::fclose(stream);
    throw std::runtime_error("Error writing JPEG file " + path);
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, stream);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  for (int first = 0; first < height; first += kBandRows) {
    const int rows = std::min(kBandRows, height - first);
    paint(band, first, rows);
    for (int y = 0; y < rows; ++y) {
      const QRgb* pixels = reinterpret_cast<const QRgb*>(band.constScanLine(y));
      for (int x = 0; x < width; ++x) {
        row[size_t(x) * 3] = JSAMPLE(qRed(pixels[x]));
        row[size_t(x) * 3 + 1] = JSAMPLE(qGreen(pixels[x]));
        row[size_t(x) * 3 + 2] = JSAMPLE(qBlue(pixels[x]));
      }
      JSAMPROW rows_out[1] = {row.data()};
      jpeg_write_scanlines(&info, rows_out, 1);
    }
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Checks that the bytes libjpeg handed to stdio reached the file before committing.
  const bool flushed = std::fflush(stream) == 0;
  std::fclose(stream);
  if (!flushed) throw std::runtime_error("Error writing JPEG file " + path);
  file.Commit();
}

void WriteBitmap(const std::string& path, int width, int height, const BandPainter& paint) {
  // 24 bits a pixel, rows bottom up, each padded to 4 bytes.
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  const size_t image_bytes = stride * size_t(height);
  std::vector<uint8_t> header(54, 0);
  header[0] = 'B';
  header[1] = 'M';
  // File size, pixel-data offset and the 40-byte info header size come first; a positive height
  // marks the rows as stored bottom up.
  PutLittleEndian(header, 2, uint32_t(54 + image_bytes), 4);
  PutLittleEndian(header, 10, 54, 4);
  PutLittleEndian(header, 14, 40, 4);
  PutLittleEndian(header, 18, uint32_t(width), 4);
  PutLittleEndian(header, 22, uint32_t(height), 4);
  PutLittleEndian(header, 26, 1, 2);
  PutLittleEndian(header, 28, 24, 2);
  PutLittleEndian(header, 34, uint32_t(image_bytes), 4);
  PutLittleEndian(header, 38, 2835, 4);  // 72 dpi
  PutLittleEndian(header, 42, 2835, 4);
  sky::AtomicFile file(path);
  FILE* stream = StreamOn(file);
  bool ok = std::fwrite(header.data(), 1, header.size(), stream) == header.size();
  QImage band(width, std::min(kBandRows, height), QImage::Format_RGB32);
  std::vector<uint8_t> row(stride, 0);
  // Bands from the bottom up, so that the file is written front to back.
  for (int last = height; last > 0 && ok; last -= kBandRows) {
    // For a height of 600 the bands are rows 344 to 599, 88 to 343 and 0 to 87, each written from
    // its last row upward.
    const int first = std::max(0, last - kBandRows);
    paint(band, first, last - first);
    for (int y = last - first - 1; y >= 0 && ok; --y) {
      const QRgb* pixels = reinterpret_cast<const QRgb*>(band.constScanLine(y));
      for (int x = 0; x < width; ++x) {
        // Bitmap pixels are stored blue, green, red.
        row[size_t(x) * 3] = uint8_t(qBlue(pixels[x]));
        row[size_t(x) * 3 + 1] = uint8_t(qGreen(pixels[x]));
        row[size_t(x) * 3 + 2] = uint8_t(qRed(pixels[x]));
      }
      ok = std::fwrite(row.data(), 1, stride, stream) == stride;
    }
  }
  // The flush runs even after a failed write, so the stream is emptied before fclose in every
  // case.
  ok = std::fflush(stream) == 0 && ok;
  std::fclose(stream);
  if (!ok) throw std::runtime_error("Error writing bitmap file " + path);
  file.Commit();
}

}  // namespace qm

// PNG through libpng.
#include <png.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fenwarde/kit/codecs.h"
#include "fenwarde/kit/png_row_writer.h"

namespace fw {
namespace {

// libpng calls this on any fatal error; throwing carries the error out through libpng as an
// ImageError with the library's message after "PNG: ".
[[noreturn]] void pngError(png_structp, png_const_charp message) {
  throw ImageError(std::string("PNG: ") + message);
}
// Warnings are dropped. Decoding and encoding go on.
void pngWarning(png_structp, png_const_charp) {}

// A cursor over the input: `offset` counts the bytes libpng has already taken.
struct Reader {
  QByteArrayView bytes;
  qsizetype offset = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // A read past the end goes through png_error to pngError, so a short file throws "PNG: file
  // truncated" and nothing is copied. For example, 100 bytes at offset 96 asked for 8 leaves only
  // 4, so it fails.
  if (length > size_t(r->bytes.size() - r->offset)) png_error(png, "file truncated");
  std::memcpy(out, r->bytes.data() + r->offset, length);
  r->offset += qsizetype(length);
}

// Used both ways: 72 dpi over 0.0254 gives pixels per metre for writing, and a per-metre count
// times 0.0254 gives dpi when reading.
constexpr double kInchesPerMetre = 0.0254;

}  // namespace

// libpng reports errors through pngError, which throws: libpng is built for C++ exceptions to
// pass through (it keeps no state on the stack that a throw would skip but the structs, freed
// by the destructors below).
struct PngRowWriter::State {
  // Receives each piece of encoded output, in order, as libpng produces it.
  Sink sink;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~State() { png_destroy_write_struct(&png, &info); }
};

PngRowWriter::PngRowWriter(Sink sink, int width, int height, int samplesPerPixel)
    : state_(std::make_unique<State>()) {
  state_->sink = std::move(sink);
  state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!state_->png) throw ImageError("PNG: out of memory");
  state_->info = png_create_info_struct(state_->png);
  if (!state_->info) throw ImageError("PNG: out of memory");
  // The io pointer is the heap-held State, so the address libpng keeps stays valid for the
  // writer's life. The lambda forwards every piece to the sink. No flush callback is given.
  png_set_write_fn(
      state_->png, state_.get(),
      [](png_structp png, png_bytep data, png_size_t length) {
        static_cast<State*>(png_get_io_ptr(png))->sink(
            std::string_view(reinterpret_cast<const char*>(data), length));
      },
      nullptr);
  // Indexed by samplesPerPixel - 1: 1 grey, 2 grey with alpha, 3 RGB, 4 RGBA.
  constexpr int kTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                            PNG_COLOR_TYPE_RGB_ALPHA};
  // Checked before kTypes is indexed, so any other count throws rather than reading outside the
  // table.
  if (samplesPerPixel < 1 || samplesPerPixel > 4) throw ImageError("PNG: unsupported layout");
  png_set_IHDR(state_->png, state_->info, png_uint_32(width), png_uint_32(height), 8,
               kTypes[samplesPerPixel - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // 72 / 0.0254 = 2834.6, rounded to 2835 pixels per metre, which reads back as 72.0 dpi.
  const auto perMetre = png_uint_32(std::lround(72.0 / kInchesPerMetre));
  png_set_pHYs(state_->png, state_->info, perMetre, perMetre, PNG_RESOLUTION_METER);
  // Writes the header now. Callers then give exactly `height` rows through writeRow and end with
  // finish.
  png_write_info(state_->png, state_->info);
}

PngRowWriter::~PngRowWriter() = default;

void PngRowWriter::writeRow(const uint8_t* row) {
  // Each row holds width x samplesPerPixel bytes. libpng's signature takes a non-const pointer.
  png_write_row(state_->png, const_cast<png_bytep>(row));
}

// Writes the chunks after the image data. It must follow the last row.
void PngRowWriter::finish() { png_write_end(state_->png, nullptr); }

namespace codec {

std::shared_ptr<BitmapRep> decodePng(QByteArrayView bytes) {
  Reader reader{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) throw ImageError("PNG: out of memory");
  png_infop info = png_create_info_struct(png);
  // Frees both structs on every way out, including a throw from inside libpng. It holds the
  // variables' addresses, so it sees `info` even when creating it failed.
  struct Free {
    png_structp* png;
    png_infop* info;
    ~Free() { png_destroy_read_struct(png, info, nullptr); }
  } free_structs{&png, &info};
  if (!info) throw ImageError("PNG: out of memory");
  png_set_read_fn(png, &reader, readFromMemory);
  // Raises libpng's width and height caps to the int range. The allocation size is checked by
  // BitmapRep instead.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  // Palettes and small greys expand to 8 bits; 16-bit samples stay, in the machine's order.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Grey of 1, 2 or 4 bits widens to 8, so every output sample is 8 or 16 bits.
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  // A tRNS chunk becomes a real alpha channel, which png_get_color_type then reports below.
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_swap(png);
  // Gives 7 for Adam7 interlacing and 1 otherwise. Reading every row once per pass fills the whole
  // image.
  const int passes = png_set_interlace_handling(png);
  // Applies the transforms above, so the channel count, depth and row bytes read next describe the
  // expanded output.
  png_read_update_info(png, info);

  BitmapLayout layout;
  layout.pixelsWide = int(std::min<png_uint_32>(width, 0x7fffffff));
  layout.pixelsHigh = int(std::min<png_uint_32>(height, 0x7fffffff));
  layout.samplesPerPixel = png_get_channels(png, info);
  layout.bitsPerSample = png_get_bit_depth(png, info);
  layout.hasAlpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;
  auto rep = std::make_shared<BitmapRep>(layout);  // size checked before allocation
  // The row libpng writes must match the bitmap's stride exactly, or png_read_row would write past
  // the row.
  if (png_get_rowbytes(png, info) != size_t(rep->bytesPerRow())) throw ImageError("PNG: bad layout");
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < layout.pixelsHigh; ++y) png_read_row(png, rep->rowData(0, y), nullptr);

  png_uint_32 xres = 0, yres = 0;
  int unit = 0;
  // Only a metre unit gives a physical resolution. 2835 per metre times 0.0254 is 72.0 dpi.
  if (png_get_pHYs(png, info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER)
    rep->setSize(QSizeF(pointsAt(layout.pixelsWide, xres * kInchesPerMetre),
                        pointsAt(layout.pixelsHigh, yres * kInchesPerMetre)));
  return rep;
}

QByteArray encodePng(const BitmapRep& rgb8) {
  QByteArray out;
  PngRowWriter writer([&](std::string_view b) { out.append(b.data(), qsizetype(b.size())); },
                      rgb8.pixelsWide(), rgb8.pixelsHigh(), rgb8.samplesPerPixel());
  // Rows go in as stored, so rgb8 must be 8-bit, meshed and have 1 to 4 samples.
  for (int y = 0; y < rgb8.pixelsHigh(); ++y) writer.writeRow(rgb8.rowData(0, y));
  writer.finish();
  return out;
}

}  // namespace codec
}  // namespace fw

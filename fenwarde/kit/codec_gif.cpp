// GIF through giflib: the first picture of the file; written with its exact palette when it has
// at most 256 colours (255 and a transparent entry with alpha), else through giflib's quantiser.
#include <gif_lib.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fenwarde/kit/codecs.h"

namespace fw::codec {
namespace {

struct Input {
  QByteArrayView bytes;
  qsizetype offset = 0;
};

// Gives giflib up to `length` bytes from the current offset. Near the end it returns fewer, and 0
// once all bytes are used, which is how giflib sees a truncated file.
int readFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* in = static_cast<Input*>(gif->UserData);
  const int n = int(std::min<qsizetype>(length, in->bytes.size() - in->offset));
  std::memcpy(out, in->bytes.data() + in->offset, size_t(n));
  in->offset += n;
  return n;
}

// The QByteArray grows as needed, so every byte is reported as written.
int writeToMemory(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
  return length;
}

[[noreturn]] void gifFail(int code) {
  const char* text = GifErrorString(code);
  throw ImageError(std::string("GIF: ") + (text ? text : "damaged file"));
}

// Closes the decoder on every exit, including the throws from gifFail inside the loop.
struct DecoderHandle {
  GifFileType* gif;
  ~DecoderHandle() {
    int ignored;
    if (gif) DGifCloseFile(gif, &ignored);
  }
};

}  // namespace

std::shared_ptr<BitmapRep> decodeGif(QByteArrayView bytes) {
  Input input{bytes};
  int error = 0;
  DecoderHandle h{DGifOpen(&input, readFromMemory, &error)};
  if (!h.gif) gifFail(error);
  GifFileType* gif = h.gif;
  int transparent = -1;
  // Walks the records up to the first picture. Extensions before that picture are read only to
  // find its transparent index.
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) gifFail(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) throw ImageError("GIF: no picture in the file");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) gifFail(gif->Error);
      // Graphics control block: block[0] is its length (4), bit 0 of block[1] flags transparency,
      // and block[4] is the transparent index.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
        transparent = block[4];
      // Every sub-block must be read, so that the next record type is read from the right place.
      while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) gifFail(gif->Error);
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) gifFail(gif->Error);
    const GifImageDesc& desc = gif->Image;
    // A local colour table overrides the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) throw ImageError("GIF: no colour table");
    BitmapLayout layout;
    // The bitmap takes the logical screen size, and the frame is drawn into it at Left/Top.
    layout.pixelsWide = gif->SWidth;
    layout.pixelsHigh = gif->SHeight;
    layout.hasAlpha = transparent >= 0;
    layout.samplesPerPixel = layout.hasAlpha ? 4 : 3;
    auto rep = std::make_shared<BitmapRep>(layout);  // the screen size, checked before reading
    // This test keeps every row written by readRow inside the bitmap.
    if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0 ||
        desc.Left + desc.Width > layout.pixelsWide || desc.Top + desc.Height > layout.pixelsHigh)
      throw ImageError("GIF: picture outside its screen");
    // Outside the first picture: the background colour, or transparent.
    const int n = layout.samplesPerPixel;
    auto paint = [&](uint8_t* px, int index) {
      // An index past the end of the table paints black.
      const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
      px[0] = c.Red;
      px[1] = c.Green;
      px[2] = c.Blue;
      if (n == 4) px[3] = index == transparent ? 0 : 255;
    };
    // With transparency, everything outside the frame is transparent. Without it, that area takes
    // the screen's background colour.
    const int background = layout.hasAlpha ? transparent : gif->SBackGroundColor;
    for (int y = 0; y < layout.pixelsHigh; ++y)
      for (int x = 0; x < layout.pixelsWide; ++x) paint(rep->rowData(0, y) + x * n, background);
    std::vector<GifPixelType> line(size_t(desc.Width));
    auto readRow = [&](int row) {
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) gifFail(gif->Error);
      uint8_t* out = rep->rowData(0, desc.Top + row) + desc.Left * n;
      for (int x = 0; x < desc.Width; ++x) paint(out + x * n, line[size_t(x)]);
    };
    // Interlaced rows arrive in four passes: every 8th row from 0, every 8th from 4, every 4th
    // from 2, then every 2nd from 1. For a height of 5 the rows come in the order 0, 4, 2, 1, 3.
    if (desc.Interlace) {
      constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) readRow(row);
    } else {
      for (int row = 0; row < desc.Height; ++row) readRow(row);
    }
    return rep;
  }
}

QByteArray encodeGif(const BitmapRep& rgb8) {
  const int w = rgb8.pixelsWide(), h = rgb8.pixelsHigh(), n = rgb8.samplesPerPixel();
  const bool alpha = rgb8.hasAlpha();
  const size_t count = size_t(w) * size_t(h);
  // Grey input (1 or 2 samples) repeats sample 0 as red, green and blue.
  auto rgbAt = [&](size_t i, int s) {
    const uint8_t* px = rgb8.planeData(0) + i * size_t(n);
    return n <= 2 ? px[0] : px[s];
  };
  // Alpha is thresholded: below 128 counts as fully transparent, and anything else as opaque.
  auto isClear = [&](size_t i) { return alpha && rgb8.planeData(0)[i * size_t(n) + size_t(n - 1)] < 128; };

  // The exact palette when the colours fit.
  const int room = alpha ? 255 : 256;
  // Maps each 24-bit RGB colour to its index in order of first appearance, so the first colour
  // seen gets 0.
  std::map<uint32_t, int> palette;
  std::vector<GifPixelType> indices(count);
  bool exact = true;
  // Transparent pixels are skipped here and receive the transparent index later. The loop stops at
  // the first colour that does not fit.
  for (size_t i = 0; i < count && exact; ++i) {
    if (isClear(i)) continue;
    const uint32_t key = uint32_t(rgbAt(i, 0)) << 16 | uint32_t(rgbAt(i, 1)) << 8 | rgbAt(i, 2);
    auto [it, added] = palette.try_emplace(key, int(palette.size()));
    // With alpha, one entry is held back for the transparent colour, so 256 distinct opaque
    // colours already overflow.
    if (added && int(palette.size()) > room) exact = false;
    indices[i] = GifPixelType(it->second);
  }
  std::vector<GifColorType> colours;
  if (exact) {
    colours.resize(palette.size());
    for (auto [key, index] : palette)
      colours[size_t(index)] = {GifByteType(key >> 16), GifByteType(key >> 8), GifByteType(key)};
  } else {
    // Every pixel goes to the quantiser, including transparent ones, whose indices are replaced
    // afterwards.
    std::vector<GifByteType> r(count), g(count), b(count);
    for (size_t i = 0; i < count; ++i) {
      r[i] = rgbAt(i, 0);
      g[i] = rgbAt(i, 1);
      b[i] = rgbAt(i, 2);
    }
    int size = room == 256 ? 256 : 128;  // the quantiser wants a power of two
    colours.resize(size_t(size));
    // size is passed in and out, and colours is trimmed to the count it reports.
    if (GifQuantizeBuffer(unsigned(w), unsigned(h), &size, r.data(), g.data(), b.data(),
                          indices.data(), colours.data()) == GIF_ERROR)
      throw ImageError("GIF: cannot reduce the colours");
    colours.resize(size_t(size));
  }
  int transparent = -1;
  if (alpha) {
    // The transparent entry goes right after the real colours. For example, 5 colours put it at
    // index 5.
    transparent = int(colours.size());
    colours.push_back({0, 0, 0});
    for (size_t i = 0; i < count; ++i)
      if (isClear(i)) indices[i] = GifPixelType(transparent);
  }
  // GIF colour tables hold a power of two entries, at least 2, so 6 entries are padded with black
  // to 8.
  int entries = 2;
  while (entries < int(colours.size())) entries *= 2;
  colours.resize(size_t(entries), GifColorType{0, 0, 0});

  QByteArray out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, writeToMemory, &error);
  if (!gif) gifFail(error);
  // Closes the encoder if any step below throws. It is disarmed before the explicit close so that
  // the close's own error can be reported and the file is not closed twice.
  struct Close {
    GifFileType* gif;
    ~Close() {
      int ignored;
      if (gif) EGifCloseFile(gif, &ignored);
    }
  } close{gif};
  ColorMapObject* map = GifMakeMapObject(entries, colours.data());
  if (!map) throw ImageError("GIF: out of memory");
  struct FreeMap {
    ColorMapObject* map;
    ~FreeMap() { GifFreeMapObject(map); }
  } free_map{map};
  // Selects GIF89, the version that carries the graphics control extension.
  EGifSetGifVersion(gif, true);
  // Colour resolution is 8 bits and the background is entry 0.
  if (EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_ERROR) gifFail(gif->Error);
  if (transparent >= 0) {
    // Bit 0 of the packed byte turns transparency on, the delay is 0, and the last byte is the
    // transparent index.
    const GifByteType control[4] = {1, 0, 0, GifByteType(transparent)};
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_ERROR) gifFail(gif->Error);
  }
  // One frame covers the whole screen, with rows in order (not interlaced) and no local table.
  if (EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_ERROR) gifFail(gif->Error);
  for (int y = 0; y < h; ++y)
    if (EGifPutLine(gif, indices.data() + size_t(y) * size_t(w), w) == GIF_ERROR) gifFail(gif->Error);
  close.gif = nullptr;
  if (EGifCloseFile(gif, &error) == GIF_ERROR) gifFail(error);
  return out;
}

}  // namespace fw::codec

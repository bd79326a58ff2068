// fenwarde_codecs [SIDE]: for a SIDE x SIDE (default 3600) grey and colour picture, every format
// tag (and TIFF compression) encoded and decoded by the kit, in memory, and by ImageMagick's
// convert at equal settings (from and to files in a scratch folder: its time includes reading a
// PNM input and starting the program). Prints one CSV line a case with the ratios (ours / peer)
// and the load average. Not a pass/fail test; the goal is no slower, sizes within 10 %.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_options.h"
#include "common/atomic_file.h"
#include "common/folders.h"
#include "fenwarde/kit/image.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

template <class Work>
double Milliseconds(Work work) {
  const Clock::time_point start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A smooth field with fine noise, as a survey picture has: neither flat nor random.
std::shared_ptr<fw::BitmapRep> Picture(int side, int samples) {
  auto rep = std::make_shared<fw::BitmapRep>(fw::BitmapLayout{side, side, 8, samples, false, false, false});
  uint32_t seed = 12345;
  for (int y = 0; y < side; ++y) {
    uint8_t* row = rep->rowData(0, y);
    for (int x = 0; x < side; ++x)
      for (int s = 0; s < samples; ++s) {
        seed = seed * 1664525u + 1013904223u;
        const int smooth = (x * (s + 1) / 17 + y * (3 - s) / 23 + ((x ^ y) >> 6)) & 255;
        row[x * samples + s] = uint8_t(std::min(255, smooth / 2 + 64 + int(seed >> 29)));
      }
  }
  return rep;
}

// The picture as PNM for ImageMagick's input (cheap to read).
void WritePnm(const fw::BitmapRep& rep, const fs::path& path) {
  std::string bytes = (rep.samplesPerPixel() == 1 ? "P5\n" : "P6\n") + std::to_string(rep.pixelsWide()) + " " +
                      std::to_string(rep.pixelsHigh()) + "\n255\n";
  bytes.append(reinterpret_cast<const char*>(rep.planeData(0)), size_t(rep.bytesPerPlane()));
  sky::WriteFileAtomically(path, bytes);
}

double Run(const std::string& command) {
  return Milliseconds([&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  });
}

struct Case {
  const char* name;
  fw::FormatTag tag;
  double factor;
  fw::TiffCompression tiff;
  const char* extension;
  const char* magick;  // convert's options for the same settings
};

const Case kCases[] = {
    {"bmp", fw::FormatTag::Bmp, 1, fw::TiffCompression::None, "bmp", ""},
    {"gif", fw::FormatTag::Gif, 1, fw::TiffCompression::None, "gif", ""},
    {"jpeg85", fw::FormatTag::Jpeg, 0.85, fw::TiffCompression::None, "jpg", "-quality 85"},
    {"jp2-lossless", fw::FormatTag::Jpeg2000, 1, fw::TiffCompression::None, "jp2", "-quality 100"},
    {"png", fw::FormatTag::Png, 1, fw::TiffCompression::None, "png", "-quality 75 -define png:bit-depth=8"},
    {"tiff-none", fw::FormatTag::Tiff, 1, fw::TiffCompression::None, "tif", "-compress None"},
    {"tiff-lzw", fw::FormatTag::Tiff, 1, fw::TiffCompression::Lzw, "tif", "-compress LZW"},
    {"tiff-packbits", fw::FormatTag::Tiff, 1, fw::TiffCompression::PackBits, "tif", "-compress RLE"},
};

}  // namespace

int main(int argc, char** argv) {
  const int side = int(bench::Options(argc, argv, "fenwarde_codecs [SIDE]", {}, {}, 1).PositionalNumber(0, 3600));
  const fs::path dir = sky::MakePrivateTempFolder("fenwarde-bench");
  double load[3] = {0, 0, 0};
  std::printf("# %d x %d; load average %.2f\n", side, side, getloadavg(load, 3) > 0 ? load[0] : 0.0);
  std::printf("picture,format,encode_ms,magick_encode_ms,encode_ratio,bytes,magick_bytes,size_ratio,"
              "decode_ms,magick_decode_ms,decode_ratio\n");
  for (int samples : {1, 3}) {
    const fw::Image image(Picture(side, samples));
    const char* picture = samples == 1 ? "grey" : "colour";
    const fs::path pnm = dir / (std::string(picture) + (samples == 1 ? ".pgm" : ".ppm"));
    WritePnm(*image.bitmapImageRep(), pnm);
    for (const Case& c : kCases) {
      QByteArray ours;
      const double encode = Milliseconds([&] { ours = image.representation(c.tag, c.factor, c.tiff); });
      std::shared_ptr<fw::BitmapRep> back;
      const double decode = Milliseconds([&] { back = fw::decodeBitmap(ours); });
      const fs::path theirs = dir / (std::string(picture) + "-" + c.name + "." + c.extension);
      const double magick_encode = Run("convert '" + pnm.string() + "' " + c.magick + " '" + theirs.string() + "'");
      const double magick_decode = Run("convert '" + theirs.string() + "' null:");
      const double magick_bytes = double(fs::file_size(theirs));
      std::printf("%s,%s,%.1f,%.1f,%.2f,%lld,%.0f,%.3f,%.1f,%.1f,%.2f\n", picture, c.name, encode, magick_encode,
                  encode / magick_encode, static_cast<long long>(ours.size()), magick_bytes,
                  double(ours.size()) / magick_bytes, decode, magick_decode, decode / magick_decode);
      std::fflush(stdout);
    }
  }
  fs::remove_all(dir);
  return 0;
}

// Loading a night's series: 25 frames of 4096 x 4096 16-bit FITS, each calibrated with a dark
// frame and a flat field and mapped for display, as the program loads them. Prints ms per frame
// against reading the same bytes from the page cache and against astropy's fits.getdata.
// Each frame is dropped before the next is loaded, so its memory serves the next; --keep keeps
// every frame, as a series' image slots do, so that each takes memory new to the program.
//
//   quillmere_image_bench [--frames N] [--size PIXELS] [--dir FOLDER] [--keep] [--no-astropy]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "common/folders.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/text_format.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Card(const std::string& text) {
  std::string c = text;
  c.resize(80, ' ');
  return c;
}

// A frame like a real one: sky 1000 with noise, a few stars, a gradient.
void WriteFrame(const std::string& path, int size, uint32_t seed, int level) {
  std::string header = Card("SIMPLE  =                    T") + Card("BITPIX  =                   16") +
                       Card("NAXIS   =                    2") + Card("NAXIS1  = " + std::to_string(size)) +
                       Card("NAXIS2  = " + std::to_string(size)) + Card("BZERO   =                32768") +
                       Card("EXPTIME =                 60.0") +
                       Card("DATE-OBS= '2026-12-12T01:02:03'") + Card("END");
  header.resize(2880, ' ');
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0, 20);
  std::vector<float> noise_table(4096);
  for (float& n : noise_table) n = noise(rng);
  std::string data(size_t(size) * size_t(size) * 2, '\0');
  size_t at = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int v = level + (x + y) / 64 + int(noise_table[(rng() >> 20) & 4095]);
      if ((x * 7919 + y * 104729) % 40009 == 0) v += 20000;  // a star
      const int stored = std::clamp(v, 0, 65535) - 32768;
      data[at++] = char((stored >> 8) & 0xFF);
      data[at++] = char(stored & 0xFF);
    }
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  std::ofstream(path, std::ios::binary) << header << data;
}

// The time to read every file whole into one buffer, touched before the clock starts.
double ReadAllMs(const std::vector<std::string>& files) {
  uintmax_t largest = 0;
  for (const std::string& f : files) largest = std::max(largest, fs::file_size(f));
  std::vector<char> buffer(largest);
  auto start = Clock::now();
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    in.read(buffer.data(), std::streamsize(fs::file_size(f)));
  }
  return MsSince(start) / double(files.size());
}

double AstropyMs(const std::vector<std::string>& files) {
  std::string script = "import time, sys\nfrom astropy.io import fits\nfiles = sys.argv[1:]\n"
                       "t = time.perf_counter()\nfor f in files: fits.getdata(f)\n"
                       "print((time.perf_counter() - t) * 1000 / len(files))\n";
  std::string command = "/usr/bin/python3 -c '" + script + "'";
  for (const std::string& f : files) command += " '" + f + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char line[128] = {0};
  const bool ok = fgets(line, sizeof line, pipe) != nullptr;
  return pclose(pipe) == 0 && ok ? std::atof(line) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options args(argc, argv,
                              "quillmere_image_bench [--frames N] [--size PIXELS] [--dir FOLDER] [--keep] "
                              "[--no-astropy]",
                              {"--frames", "--size", "--dir"}, {"--no-astropy", "--keep"});
  const int frames = int(args.Number("--frames", 25)), size = int(args.Number("--size", 4096));
  const bool astropy = !args.Has("--no-astropy"), keep = args.Has("--keep");
  std::string dir = args.Text("--dir", "");
  const bool own_dir = dir.empty();
  if (own_dir) dir = sky::MakePrivateTempFolder("qm-bench");
  fs::create_directories(dir);
  std::vector<std::string> files;
  for (int i = 0; i < frames; ++i) {
    files.push_back(dir + "/frame" + std::to_string(i) + ".fits");
    if (!fs::exists(files.back())) WriteFrame(files.back(), size, uint32_t(i + 1), 1000);
  }
  const std::string dark_file = dir + "/dark.fits", flat_file = dir + "/flat.fits";
  if (!fs::exists(dark_file)) WriteFrame(dark_file, size, 101, 100);
  if (!fs::exists(flat_file)) WriteFrame(flat_file, size, 102, 20000);

  std::ostringstream messages;
  qm::HeadlessUserInterface ui(messages);
  qm::LoadImageOptions options;
  options.no_progress = true;
  qm::TCCD dark, flat;
  dark.LoadImage(ui, dark_file, options);
  flat.LoadImage(ui, flat_file, options);
  options.dark = &dark;
  options.flat = &flat;

  ReadAllMs(files);  // into the page cache
  const double read_ms = ReadAllMs(files);
  std::vector<std::unique_ptr<qm::TCCD>> kept;
  auto start = Clock::now();
  for (const std::string& f : files) {
    auto image = std::make_unique<qm::TCCD>();
    image->LoadImage(ui, f, options);
    if (keep) kept.push_back(std::move(image));
  }
  const double load_ms = MsSince(start) / frames;
  kept.clear();
  std::cout << "frames=" << frames << "\nsize=" << size << "\nkeep=" << int(keep) << "\n";
  std::cout << "load_calibrate_map_ms_per_frame=" << qm::FloatToStrFix(0, 2, false, load_ms) << "\n";
  std::cout << "page_cache_read_ms_per_frame=" << qm::FloatToStrFix(0, 2, false, read_ms) << "\n";
  std::cout << "ratio_to_read=" << qm::FloatToStrFix(0, 2, false, load_ms / read_ms) << "\n";
  if (astropy) {
    const double astropy_ms = AstropyMs(files);
    if (astropy_ms > 0) {
      std::cout << "astropy_getdata_ms_per_frame=" << qm::FloatToStrFix(0, 2, false, astropy_ms) << "\n";
      std::cout << "ratio_to_astropy=" << qm::FloatToStrFix(0, 2, false, load_ms / astropy_ms) << "\n";
    }
  }
  if (own_dir) fs::remove_all(dir);
  return 0;
}

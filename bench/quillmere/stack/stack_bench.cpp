// Track and stack of a night's series: 25 frames of 4096 x 4096 shifted by fractional amounts
// and combined in each mode. Prints ms per stack against a plain pass that sums the same bytes
// on the same threads (the memory floor) and against numpy running the same rule.
//
//   quillmere_stack_bench [--frames N] [--size PIXELS] [--repeat R] [--no-numpy]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/row_bands.h"
#include "quillmere/core/text_format.h"
#include "quillmere/reduction/track_stack.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sky 1000 with noise and a gradient, a few stars; frame `seed` of the series.
std::vector<uint16_t> MakeFrame(int size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0, 20);
  std::vector<float> table(4096);
  for (float& n : table) n = noise(rng);
  std::vector<uint16_t> pixels(size_t(size) * size_t(size));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const int x = int(i % size_t(size)), y = int(i / size_t(size));
    int v = 1000 + (x + y) / 64 + int(table[(rng() >> 20) & 4095]);
    if ((x * 7919 + y * 104729) % 40009 == 0) v += 20000;
    pixels[i] = uint16_t(std::clamp(v, 1, 65535));
  }
  return pixels;
}

void Fill(qm::TCCD& image, const std::vector<uint16_t>& pixels) {
  for (int y = 0; y < image.Height; ++y)
    std::copy_n(pixels.data() + size_t(y) * image.Width, image.Width, image.Row(y));
}

// Reads every pixel of every frame once and writes the mean into frame 0: what any stack must
// at least move through memory.
void SumPass(const std::vector<qm::TCCD*>& images) {
  qm::TCCD& target = *images[0];
  const int width = target.Width;
  qm::ForRowRuns(target.Height, width * int(images.size()), nullptr, [&](int y0, int y1, int) {
    std::vector<uint32_t> sum(static_cast<size_t>(width));
    for (int y = y0; y < y1; ++y) {
      std::fill(sum.begin(), sum.end(), 0u);
      for (const qm::TCCD* image : images) {
        const uint16_t* row = image->Row(y);
        for (int x = 0; x < width; ++x) sum[size_t(x)] += row[x];
      }
      uint16_t* out = target.Row(y);
      for (int x = 0; x < width; ++x) out[x] = uint16_t(sum[size_t(x)] / images.size());
    }
  });
}

std::map<std::string, double> NumpyMs(int frames, int size, const std::vector<double>& sx,
                                      const std::vector<double>& sy) {
  std::string command = "/usr/bin/python3 '" SKY_STACK_NUMPY_SCRIPT "' '" SKY_CHECK_FOLDER "' " +
                        std::to_string(frames) + " " + std::to_string(size);
  for (size_t i = 1; i < sx.size(); ++i) command += " " + std::to_string(sx[i]) + " " + std::to_string(sy[i]);
  std::map<std::string, double> ms;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return ms;
  char mode[16];
  double value;
  while (std::fscanf(pipe, "%15s %lf", mode, &value) == 2) ms[mode] = value;
  pclose(pipe);
  return ms;
}

std::string Ms(double ms) { return qm::FloatToStrFix(0, 1, false, ms); }

// FNV-1a of the stacked pixels: a faster stack must leave it unchanged.
uint64_t PixelHash(const qm::TCCD& image) {
  uint64_t hash = 14695981039346656037ull;
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) hash = (hash ^ image.Row(y)[x]) * 1099511628211ull;
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv,
                              "quillmere_stack_bench [--frames N] [--size PIXELS] [--repeat R] [--no-numpy]",
                              {"--frames", "--size", "--repeat"}, {"--no-numpy"});
  const int frames = int(options.Number("--frames", 25)), size = int(options.Number("--size", 4096)),
            repeat = int(options.Number("--repeat", 3));
  const bool numpy = !options.Has("--no-numpy");
  std::vector<std::vector<uint16_t>> pristine;
  std::vector<std::unique_ptr<qm::TCCD>> owned;
  std::vector<qm::TCCD*> images;
  std::vector<double> sx, sy;
  for (int i = 0; i < frames; ++i) {
    pristine.push_back(MakeFrame(size, uint32_t(i + 1)));
    owned.push_back(std::make_unique<qm::TCCD>());
    owned.back()->Resize(size, size);
    owned.back()->Loaded = true;
    images.push_back(owned.back().get());
    // A drift of about 0.4 pixel per frame with a slow motion across it: every fraction differs.
    sx.push_back(i == 0 ? 0 : 0.37 * i + 0.13);
    sy.push_back(i == 0 ? 0 : -0.29 * i - 0.41);
  }
  auto best = [&](auto run) {
    double ms = 1e300;
    for (int r = 0; r < repeat; ++r) {
      for (int i = 0; i < frames; ++i) Fill(*images[size_t(i)], pristine[size_t(i)]);
      const auto start = Clock::now();
      run();
      ms = std::min(ms, MsSince(start));
    }
    return ms;
  };
  std::cout << "frames=" << frames << "\nsize=" << size << "\n";
  const std::pair<const char*, uint8_t> modes[] = {
      {"sum", qm::kStackAdd}, {"mean", qm::kStackAverage}, {"median", qm::kStackMedian}};
  std::map<std::string, double> stack_ms;
  for (const auto& [name, mode] : modes) {
    // The floor beside each mode: the machine's load moves both alike.
    const double floor_ms = best([&] { SumPass(images); });
    const double ms = best([&, mode = mode] { qm::CombineShifted(images, sx, sy, frames, mode, nullptr); });
    stack_ms[name] = ms;
    std::cout << "floor_sum_pass_ms=" << Ms(floor_ms) << "\n";
    std::cout << "stack_" << name << "_ms=" << Ms(ms) << "\n";
    std::cout << "stack_" << name << "_ratio_to_floor=" << qm::FloatToStrFix(0, 2, false, ms / floor_ms) << "\n";
    std::cout << "stack_" << name << "_pixel_hash=" << std::hex << PixelHash(*images[0]) << std::dec << "\n";
  }
  if (numpy) {
    for (const auto& [name, ms] : NumpyMs(frames, size, sx, sy)) {
      std::cout << "numpy_" << name << "_ms=" << Ms(ms) << "\n";
      std::cout << "numpy_" << name << "_ratio_to_stack=" << qm::FloatToStrFix(0, 1, false, ms / stack_ms[name]) << "\n";
    }
  }
  return 0;
}

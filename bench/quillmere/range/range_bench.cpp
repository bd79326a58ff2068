// Opening the background-and-range dialog on one frame: the histogram of the whole image, the
// displayed span and the 256 columns of the picture. Prints the best ms of a few runs against
// numpy.bincount over the same pixels (read from a raw file before its clock starts).
//
//   quillmere_range_bench [--size PIXELS] [--runs N] [--no-numpy]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "bench/bench_options.h"
#include "common/folders.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/histogram.h"
#include "quillmere/ui/logic/display_range.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Converts the elapsed steady-clock time to milliseconds as a double, so the fraction of a
// millisecond is kept.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sky 1000 with noise and a gradient, a few saturated stars.
void FillFrame(qm::TCCD& image, int size) {
  image.Resize(size, size);
  // The fixed seed 7 fills the same pixels on every run, so times and the printed top can be
  // compared between runs.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0, 20);
  for (int y = 0; y < size; ++y) {
    uint16_t* row = image.Row(y);
    for (int x = 0; x < size; ++x) {
      int v = 1000 + (x + y) / 64 + int(noise(rng));
      if ((x * 7919 + y * 104729) % 40009 == 0) v = 60000;
      // Clamping to 1..65535 stops a negative noisy value from wrapping in the uint16_t cast; a v
      // of -3 is stored as 1, not 65533.
      row[x] = uint16_t(std::clamp(v, 1, 65535));
    }
  }
}

// Returns the best bincount time in ms reported by the Python child, or -1 if the pipe does not
// open or its output is not a number; the folder is removed in both cases.
double NumpyMs(const qm::TCCD& image, int runs) {
  const fs::path folder = sky::MakePrivateTempFolder("quillmere-bench");
  const std::string raw = (folder / "pixels.u16").string();
  {
    // Rows are written back to back, Width * 2 bytes each, in the machine's own byte order, which
    // np.fromfile with uint16 reads back as one flat array of the same pixels.
    std::ofstream out(raw, std::ios::binary);
    for (int y = 0; y < image.Height; ++y)
      out.write(reinterpret_cast<const char*>(image.Row(y)), std::streamsize(image.Width) * 2);
  }
  // The script reads the file before the loop and times only np.bincount. It prints the best of
  // argv[2] runs, converted from seconds to ms.
  const std::string script =
      "import sys, time, numpy as np\n"
      "p = np.fromfile(sys.argv[1], dtype=np.uint16)\n"
      "best = 1e9\n"
      "for _ in range(int(sys.argv[2])):\n"
      "    t = time.perf_counter(); c = np.bincount(p, minlength=65536)\n"
      "    best = min(best, time.perf_counter() - t)\n"
      "print(best * 1000)\n";
  const std::string command =
      "/usr/bin/python3 -c '" + script + "' " + raw + " " + std::to_string(runs);
  double ms = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf", &ms) != 1) ms = -1;
    pclose(pipe);
  }
  fs::remove_all(folder);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "quillmere_range_bench [--size PIXELS] [--runs N] [--no-numpy]",
                               {"--size", "--runs"}, {"--no-numpy"});
  const int size = int(options.Number("--size", 4096, 16)), runs = int(options.Number("--runs", 5));
  const bool numpy = !options.Has("--no-numpy");
  qm::TCCD image;
  FillFrame(image, size);
  // Starts far above any real time, so the first run always replaces it.
  double best = 1e18;
  uint64_t check = 0;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    // A fresh histogram is built inside each timed run, so its setup is counted as well.
    qm::THistogram histogram;
    histogram.Compute(image, 0, nullptr, image.Height - 1, image.Width - 1, 0);
    const qm::HistogramSpan span = qm::ScaleHistogram(histogram, 950, 200, 256);
    const qm::HistogramPicture picture =
        qm::DrawHistogramColumns(histogram, span, 950, 200, 256, 120, false);
    best = std::min(best, MsSince(start));
    // Summing picture.top and printing the per-run average keeps the picture's result in use and
    // gives a value to compare between runs.
    check += picture.top;
  }
  std::printf("frame %dx%d: range dialog's histogram and picture %.1f ms (best of %d; top %llu)\n",
              size, size, best, runs, static_cast<unsigned long long>(check / uint64_t(runs)));
  if (numpy) {
    const double numpy_ms = NumpyMs(image, runs);
    // The comparison is printed only when the child returned a positive time.
    if (numpy_ms > 0)
      std::printf("numpy.bincount on the same pixels: %.1f ms; ratio %.2f (goal <= 2)\n", numpy_ms,
                  best / numpy_ms);
  }
  return 0;
}

// drubelle_plot_bench [CATALOG]: milliseconds per frame of PlotStars for every star of the list
// (whole sky, magnitude 99) into an 800 x 480 image, the arithmetic alone, and numpy computing
// the same coordinates (bench/drubelle/plot_numpy.py) with the ratio. Not a pass/fail test; the
// goal is under 16 ms a frame.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_options.h"
#include "drubelle/image_canvas.h"
#include "drubelle/plot.h"
#include "drubelle/selection.h"
#include "drubelle/star_list.h"

namespace {

using Clock = std::chrono::steady_clock;

// Calls frame(0) once untimed, then times frames 1 to frames and returns the mean; frames must be
// above zero. For example, 200 frames taking 1.6 s in all give 8 ms.
template <class Frame>
double MillisecondsPerFrame(int frames, Frame frame) {
  frame(0);  // warm up
  Clock::time_point start = Clock::now();
  for (int i = 1; i <= frames; ++i) frame(i);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames;
}

// Returns the first number the Python peer prints, or 0 when the pipe cannot open or its output
// does not start with a number.
double NumpyMilliseconds(const std::string& catalog) {
  std::string command = "/usr/bin/python3 '" DRUBELLE_NUMPY_PEER "' '" + catalog + "'";
  FILE* peer = popen(command.c_str(), "r");
  if (!peer) return 0;
  double ms = 0;
  if (std::fscanf(peer, "%lf", &ms) != 1) ms = 0;
  pclose(peer);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace drubelle;
  // No valued options or flags and at most one positional word, so a second word exits 2.
  const bench::Options options(argc, argv, "drubelle_plot_bench [CATALOG]", {}, {}, 1);
  const std::string catalog = options.positional.empty() ? DRUBELLE_SAMPLE : options.positional[0];
  Field field = FieldFromTexts("0", "24", "90", "180");
  std::vector<Star> stars;
  // A ViewerError from reading, selecting or parsing ends the run with exit 1, naming the catalog.
  try {
    for (const std::string& record : SelectStars(ReadStarList(catalog), field, 99))
      stars.push_back(ParseStar(record));
  } catch (const ViewerError& e) {
    std::fprintf(stderr, "%s: %s\n", catalog.c_str(), e.what());
    return 1;
  }
  ImageCanvas canvas(QColor(240, 240, 240));
  canvas.Resize(QSize(800, 480));
  const int kFrames = 200;
  // Each frame clears the canvas first, so it is drawn on a fresh background, and 1000.0 * i gives
  // every frame its own time value.
  double plot_ms = MillisecondsPerFrame(kFrames, [&](int i) {
    canvas.Clear();
    PlotStars(stars, 1000.0 * i, field, Direction::kFuture, Rgb{255, 255, 0}, canvas);
  });
  // Every x is summed into checksum and printed, so each PlaceStar result is used.
  long checksum = 0;
  double arithmetic_ms = MillisecondsPerFrame(kFrames, [&](int i) {
    for (const Star& star : stars)
      checksum += PlaceStar(star, 1000.0 * i, field, Direction::kFuture, canvas.Size()).x;
  });
  double numpy_ms = NumpyMilliseconds(catalog);
  std::printf("stars=%zu\n", stars.size());
  std::printf("plot_ms_per_frame=%.3f\n", plot_ms);
  std::printf("arithmetic_ms_per_frame=%.3f (checksum %ld)\n", arithmetic_ms, checksum);
  // The numpy lines appear only when the peer gave a positive time; for example, numpy at 12 ms
  // against arithmetic at 3 ms prints a ratio of 4.00.
  if (numpy_ms > 0)
    std::printf(
        "numpy_coordinates_ms_per_frame=%.3f\nratio_numpy_to_arithmetic=%.2f\n"
        "ratio_numpy_to_plot=%.2f\n",
        numpy_ms, numpy_ms / arithmetic_ms, numpy_ms / plot_ms);
  return 0;
}

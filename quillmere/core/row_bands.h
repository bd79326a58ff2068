#pragma once
// Whole-image passes over rows on several cores. Each row is computed exactly as in one pass,
// so results do not depend on the number of threads; progress moves between bands of rows on
// the calling thread, the only one that talks to the user interface.
#include <algorithm>
#include <thread>
#include <vector>

#include "quillmere/core/progress.h"

namespace qm {

// Calls body(y0, y1) for disjoint ranges of rows covering 0..height-1, in parallel, one band
// of `rows_per_band` rows after the other.
template <class Body>
void ForRowBands(int height, int width, TProgressWin* progress, Body body, int rows_per_band = 1024) {
  constexpr long kMinPixelsPerThread = 1 << 18;
  const long pixels = long(height) * std::max(width, 1);
  const int threads = int(std::clamp<long>(pixels / kMinPixelsPerThread, 1,
                                           std::min(8u, std::max(1u, std::thread::hardware_concurrency()))));
  for (int band = 0; band < height; band += rows_per_band) {
    const int band_end = std::min(height, band + rows_per_band);
    const int rows = band_end - band;
    const int workers = std::min(threads, rows);
    std::vector<std::thread> pool;
    for (int t = 1; t < workers; ++t)
      pool.emplace_back(body, band + rows * t / workers, band + rows * (t + 1) / workers);
    body(band, band + rows / workers);
    for (std::thread& thread : pool) thread.join();
    if (progress && height) progress->SetFraction(double(band_end) / height);
  }
}

}  // namespace qm

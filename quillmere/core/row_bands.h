#pragma once
// Whole-image passes over rows on several cores. Each row is computed exactly as in one pass,
// so results do not depend on the number of threads; progress moves on the calling thread, the
// only one that talks to the user interface.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "quillmere/core/parallel_chunks.h"
#include "quillmere/core/progress.h"

namespace qm {

// The threads worth starting for a pass over height x width pixels.
inline int RowWorkers(int height, int width) {
  constexpr long kMinPixelsPerThread = 1 << 18;
  const long pixels = long(std::max(height, 0)) * std::max(width, 1);
  return int(std::clamp<long>(pixels / kMinPixelsPerThread, 1,
                              std::min(8u, std::max(1u, std::thread::hardware_concurrency()))));
}

// Scratch space of type T for each of `workers` workers of a pass, kept by the calling thread
// from pass to pass: new memory for every pass would cost page faults and the kernel's
// clearing. Holds what the last pass left.
template <class T>
std::vector<T>& WorkerScratch(int workers) {
  thread_local std::vector<T> scratch;
  if (scratch.size() < size_t(workers)) scratch.resize(size_t(workers));
  return scratch;
}

// Calls body(y0, y1, worker) for disjoint runs of rows covering 0..height-1, on RowWorkers
// threads numbered 0.. (0 is the calling thread). Runs are short and taken in turn, so a thread
// held up on a busy machine delays no one. An exception stops the pass and is rethrown once
// every thread has ended.
template <class Body>
void ForRowRuns(int height, int width, TProgressWin* progress, Body body) {
  if (height <= 0) return;
  const int workers = RowWorkers(height, width);
  // About 64 K pixels a run: small enough to share out evenly, large enough that taking one
  // costs nothing.
  const int run = std::clamp((1 << 16) / std::max(width, 1), 1, std::max(1, height / workers));
  std::atomic<int> next{0}, done{0};
  std::atomic<bool> failed{false};
  ParallelChunks(size_t(workers), unsigned(workers), 1, [&](size_t worker, size_t) {
    try {
      for (int y0; !failed && (y0 = next.fetch_add(run)) < height;) {
        const int y1 = std::min(height, y0 + run);
        body(y0, y1, int(worker));
        const int rows = done.fetch_add(y1 - y0) + (y1 - y0);
        if (worker == 0 && progress) progress->SetFraction(double(rows) / height);
      }
    } catch (...) {
      failed = true;
      throw;
    }
  });
  if (progress) progress->SetFraction(1);
}

}  // namespace qm

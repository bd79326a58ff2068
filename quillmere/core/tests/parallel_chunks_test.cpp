// Work shared out on the threads kept for the program's run.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quillmere/core/parallel_chunks.h"

namespace qm {
namespace {

// Every index once, the first chunk on the calling thread, for more or fewer chunks than cores.
TEST(ParallelChunks, CoversEachIndexOnceWithTheFirstChunkOnTheCaller) {
  struct Case {
    size_t count;
    unsigned threads;
  };
  for (const Case& c : {Case{1, 0}, Case{7, 3}, Case{1000, 0}, Case{1000, 40}}) {
    std::vector<std::atomic<int>> hits(c.count);
    std::thread::id first_chunk_thread;
    ParallelChunks(c.count, c.threads, 1, [&](size_t begin, size_t end) {
      if (begin == 0) first_chunk_thread = std::this_thread::get_id();
      for (size_t i = begin; i < end; ++i) ++hits[i];
    });
    for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(hits[i], 1) << "index " << i << " of " << c.count;
    EXPECT_EQ(first_chunk_thread, std::this_thread::get_id());
  }
}

// Chunks that share out work of their own, from several threads at once, while every kept
// thread is busy: the callers take their own parts, so nobody waits for ever.
TEST(ParallelChunks, NestedAndConcurrentCallsFinish) {
  std::atomic<long> sum{0};
  auto nested = [&] {
    ParallelChunks(16, 16, 1, [&](size_t, size_t) {
      ParallelChunks(100, 0, 1, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) sum += long(i);
      });
    });
  };
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) callers.emplace_back(nested);
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(sum, 4L * 16 * 4950);
}

// The first failing chunk's exception, in chunk order, once every chunk has ended.
TEST(ParallelChunks, RethrowsTheFirstFailureAfterAllChunksEnd) {
  std::atomic<int> ended{0};
  try {
    ParallelChunks(8, 8, 1, [&](size_t begin, size_t) {
      ++ended;
      if (begin == 2 || begin == 5) throw std::runtime_error("chunk " + std::to_string(begin));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "chunk 2");
  }
  EXPECT_EQ(ended, 8);
}

}  // namespace
}  // namespace qm

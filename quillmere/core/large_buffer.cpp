#include "quillmere/core/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "quillmere/core/parallel_chunks.h"

namespace qm {
namespace {

constexpr size_t kLarge = 2 * kHugePageBytes;  // smaller blocks come from new
constexpr size_t kSmallPageBytes = 4096;  // where huge pages are refused
// Kept blocks: a few frames' pixels and pictures. The two kept last stay as they are, for the
// next frame; older ones the kernel may take back when memory runs short (MADV_FREE), and one
// used again then starts with fresh pages. Marking a block costs a flush of every core's
// address cache, so the frame-after-frame road does without it.
constexpr size_t kKeptBlocks = 8;
constexpr size_t kWarmBlocks = 2;
constexpr size_t kKeptBytes = size_t(512) << 20;

size_t Rounded(size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

class KeptBlocks {
 public:
  void* Take(size_t rounded) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = blocks_.size(); i-- > 0;) {  // the last kept first: its pages are warm
      if (blocks_[i].bytes != rounded) continue;
      void* p = blocks_[i].p;
      bytes_ -= rounded;
      blocks_.erase(blocks_.begin() + std::ptrdiff_t(i));
      return p;
    }
    return nullptr;
  }
  bool Keep(void* p, size_t rounded) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (blocks_.size() >= kKeptBlocks || bytes_ + rounded > kKeptBytes) return false;
    blocks_.push_back({p, rounded, false});
    bytes_ += rounded;
    for (size_t i = 0; i + kWarmBlocks < blocks_.size(); ++i) {
      if (blocks_[i].reclaimable) continue;
#ifdef MADV_FREE
      madvise(blocks_[i].p, blocks_[i].bytes, MADV_FREE);
#endif
      blocks_[i].reclaimable = true;
    }
    return true;
  }

 private:
  struct Block {
    void* p;
    size_t bytes;
    bool reclaimable;
  };
  std::mutex mutex_;
  std::vector<Block> blocks_;
  size_t bytes_ = 0;
};

// Never destroyed: images in static storage may free their blocks after it would be.
KeptBlocks& Kept() {
  static KeptBlocks* kept = new KeptBlocks;
  return *kept;
}

}  // namespace

void* AllocateHugePages(size_t bytes) {
  const size_t rounded = Rounded(bytes);
  void* p = std::aligned_alloc(kHugePageBytes, rounded);
  if (!p) throw std::bad_alloc();
  madvise(p, rounded, MADV_HUGEPAGE);  // only a hint: without huge pages all still works
  // The kernel clears each page at its first touch. A pass's threads work on neighbouring
  // rows and so meet on one huge page, waiting while one thread clears it; touched here, each
  // thread on pages of its own, the clearing is shared out. The contents are undefined until
  // the caller writes them, so a zero written now changes nothing.
  ParallelChunks(rounded / kHugePageBytes, 0, 1, [p](size_t first, size_t end) {
    for (size_t at = first * kHugePageBytes; at < end * kHugePageBytes; at += kSmallPageBytes)
      static_cast<volatile char*>(p)[at] = 0;
  });
  return p;
}

void* AllocateLargeBlock(size_t bytes) {
  if (bytes < kLarge) return ::operator new(bytes);
  if (void* p = Kept().Take(Rounded(bytes))) return p;
  return AllocateHugePages(bytes);
}

void FreeLargeBlock(void* p, size_t bytes) {
  if (bytes < kLarge) return ::operator delete(p);
  if (!Kept().Keep(p, Rounded(bytes))) std::free(p);
}

}  // namespace qm

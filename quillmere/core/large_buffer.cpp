#include "quillmere/core/large_buffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace qm {
namespace {

constexpr size_t kLarge = 2 * kHugePageBytes;  // smaller blocks come from new
// Kept blocks: a few frames' pixels and pictures. The kernel may take their pages back when
// memory runs short (MADV_FREE); a block used again then starts with fresh pages.
constexpr size_t kKeptBlocks = 8;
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
#ifdef MADV_FREE
    madvise(p, rounded, MADV_FREE);
#endif
    blocks_.push_back({p, rounded});
    bytes_ += rounded;
    return true;
  }

 private:
  struct Block {
    void* p;
    size_t bytes;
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

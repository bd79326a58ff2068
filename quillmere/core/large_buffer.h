#pragma once
// Allocator for image-sized arrays (pixels, display pictures): resize() leaves new elements
// uninitialised, for arrays that are written whole right after.
#include <cstddef>
#include <new>
#include <utility>

namespace qm {

// Blocks of several megabytes are aligned to 2 MB and asked for huge pages, and a freed one is
// kept for the next block of the same size: a series loads frame after frame of one size,
// and memory new to the process costs a page fault and the kernel's clearing of every page.
void* AllocateLargeBlock(size_t bytes);
void FreeLargeBlock(void* p, size_t bytes);

inline constexpr size_t kHugePageBytes = size_t(2) << 20;

// A new block of `bytes` (rounded up to whole 2 MB pages), aligned to 2 MB and asked for huge
// pages, so that filling it costs a page fault per 2 MB instead of per 4 KB: in a virtual machine
// fresh 4 KB pages cost over ten times as much per byte. Free it with std::free.
void* AllocateHugePages(size_t bytes);

template <class T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() = default;
  template <class U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) {}

  T* allocate(size_t n) { return static_cast<T*>(AllocateLargeBlock(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { FreeLargeBlock(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const LargeBufferAllocator<U>&) const { return true; }
};

}  // namespace qm

#pragma once
// An allocator for very large arrays (the orbit list holds over a million elements): blocks of
// 2 MiB and more are aligned to 2 MiB and marked for transparent huge pages, so filling them
// takes one page fault per 2 MiB instead of one per 4 KiB, and the pages of a block are touched
// on all cores at once (the kernel's zeroing of fresh pages is the largest cost of filling a
// new list). Smaller blocks come from new.
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "quillmere/core/parallel_chunks.h"

namespace qm {

template <typename T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t(2) << 20;

  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}  // NOLINT: rebinding converts implicitly

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
    void* p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
    if (!p) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_HUGEPAGE);  // only a hint: without huge pages all still works
    char* bytes_p = static_cast<char*>(p);
    ParallelChunks((bytes + kHugePage - 1) / kHugePage, 0, 4, [bytes_p](size_t begin, size_t end) {
      for (size_t page = begin; page < end; ++page) bytes_p[page * kHugePage] = 0;
    });
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kHugePage) ::operator delete(p);
    else std::free(p);
  }
  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const { return true; }
};

}  // namespace qm

#pragma once
// An allocator for very large arrays (the orbit list holds over a million elements): blocks of
// 2 MiB and more are aligned to 2 MiB, marked for transparent huge pages and populated in one
// call, instead of a page fault per 4 KiB when they are filled. In a virtual machine fresh
// 4 KiB pages cost over ten times as much per byte as huge pages. Smaller blocks come from new.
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
    const size_t pages = (bytes + kHugePage - 1) / kHugePage;
    void* p = std::aligned_alloc(kHugePage, pages * kHugePage);
    if (!p) throw std::bad_alloc();
    ::madvise(p, pages * kHugePage, MADV_HUGEPAGE);  // only a hint: without huge pages all still works
#ifdef MADV_POPULATE_WRITE
    if (::madvise(p, pages * kHugePage, MADV_POPULATE_WRITE) == 0) return static_cast<T*>(p);
#endif
    // A kernel without populating (before Linux 5.14): touch the pages on all cores at once.
    char* bytes_p = static_cast<char*>(p);
    ParallelChunks(pages, 0, 4, [bytes_p](size_t begin, size_t end) {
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

// Uninitialized scratch memory from HugePageAllocator, for types without constructors to run.
template <typename T>
class HugePageArray {
 public:
  explicit HugePageArray(size_t size) : size_(size), data_(HugePageAllocator<T>().allocate(size)) {}
  ~HugePageArray() { HugePageAllocator<T>().deallocate(data_, size_); }
  HugePageArray(const HugePageArray&) = delete;
  HugePageArray& operator=(const HugePageArray&) = delete;

  T* data() const { return data_; }
  T& operator[](size_t k) const { return data_[k]; }

 private:
  size_t size_;
  T* data_;
};

}  // namespace qm

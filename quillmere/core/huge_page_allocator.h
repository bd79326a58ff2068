#pragma once
// An allocator for very large arrays (the orbit list holds over a million elements): blocks of
// 2 MB and more are huge pages (AllocateHugePages); smaller blocks come from new. Unlike
// LargeBufferAllocator it value-initialises and keeps no freed block.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "quillmere/core/large_buffer.h"

namespace qm {

template <typename T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) {}  // NOLINT: rebinding converts implicitly

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePageBytes) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(AllocateHugePages(bytes));
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kHugePageBytes) ::operator delete(p);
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

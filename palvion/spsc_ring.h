#pragma once
// A single-producer, single-consumer ring of bytes: one thread pushes, one pops, no lock.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pv {

template <size_t N>
class SpscRing {
 public:
  static constexpr size_t kUsable = N - 1;

  size_t Count() const {
    return (write_.load(std::memory_order_acquire) + N - read_.load(std::memory_order_acquire)) % N;
  }
  size_t Free() const { return kUsable - Count(); }
  bool Empty() const { return Count() == 0; }
  // Producer side; false (nothing stored) when full.
  bool Push(uint8_t byte) {
    const size_t w = write_.load(std::memory_order_relaxed);
    if ((w + 1) % N == read_.load(std::memory_order_acquire)) return false;
    slots_[w].store(byte, std::memory_order_relaxed);
    write_.store((w + 1) % N, std::memory_order_release);
    return true;
  }
  // Consumer side; -1 when empty.
  int Pop() {
    const size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return -1;
    const uint8_t byte = slots_[r].load(std::memory_order_relaxed);
    read_.store((r + 1) % N, std::memory_order_release);
    return byte;
  }
  // Consumer side: drops everything waiting.
  void Clear() { read_.store(write_.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  std::array<std::atomic<uint8_t>, N> slots_{};
  std::atomic<size_t> write_{0};
  std::atomic<size_t> read_{0};
};

}  // namespace pv

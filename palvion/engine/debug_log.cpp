/*
 * Keeps a debug log that formats lines into a ring of slots and leaves disk writes to one writer
 * thread. Producers serialise on fill_mutex_, fill the slot at write_index_ and publish by
 * advancing it. The writer, woken through wake_, writes slots from read_index_ up to write_index_
 * and frees them by advancing read_index_, waking producers blocked on a full ring through space_.
 * One slot always stays empty, so the ring is full when write + 1 equals read. Stop makes the
 * writer drain, mark the log closed and drain once more before closing the file.
 */
#include "palvion/engine/debug_log.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>

namespace pv {

uint64_t PerformanceCounter() {
  // steady_clock is monotonic; counting in nanoseconds is why kCounterFrequency is 1e9.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int emuWaitMs(int ms, const std::function<bool()>& stop) {
  constexpr auto kGranularity = std::chrono::milliseconds(1);
  const uint64_t start = PerformanceCounter();
  // A negative `ms` waits for no time; otherwise the wanted time is ms × 1,000,000 ns.
  const uint64_t wanted = uint64_t(ms > 0 ? ms : 0) * (kCounterFrequency / 1000);
  // `stop` is checked before each sleep, and an empty function is skipped.
  while (PerformanceCounter() - start < wanted && !(stop && stop())) {
    std::this_thread::sleep_for(kGranularity);
  }
  // Rounds to the nearest millisecond: 1.4 ms gives 1, and 1.6 ms gives 2.
  return int((PerformanceCounter() - start + kCounterFrequency / 2000) /
             (kCounterFrequency / 1000));
}

LogPrefix CycleCounterPrefix(const std::atomic<uint32_t>& cycles) {
  // The counter is captured by reference, so it must outlive the returned prefix.
  return [&cycles](char* out, size_t size) {
    const int n = std::snprintf(out, size, "0x%08x 0x%08x>>>",
                                unsigned(cycles.load(std::memory_order_relaxed)),
                                unsigned(PerformanceCounter()));
    // A negative snprintf result becomes 0. A truncated prefix reports its full length, which
    // WritePrefix clamps.
    return n < 0 ? size_t(0) : size_t(n);
  };
}

bool DebugLog::Start(const std::string& path, LogPrefix prefix) {
  // Starting again first stops and joins any earlier writer.
  Stop();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  prefix_ = std::move(prefix);
  slots_.assign(kSlots, Slot{});
  write_index_ = 0;
  read_index_ = 0;
  stop_ = false;
  lines_waiting_ = false;
  open_ = true;
  // The writer thread owns the file and closes it.
  writer_ = std::thread([this, file] { WriterLoop(file); });
  return true;
}

void DebugLog::Stop() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(wake_mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

DebugLog::Slot* DebugLog::ClaimSlot(std::unique_lock<std::mutex>& fill_lock) {
  for (;;) {
    // A closed log returns null and the line is dropped.
    if (!open_.load(std::memory_order_acquire)) return nullptr;
    fill_lock.lock();
    const size_t w = write_index_.load(std::memory_order_relaxed);
    // Returns with fill_lock held; Publish releases it.
    if ((w + 1) % kSlots != read_index_.load(std::memory_order_acquire)) return &slots_[w];
    // Full: a ring never drops lines, so wait for the writer (or for it to have stopped).
    fill_lock.unlock();
    std::unique_lock wake_lock(wake_mutex_);
    // The predicate is rechecked at least every 10 ms, so a missed wake-up costs at most one
    // interval.
    space_.wait_for(wake_lock, std::chrono::milliseconds(10), [this, w] {
      return read_index_.load(std::memory_order_acquire) != (w + 1) % kSlots ||
             !open_.load(std::memory_order_acquire);
    });
  }
}

size_t DebugLog::WritePrefix(Slot& slot) {
  if (!prefix_) return 0;
  // Clamped so the text keeps at least one byte for its terminator.
  return std::min(prefix_(slot.data(), slot.size()), slot.size() - 1);
}

void DebugLog::Publish(std::unique_lock<std::mutex>& fill_lock) {
  // The release store makes the slot's contents visible to the writer's acquire load.
  write_index_.store((write_index_.load(std::memory_order_relaxed) + 1) % kSlots,
                     std::memory_order_release);
  fill_lock.unlock();
  {
    std::lock_guard lock(wake_mutex_);
    lines_waiting_ = true;
  }
  wake_.notify_one();
}

void DebugLog::emuLog(unsigned category, const char* format, ...) {
  if (!Enabled(category)) return;
  std::unique_lock fill_lock(fill_mutex_, std::defer_lock);
  Slot* slot = ClaimSlot(fill_lock);
  if (!slot) return;
  const size_t used = WritePrefix(*slot);
  va_list args;
  va_start(args, format);
  // vsnprintf cuts an overlong line to the slot and terminates it.
  std::vsnprintf(slot->data() + used, slot->size() - used, format, args);
  va_end(args);
  Publish(fill_lock);
}

void DebugLog::LogVerbatim(unsigned category, std::string_view text) {
  if (!Enabled(category)) return;
  std::unique_lock fill_lock(fill_mutex_, std::defer_lock);
  Slot* slot = ClaimSlot(fill_lock);
  if (!slot) return;
  const size_t used = WritePrefix(*slot);
  const size_t n = std::min(text.size(), slot->size() - used - 1);
  std::memcpy(slot->data() + used, text.data(), n);
  (*slot)[used + n] = '\0';
  Publish(fill_lock);
}

void DebugLog::WriteWaitingLines(std::FILE* file) {
  // The end is read once; lines published during this pass wait for the next wake-up.
  const size_t end = write_index_.load(std::memory_order_acquire);
  size_t r = read_index_.load(std::memory_order_relaxed);
  for (; r != end; r = (r + 1) % kSlots) {
    const char* text = slots_[r].data();
    const size_t n = std::strlen(text);
    std::fwrite(text, 1, n, file);
    // A newline is added only when the text lacks one, so "abc\n" is not doubled.
    if (n == 0 || text[n - 1] != '\n') std::fputc('\n', file);
    // Each slot is freed as soon as it is written, so a waiting producer can reuse it.
    read_index_.store((r + 1) % kSlots, std::memory_order_release);
  }
  // One flush per wake-up: the file is as current as a flush per line would leave it whenever
  // the writer sleeps, at a fraction of the system calls.
  std::fflush(file);
}

void DebugLog::WriterLoop(std::FILE* file) {
  for (;;) {
    bool stopping;
    {
      std::unique_lock lock(wake_mutex_);
      wake_.wait(lock, [this] { return lines_waiting_ || stop_; });
      lines_waiting_ = false;
      // stop_ is read under the same lock, so lines published before the stop are written in this
      // pass.
      stopping = stop_;
    }
    WriteWaitingLines(file);
    {
      // Producers test the indices under this lock before they wait: none misses the signal.
      std::lock_guard lock(wake_mutex_);
      space_.notify_all();
    }
    if (stopping) break;
  }
  // Producers that still come find the log closed and drop their lines instead of waiting.
  open_.store(false, std::memory_order_release);
  {
    // Any producer that claimed a slot before the close finishes publishing, and its line is
    // written in this final drain.
    std::lock_guard fill(fill_mutex_);
    WriteWaitingLines(file);
  }
  std::fclose(file);
}

}  // namespace pv

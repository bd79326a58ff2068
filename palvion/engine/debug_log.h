#pragma once
// The emulator's debug log: lines are filtered by category, formatted into a ring of fixed slots
// and written to a file by a writer thread, so that the emulator thread never waits on the disk.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pv {

// Categories of log lines (bit numbers of the category mask).
enum LogCategory : unsigned {
  kLogStartup = 0,     // start-up, shut-down, probes, file errors
  kLogDisplay = 1,     // display contents, stack dump
  kLogProgram = 2,     // program bank changes, table reads and writes
  kLogInterrupt = 3,   // interrupts taken
  kLogMountBus = 4,    // mount-bus frames
  kLogEeprom = 5,      // EEPROM protocol
  kLogSerial = 6,      // serial bytes, flow states, packet thread states
  kLogStatusText = 7,  // status texts
  kLogDebugFilter = 10,
  kLogHostText = 11,
};

// Monotonic counter [ns] standing in for the performance counter; frequency kCounterFrequency.
uint64_t PerformanceCounter();
inline constexpr uint64_t kCounterFrequency = 1'000'000'000;

// Sleeps in steps of the sleep granularity until `ms` have passed or `stop` returns true.
// Returns the elapsed time [ms], rounded to the nearest.
int emuWaitMs(int ms, const std::function<bool()>& stop = {});

// Writes a log line's prefix into `out` (at most `size` bytes including the terminator) and
// returns its length.
using LogPrefix = std::function<size_t(char* out, size_t size)>;

// The emulator's line prefix: "0x%08x 0x%08x>>>" with the instruction cycle counter and the low
// 32 bits of the performance counter.
LogPrefix CycleCounterPrefix(const std::atomic<uint32_t>& cycles);

class DebugLog {
 public:
  static constexpr size_t kSlots = 1024;     // ring slots; kSlots - 1 lines can wait
  static constexpr size_t kSlotChars = 1024;  // longer lines are cut
  DebugLog() = default;
  ~DebugLog() { Stop(); }
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  // Truncates `path` and starts the writer thread. Returns false (logging stays off) when the
  // file cannot be opened.
  bool Start(const std::string& path, LogPrefix prefix = {});
  // Writes the lines still waiting, stops the writer and closes the file. Later lines are dropped.
  void Stop();

  bool Enabled(unsigned category) const {
    return (mask_.load(std::memory_order_relaxed) >> (category % 32)) & 1;
  }
  uint32_t Mask() const { return mask_.load(std::memory_order_relaxed); }
  void SetMask(uint32_t mask) { mask_.store(mask, std::memory_order_relaxed); }

  // A prefixed, printf-formatted line of `category`. Returns at once when the category is masked
  // out. While the ring is full the caller waits (10 ms at most at a time) until the writer has
  // written a line; with no writer the line is dropped.
  void emuLog(unsigned category, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A prefixed line holding `text` as it stands (host texts, display lines: never a format).
  void LogVerbatim(unsigned category, std::string_view text);

 private:
  using Slot = std::array<char, kSlotChars>;
  Slot* ClaimSlot(std::unique_lock<std::mutex>& fill_lock);
  size_t WritePrefix(Slot& slot);
  void Publish(std::unique_lock<std::mutex>& fill_lock);
  void WriterLoop(std::FILE* file);
  void WriteWaitingLines(std::FILE* file);

  std::atomic<uint32_t> mask_{1u << kLogStartup};
  std::atomic<bool> open_{false};
  LogPrefix prefix_;
  std::vector<Slot> slots_;
  std::atomic<size_t> write_index_{0};
  std::atomic<size_t> read_index_{0};
  std::mutex fill_mutex_;  // serialises slot filling among producers
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::condition_variable space_;  // the writer has freed slots
  bool lines_waiting_ = false;  // guarded by wake_mutex_
  bool stop_ = false;           // guarded by wake_mutex_
  std::thread writer_;
};

}  // namespace pv

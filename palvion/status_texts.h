#pragma once
// Status texts for the host: the latest text (set by the host's debug switch and by the
// emulator thread) and the ring of texts queued for fnEmu_getDispString. Every text is an owned
// copy and each access takes one short lock, so no reader sees a text torn or freed.
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace pv {

class StatusTexts {
 public:
  static constexpr size_t kUsable = 127;  // a ring of 128 slots

  void Reset();
  void SetLatest(std::string text);
  // Queues the latest text when it differs from the last queued one (the oldest queued text
  // gives way when the ring is full). Returns the text queued.
  std::optional<std::string> QueueLatest();
  // The next queued text, else the last one returned again; nothing before the first.
  std::optional<std::string> Next();

 private:
  std::mutex mutex_;
  std::string latest_;
  std::optional<std::string> last_queued_;
  std::optional<std::string> last_returned_;
  std::deque<std::string> queue_;
};

}  // namespace pv

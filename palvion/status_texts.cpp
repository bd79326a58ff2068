/*
 * Holds the latest status text and a bounded queue under one mutex. SetLatest stores a text,
 * QueueLatest queues it when it is new, and Next takes from the queue or repeats what it last
 * returned.
 */
#include "palvion/status_texts.h"

namespace pv {

void StatusTexts::Reset() {
  std::lock_guard lock(mutex_);
  latest_.clear();
  last_queued_.reset();
  last_returned_.reset();
  queue_.clear();
}

void StatusTexts::SetLatest(std::string text) {
  std::lock_guard lock(mutex_);
  latest_ = std::move(text);
}

std::optional<std::string> StatusTexts::QueueLatest() {
  std::lock_guard lock(mutex_);
  // Comparing with last_queued_ rather than the queue tail skips a repeat even after the earlier
  // copy was taken by Next.
  if (latest_.empty() || latest_ == last_queued_) return std::nullopt;
  if (queue_.size() == kUsable) queue_.pop_front();
  queue_.push_back(latest_);
  last_queued_ = latest_;
  return latest_;
}

std::optional<std::string> StatusTexts::Next() {
  std::lock_guard lock(mutex_);
  if (!queue_.empty()) {
    last_returned_ = std::move(queue_.front());
    queue_.pop_front();
  }
  return last_returned_;
}

}  // namespace pv

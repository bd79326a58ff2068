#pragma once
// Test support: a serial line that records a timeline (RTS changes and writes, with their
// times) and lets the test inject bytes, CTS changes, open errors and a lost line. A responder
// may answer each write, as a scripted peer.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "palvion/com_port.h"
#include "palvion/serial_line.h"

namespace pv::test {

using Bytes = std::vector<uint8_t>;

struct LineEvent {
  enum Kind { kRtsOn, kRtsOff, kWrite } kind;
  double ms;  // since the line state was made
  Bytes bytes;
};

class FakeLineState {
 public:
  FakeLineState() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), origin_(Now()) {}
  ~FakeLineState() { close(fd_); }

  // Answers a write (called without the lock held); may Inject.
  std::function<void(FakeLineState&, const Bytes& written)> responder;
  std::deque<int> open_errors;  // errno of the next opens, in turn
  int configure_error = 0;
  int opens = 0;

  void Configured(int baud) {
    std::lock_guard lock(mutex_);
    bauds_.push_back(baud);
  }
  // The speed of every configured open, in turn [baud].
  std::vector<int> Bauds() {
    std::lock_guard lock(mutex_);
    return bauds_;
  }

  void Inject(const Bytes& bytes) {
    std::lock_guard lock(mutex_);
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    Wake();
  }
  // From now on CTS is `on` (until then it follows RTS, as a bus that answers at once).
  void SetCts(bool on) {
    std::lock_guard lock(mutex_);
    cts_follows_rts_ = false;
    cts_ = on;
  }
  void Lose() {
    std::lock_guard lock(mutex_);
    lost_ = true;
    Wake();
  }
  std::vector<LineEvent> Timeline() {
    std::lock_guard lock(mutex_);
    return timeline_;
  }
  std::vector<LineEvent> Writes() {
    std::vector<LineEvent> writes;
    for (const LineEvent& e : Timeline()) {
      if (e.kind == LineEvent::kWrite) writes.push_back(e);
    }
    return writes;
  }
  double Ms() const { return std::chrono::duration<double, std::milli>(Now() - origin_).count(); }

  // The line's side.
  int fd() const { return fd_; }
  ssize_t Read(uint8_t* bytes, size_t size) {
    std::lock_guard lock(mutex_);
    if (lost_) return -EIO;
    size_t n = 0;
    for (; n < size && !input_.empty(); ++n) {
      bytes[n] = input_.front();
      input_.pop_front();
    }
    if (input_.empty()) {
      uint64_t count;
      (void)!read(fd_, &count, sizeof count);
    }
    return ssize_t(n);
  }
  ssize_t Write(const uint8_t* bytes, size_t size) {
    Bytes written(bytes, bytes + size);
    {
      std::lock_guard lock(mutex_);
      if (lost_) return -EIO;
      timeline_.push_back({LineEvent::kWrite, Ms(), written});
    }
    if (responder) responder(*this, written);
    return ssize_t(size);
  }
  int SetRts(bool on) {
    std::lock_guard lock(mutex_);
    rts_ = on;
    timeline_.push_back({on ? LineEvent::kRtsOn : LineEvent::kRtsOff, Ms(), {}});
    return 0;
  }
  int Cts() {
    std::lock_guard lock(mutex_);
    return (cts_follows_rts_ ? rts_ : cts_) ? 1 : 0;
  }

 private:
  static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
  void Wake() {
    const uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
  }

  std::mutex mutex_;
  int fd_;
  std::chrono::steady_clock::time_point origin_;
  std::deque<uint8_t> input_;
  std::vector<LineEvent> timeline_;
  std::vector<int> bauds_;
  bool rts_ = false, cts_ = false, lost_ = false, cts_follows_rts_ = true;
};

class FakeSerialLine : public SerialLine {
 public:
  explicit FakeSerialLine(std::shared_ptr<FakeLineState> state) : state_(std::move(state)) {}
  int PollFd() const override { return state_->fd(); }
  int Configure(const LineSettings& settings) override {
    state_->Configured(settings.baud);
    return state_->configure_error;
  }
  void Restore() override {}
  ssize_t Read(uint8_t* bytes, size_t size) override { return state_->Read(bytes, size); }
  ssize_t Write(const uint8_t* bytes, size_t size) override { return state_->Write(bytes, size); }
  int SetRts(bool on) override { return state_->SetRts(on); }
  int Cts() override { return state_->Cts(); }

 private:
  std::shared_ptr<FakeLineState> state_;
};

// An opener that gives lines on `state` (or its next open error).
inline ComPort::Opener FakeOpener(std::shared_ptr<FakeLineState> state) {
  return [state](const std::string&, int& error) -> std::unique_ptr<SerialLine> {
    ++state->opens;
    if (!state->open_errors.empty()) {
      error = state->open_errors.front();
      state->open_errors.pop_front();
      return nullptr;
    }
    error = 0;
    return std::make_unique<FakeSerialLine>(state);
  };
}

}  // namespace pv::test

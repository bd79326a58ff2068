/*
 * Runs one serial line for the emulator on a thread of its own. Open obtains the device through
 * the opener, configures it, creates an eventfd and starts IoThread. Write, virtual RTS changes
 * and Stop wake that thread through the eventfd. The thread polls the line and the eventfd, reads
 * in chunks of read_size_, pushes the pending write out, and reports data, write completion and
 * CTS changes through callback_ until Stop or a lost line. write_lock_ guards the write buffer
 * shared by Write and ContinueWrite, and write_pending_ allows one write at a time.
 */
#include "palvion/com_port.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace pv {
namespace {
constexpr int kBusyRetries = 10;
constexpr auto kBusyPause = std::chrono::milliseconds(10);
constexpr auto kStopWait = std::chrono::seconds(10);
constexpr int kSampleMs = 1;  // CTS and output-queue sampling
constexpr int kTimeCriticalNice = -15;  // stands in for the time-critical thread priority
}  // namespace

ComPort::ComPort(DebugLog& log, Callback callback, Opener opener)
    : log_(log), callback_(std::move(callback)), opener_(std::move(opener)) {}

ComPort::~ComPort() { Stop(); }

int ComPort::Open(const std::string& port_name, const LineSettings& settings, bool watch_cts) {
  if (port_name.empty()) return kNoName;
  const std::string path = PortDevicePath(port_name);
  // Attempts run from 0 to kBusyRetries, so 11 in all. EBUSY or EWOULDBLOCK leads to another try
  // after 10 ms, and any other errno returns kCannotOpen at once.
  for (int attempt = 0;; ++attempt) {
    int error = 0;
    line_ = opener_(path, error);
    if (line_) break;
    log_.emuLog(kLogStartup, "Error opening serial: %d", error);
    if ((error != EBUSY && error != EWOULDBLOCK) || attempt == kBusyRetries) return kCannotOpen;
    std::this_thread::sleep_for(kBusyPause);
  }
  if (line_->Configure(settings) != 0) {
    line_.reset();
    return kSettingsRefused;
  }
  event_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event_fd_ < 0) {
    line_.reset();
    return kNoEvent;
  }
  // A line whose Cts reports -ENOTTY has no modem lines. Its CTS is then simulated from the RTS
  // value kept in virtual_rts_.
  virtual_lines_ = line_->Cts() == -ENOTTY;
  if (virtual_lines_) {
    log_.emuLog(kLogStartup, "%s has no modem lines: CTS follows RTS", path.c_str());
  }
  virtual_rts_ = false;
  // Taken before the thread starts, so that an RTS change right after the open is reported.
  last_cts_ = watch_cts ? Cts() : -1;
  stop_ = false;
  running_ = true;
  thread_ = std::thread([this, watch_cts] { IoThread(watch_cts); });
  return kOpened;
}

int ComPort::SetReadSize(int n) {
  // Clamps to 1..kWriteBufferSize, so 0 gives 1 and 300 gives 256.
  read_size_ = n < 1 ? 1 : n > kWriteBufferSize ? kWriteBufferSize : n;
  return read_size_.load();
}

bool ComPort::Write(const uint8_t* bytes, int n) {
  std::lock_guard lock(write_lock_);
  // Only one write may be pending, and n must be below kWriteBufferSize, so at most 255 bytes go
  // out per call.
  if (!running_ || write_pending_ || !bytes || n <= 0 || n >= kWriteBufferSize) return false;
  std::memcpy(write_buffer_, bytes, size_t(n));
  write_length_ = n;
  written_ = 0;
  write_pending_ = true;
  Signal();
  return true;
}

void ComPort::RaiseRts() { SetRts(true); }

void ComPort::DropRts() { SetRts(false); }

void ComPort::SetRts(bool on) {
  if (!line_) return;
  if (virtual_lines_) {
    virtual_rts_ = on;
    Signal();  // the I/O thread reports the virtual CTS change
  } else {
    line_->SetRts(on);
  }
}

int ComPort::Cts() {
  if (!line_) return 0;
  if (virtual_lines_) return virtual_rts_ ? 1 : 0;
  return line_->Cts() == 1 ? 1 : 0;
}

void ComPort::Signal() {
  const uint64_t one = 1;
  // Adds one to the eventfd counter, which wakes poll in IoThread. Before Open and after Stop the
  // descriptor is -1 and nothing is written.
  if (event_fd_ >= 0) (void)!write(event_fd_, &one, sizeof one);
}

void ComPort::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    Signal();
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    // Waits for IoThread to clear running_, for at most kStopWait. The join below follows either
    // way.
    while (running_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (running_) log_.emuLog(kLogStartup, "Serial thread did not die!");
    thread_.join();
  }
  line_.reset();  // restores the old settings and closes the port
  if (event_fd_ >= 0) close(event_fd_);
  event_fd_ = -1;
}

bool ComPort::ContinueWrite() {
  std::lock_guard lock(write_lock_);
  // Writes from written_ onward. A short write leaves the rest for a later POLLOUT round of the
  // loop.
  const ssize_t n = line_->Write(write_buffer_ + written_, size_t(write_length_ - written_));
  if (n < 0) return false;
  written_ += int(n);
  return true;
}

void ComPort::ReportCtsChange(bool watch_cts) {
  if (!watch_cts) return;
  const int cts = Cts();
  // Only changes are reported, so repeated samples of the same level produce no callback.
  if (cts == last_cts_) return;
  last_cts_ = cts;
  callback_(*this, cts ? kCtsOn : kCtsOff);
}

void ComPort::IoThread(bool watch_cts) {
  pthread_setname_np(pthread_self(), "pv-serial-io");
  setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kTimeCriticalNice);
  callback_(*this, kThreadStarted);
  bool lost = false;
  pollfd fds[2] = {{line_->PollFd(), POLLIN, 0}, {event_fd_, POLLIN, 0}};
  while (!stop_ && !lost) {
    // writing means bytes are still to be sent; draining means all are sent and only the line's
    // output queue may still hold some.
    const bool writing = write_pending_ && written_ < write_length_;
    const bool draining = write_pending_ && written_ == write_length_;
    fds[0].events = short(POLLIN | (writing ? POLLOUT : 0));
    // Real modem lines are sampled, and so is a real line's output queue until it is empty;
    // virtual lines change only through RaiseRts/DropRts.
    const int timeout = (watch_cts && !virtual_lines_) || draining ? kSampleMs : -1;
    // A poll error other than EINTR ends the loop. EINTR simply goes round again.
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      (void)!read(event_fd_, &count, sizeof count);
    }
    if (stop_) break;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n;
      // Reads until the line returns 0 or less. Each chunk of up to read_size_ bytes is passed to
      // the callback while it sits in read_buffer_. A negative read, or a hang-up or error flag,
      // marks the line lost.
      while ((n = line_->Read(read_buffer_, size_t(read_size_.load()))) > 0) {
        received_count_ = int(n);
        callback_(*this, kDataReceived);
      }
      lost = n < 0 || (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    }
    if (write_pending_ && !lost) {
      if (written_ < write_length_) lost = !ContinueWrite();
      // Done once the bytes are on the wire, so that RTS drops only after the last of them.
      if (!lost && written_ == write_length_ && (virtual_lines_ || line_->OutputPending() == 0)) {
        write_pending_ = false;
        callback_(*this, kWriteDone);
      }
    }
    ReportCtsChange(watch_cts);
  }
  if (lost) log_.emuLog(kLogStartup, "serial line lost");
  // running_ is cleared before kThreadEnded, so Stop's wait can end as soon as the loop has
  // finished.
  running_ = false;
  callback_(*this, kThreadEnded);
}

}  // namespace pv

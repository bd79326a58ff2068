#pragma once
// The emulator's connection to a serial port of the PC. One I/O thread polls the line and an
// eventfd: it delivers received bytes, performs the write handed to it, and watches CTS, and it
// tells the owner everything through one callback with an event code.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "palvion/engine/debug_log.h"
#include "palvion/serial_line.h"

namespace pv {

class ComPort {
 public:
  // Callback codes (called on the I/O thread).
  enum Event : int {
    kThreadStarted = 0,
    kThreadEnded = 1,  // the line was lost, or the port stopped
    kWriteDone = 2,
    kDataReceived = 3,  // ReceivedCount() bytes in ReceivedData()
    kCtsOn = 5,
    kCtsOff = 6,
  };
  // Open's results.
  enum OpenResult : int {
    kOpened = 0,
    kSettingsRefused = 4,
    kCannotOpen = 8,
    kNoName = 16,
    kNoEvent = 32,
  };
  static constexpr int kWriteBufferSize = 256;

  using Callback = std::function<void(ComPort& port, int event)>;
  // Opens a device path: the line, or nullptr with an errno.
  using Opener = std::function<std::unique_ptr<SerialLine>(const std::string& path, int& error)>;

  ComPort(DebugLog& log, Callback callback, Opener opener = OpenTtyLine);
  // Stops the I/O thread and closes the port.
  ~ComPort();

  // Opens the port named `port_name` ("COM3"), sets the line and starts the I/O thread; one of
  // OpenResult. A busy port is tried 11 times, 10 ms apart.
  int Open(const std::string& port_name, const LineSettings& settings, bool watch_cts);
  // Bytes per read [1-256]; returns the size taken.
  int SetReadSize(int n);
  // Hands `n` bytes to the I/O thread; false (nothing done) while a write is pending, when n is
  // 0 or 256 or more, or when the port is not running.
  bool Write(const uint8_t* bytes, int n);
  void RaiseRts();
  void DropRts();
  // 1 when CTS is on.
  int Cts();
  // Ends the I/O thread and waits for it (logging "Serial thread did not die!" after 10 s);
  // the line is restored and closed.
  void Stop();
  bool running() const { return running_.load(); }

  // Data of the last completed read (valid during a kDataReceived callback).
  int ReceivedCount() const { return received_count_; }
  const uint8_t* ReceivedData() const { return read_buffer_; }

 private:
  void IoThread(bool watch_cts);
  void Signal();
  void SetRts(bool on);
  // Writes what is left of the pending write; false when the line refused it.
  bool ContinueWrite();
  void ReportCtsChange(bool watch_cts);

  DebugLog& log_;
  Callback callback_;
  Opener opener_;
  std::unique_ptr<SerialLine> line_;
  int event_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  bool virtual_lines_ = false;  // no modem lines: CTS follows RTS
  std::atomic<bool> virtual_rts_{false};
  int last_cts_ = -1;
  std::atomic<int> read_size_{1};
  uint8_t read_buffer_[kWriteBufferSize] = {};
  int received_count_ = 0;
  std::mutex write_lock_;  // over the write buffer and its length
  uint8_t write_buffer_[kWriteBufferSize] = {};
  int write_length_ = 0, written_ = 0;
  std::atomic<bool> write_pending_{false};
};

}  // namespace pv

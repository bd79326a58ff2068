#pragma once
// Where the mount bus goes when the host named a COM port: the transmit queue and the packet
// thread that empties it onto the port, the port's event handler, the probes that find what
// sits on the line (a mount bus, an older controller in pass-through, a single-byte command
// line), and the translation of packets into the older controller's frames and of its
// '#'-terminated replies back into packets.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "palvion/com_port.h"
#include "palvion/engine/firmware_image.h"

namespace pv {

class SerialEeprom;
class SerialPorts;

enum LineMode : int {
  kDirectBus = 0,        // mount bus, 19200 baud, RTS/CTS
  kPassThrough = 1,      // older controller passing packets through, 9600 baud
  kSingleByteLine = 2,   // single-byte commands, 4800 baud
  kSingleByteThrough = 3,  // single-byte commands through a controller, 9600 baud
};

// Data bytes an older controller answers to `command` for `device` (0: no answer expected).
int ExpectedReplyLength(uint8_t source, uint8_t device, uint8_t command, bool long_replies);

// Frames for the packet thread: 16 slots of up to 31 bytes, 15 usable; one producer (the
// emulator thread), one consumer (the packet thread).
class TransmitQueue {
 public:
  static constexpr int kSlots = 16, kSlotBytes = 31;
  bool Push(const uint8_t* bytes, int count);  // false when full
  // The oldest frame, or nullptr when empty; stays queued until Pop.
  const uint8_t* Front(int& count) const;
  void Pop();
  void Clear() { read_.store(write_.load()); }
  bool Empty() const { return read_.load() == write_.load(); }

 private:
  std::array<std::array<uint8_t, kSlotBytes + 1>, kSlots> slots_{};
  std::atomic<int> write_{0}, read_{0};
};

class MountLine {
 public:
  MountLine(DebugLog& log, SerialPorts& ports, ComPort::Opener opener = OpenTtyLine);
  ~MountLine();

  // emuMain step 8: starts the packet thread, then probes the line on `port_name` (none: the
  // simulated mount answers). 0 line ready, -1 the port could not be opened, below -1 no
  // telescope answered. Emulator thread.
  int serialInit(const std::string& port_name, const fwInfoRecord& record,
                 const SerialEeprom& eeprom);
  // Shut-down: stops the packet thread, then closes the port.
  void Close();

  bool HasPort() const { return port_ != nullptr; }
  int mode() const { return mode_.load(); }

  // From the register hooks (emulator thread); each returns true when a frame was queued for
  // the line. A complete packet in modes 0 and 1.
  bool FirmwarePacket(const std::vector<uint8_t>& packet);
  // A complete single-byte command (command and its data) in modes 2 and 3.
  bool SingleByteCommand(const std::vector<uint8_t>& command);
  // TXSTA1 read: true while a mode-3 command waits for its reply (at most 1 s).
  bool TransmitHeld();

 private:
  struct AwaitedReply {
    int count = 0;  // bytes still expected (data and the '#')
    std::array<uint8_t, 20> buffer{};
    int position = 0;
    bool drop = false;
    std::vector<uint8_t> last_packet;
    int64_t sent_ms = 0;
  };

  // serialInit's probes; each opens the port and closes it again when it fails.
  int OpenPort(int baud, bool watch_cts);
  void ClosePort();
  int ProbeMountBus();
  int ProbeVersion(int mode, int tries);
  int ProbeSingleByteLine();
  // The answer to `packet` (not its echo), or nothing.
  std::optional<std::vector<uint8_t>> SendAndWait(const std::vector<uint8_t>& packet);
  bool WriteAndWaitDone(const uint8_t* bytes, int count);
  void FinishProbe(int settle_ms);

  bool QueueFrame(const std::vector<uint8_t>& frame);
  bool Translate(const std::vector<uint8_t>& packet);

  // Packet thread and its two events (shut-down, work).
  void PacketThread();
  void SignalWork();
  // Waits for the next event or `ms` (-1: no limit); false on shut-down.
  bool WaitEvent(int ms = -1);
  // Sends what is queued; false on shut-down.
  bool SendQueued();
  bool SendFrame(const uint8_t* bytes, int count);
  // Waits `ms` unless shut down first; false on shut-down.
  bool WaitShutdown(int ms);
  template <class Action>
  bool WithPort(Action action);

  // COM port events (I/O thread).
  void OnPortEvent(ComPort& port, int event);
  void ConvertPassThrough(uint8_t byte);
  void cvtRxKxChars(uint8_t byte);
  bool TakeReplyByte(uint8_t byte);
  void LogDroppedByte(uint8_t byte);

  DebugLog& log_;
  SerialPorts& ports_;
  ComPort::Opener opener_;
  std::string port_name_;
  std::mutex port_lock_;  // over port_: the packet thread uses it while probes open and close it
  std::unique_ptr<ComPort> port_;
  fwInfoRecord record_;
  const SerialEeprom* eeprom_ = nullptr;

  TransmitQueue queue_;
  std::thread packet_thread_;
  std::mutex events_lock_;
  std::condition_variable events_;
  bool shutdown_event_ = false, work_event_ = false;
  std::atomic<bool> packet_thread_ended_{false};

  std::atomic<int> mode_{kDirectBus};
  std::atomic<bool> probing_{true};
  std::atomic<bool> long_rts_{true};
  std::atomic<bool> cts_{false};
  std::atomic<bool> tx_done_{false};
  std::atomic<bool> line_lost_{false};
  std::atomic<bool> transmit_hold_{false};
  std::atomic<int64_t> hold_started_ms_{0};
  std::atomic<int> pass_through_model_{0};
  uint8_t version_[2] = {};

  std::mutex reply_lock_;  // the awaited reply: emulator and I/O threads
  AwaitedReply reply_;
};

// Opens the mount line: the packet thread runs and serialInit's result is in `result`.
std::unique_ptr<MountLine> OpenMountLine(DebugLog& log, SerialPorts& ports,
                                         const std::string& port_name,
                                         const fwInfoRecord& record, const SerialEeprom& eeprom,
                                         int& result);

}  // namespace pv

#pragma once
// The controller's two USARTs at register level: USART2 is the PC port that the host drives
// byte by byte; USART1 is the mount bus with its RTS/CTS lines on ports A and B, its transmit
// framer and receive parser. Port B also carries the EEPROM's bit path, the backlight lines and
// program-bank bit 2, so its hooks live here and hand those bits on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "palvion/engine/engine.h"
#include "palvion/keypad_display.h"
#include "palvion/serial_eeprom.h"
#include "palvion/simulated_mount.h"
#include "palvion/spsc_ring.h"

namespace pv {

// Slew status bytes snooped from the mount's replies.
struct SlewStatus {
  int azm_slew_done = 0, alt_slew_done = 0, alt_level_done = 0;
};

// Collects the firmware's outgoing mount-bus frames from a 0x3B start byte.
class TransmitFramer {
 public:
  static constexpr uint8_t kMaxLen = 28;  // a frame must fit a 32-byte transmit-queue slot
  void Reset() { frame_.clear(); }
  // Takes one byte; returns true when `frame` holds a complete frame. A len above kMaxLen drops
  // the frame (`dropped` set).
  bool Take(uint8_t byte, std::vector<uint8_t>& frame, bool& dropped);

 private:
  std::vector<uint8_t> frame_;
};

// Collects the commands of single-byte command firmware: a command byte, then three data
// bytes for the commands that take them.
class CommandFramer {
 public:
  enum Result { kMore, kComplete, kUnknown };
  void Reset() { command_.clear(); }
  Result Take(uint8_t byte, std::vector<uint8_t>& command);

 private:
  std::vector<uint8_t> command_;
};

// Finds valid packets in the bytes the firmware reads from the mount bus.
class ReceiveParser {
 public:
  void Reset() { packet_.clear(); }
  // Takes one byte; returns true when `packet` holds a complete packet with a good checksum.
  bool Take(uint8_t byte, std::vector<uint8_t>& packet);

 private:
  std::vector<uint8_t> packet_;
};

class MountLine;

// Bus flow states: what the firmware reads of RTS/CTS on ports A and B.
enum FlowState : int { kFlowOff = 0, kFlowOn = 2, kFlowForcedOff = 3 };

class SerialPorts {
 public:
  SerialPorts(KeypadDisplay& keypad, SerialEeprom& eeprom) : keypad_(keypad), eeprom_(eeprom) {}

  // Resets the line state, rings and framers and installs the USART and port hooks (the start
  // of serialInit; until a mount line with a port is attached, the simulated mount answers).
  // Emulator thread.
  void Initialise(Engine& engine, const fwInfoRecord& record);
  // Housekeeping pass: a waiting received byte raises RC1IF.
  void ReceivePoll();
  // While a frame the firmware sent to a port awaits the line's first byte back (for at most
  // 50 ms): how far the emulated time since the frame left runs ahead of the real time since
  // [ns]; 0 when no reply is awaited.
  int64_t ReplyAwaitedLeadNs() const;
  // The mount line behind a named port (nullptr: the simulated mount answers).
  void AttachLine(MountLine* line) { line_ = line; }

  // Called (on the pushing thread) when ring 1 turns from empty to holding bytes.
  void OnLineData(std::function<void()> wake) { line_data_ = std::move(wake); }
  // Receive ring 1: the mount line's side.
  void PushReceived(uint8_t byte) { PushReceived(&byte, 1); }
  void PushReceived(const uint8_t* bytes, int count);
  int PopReceived() { return receive1_.Pop(); }
  void ClearReceived() { receive1_.Clear(); }
  size_t ReceivedWaiting() const { return receive1_.Count(); }
  // Flow state, logged with `line`; any thread.
  int FlowState() const { return flow_state_.load(); }
  void SetFlowState(int state, const char* line);
  // Ends a forced-off flow state at the next port read.
  void ExpireFlowHold() { flow_forced_ms_ = 0; }

  // Host side (PC port).
  int ToHostCount() const { return int(to_host_.Count()); }
  int FromHostCount() const { return int(from_host_.Count()); }
  int HostReadChar();
  int HostSendChar(int ch);
  int HostSendData(const unsigned char* data, int len);
  bool HostBytesWaiting() const { return !from_host_.Empty(); }
  SlewStatus Snooped() const {
    return {azm_slew_done_.load(), alt_slew_done_.load(), alt_level_done_.load()};
  }

 private:
  bool Deliver(const unsigned char* data, int len);
  void WritePortB(regCell& cell);
  void ReadPortB(regCell& cell);
  void ReadPortA(regCell& cell);
  // A forced-off flow state older than 250 ms ends (before each port A or B read).
  void FlowTiming();
  void FramePacketByte(uint8_t byte);
  // A frame went out to the port: its reply is awaited from now.
  void AwaitReply();
  void FrameCommandByte(uint8_t byte);
  // The next byte of `ring` into a receive register; -1 (the register 0, `empty_message`
  // logged) when the ring is empty.
  int TakeReceived(SpscRing<128>& ring, regCell& cell, const char* empty_message);
  void WriteTxreg1(regCell& cell);
  void ReadRcreg1(regCell& cell);
  void ReadTxsta1(regCell& cell);
  void Snoop(const std::vector<uint8_t>& packet);
  void LogFrame(const char* title, const std::vector<uint8_t>& bytes);
  void WriteTxreg2(regCell& cell);
  void ReadRcreg2(regCell& cell);
  void WriteRcsta2(regCell& cell);

  KeypadDisplay& keypad_;
  SerialEeprom& eeprom_;
  Engine* engine_ = nullptr;
  SpscRing<128> to_host_, from_host_, receive1_;
  // USART2 reception as the firmware set it (RCSTA2 bits 7 and 4), read by the host.
  std::atomic<bool> reception_on_{false};
  std::atomic<bool> raise_rc2if_{false};  // host bytes arrived: the emulator raises RC2IF
  std::atomic<int> azm_slew_done_{0}, alt_slew_done_{0}, alt_level_done_{0};
  uint8_t port_b_ = 0, rcsta2_ = 0;
  std::atomic<int> flow_state_{kFlowOff};
  std::atomic<int64_t> flow_forced_ms_{0};  // when the flow state was forced off [steady ms]
  bool single_byte_commands_ = false;
  MountLine* line_ = nullptr;
  std::function<void()> line_data_;
  bool reply_awaited_ = false;  // emulator thread, like the rest of the frame state
  uint32_t reply_awaited_cycle_ = 0;
  uint64_t reply_awaited_real_ = 0;  // [performance-counter ticks]
  TransmitFramer framer_;
  CommandFramer command_framer_;
  ReceiveParser parser_;
  SimulatedMount mount_;
};

}  // namespace pv

/*
 * Emulates the two USARTs through register hooks installed by Initialise. TXREG1 bytes are framed
 * either as single-byte commands or as 0x3B packets. A finished frame goes to the attached
 * MountLine when it has a port; otherwise the SimulatedMount answers by pushing its reply into
 * ring 1. Ring 1 bytes raise RC1IF on the next ReceivePoll and are parsed again as RCREG1 is read,
 * which lets Snoop pick up slew status. USART2 exchanges bytes with the host through two rings,
 * and RTS/CTS are emulated as a flow state read back through ports A and B.
 */
#include "palvion/serial_ports.h"

#include <chrono>
#include <string>

#include "palvion/mount_line.h"
#include "palvion/mount_packet.h"

namespace pv {
namespace {
constexpr uint8_t kRC1IF = 1 << 0, kRC2IF = 1 << 0;  // PIR1, PIR2
// A forced-off flow state lasts at least this long before FlowTiming ends it.
constexpr int64_t kFlowHoldMs = 250;
// How long a frame sent to a port keeps the emulated clock from running ahead of its reply: a
// mount bus echoes or answers within milliseconds, an older controller in pass-through within
// some tens of them.
constexpr uint64_t kReplyWindowMs = 50;
// Emulated nanoseconds per cycle, truncated by the integer division.
constexpr uint64_t kCycleNs = 1'000'000'000 / kCyclesPerSecond;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool UnknownCommand(uint8_t c) {
  // Command bytes that the single-byte framer rejects when they arrive as the first byte of a
  // command.
  return c == 0 || c == 4 || (c >= 15 && c <= 20) || c == 28 || c == 29 || c >= 33;
}

bool OneByteCommand(uint8_t c) {
  // Commands that carry no data bytes; every other accepted command takes three more.
  for (uint8_t one : {1, 3, 5, 8, 9, 13, 21, 23, 25}) {
    if (c == one) return true;
  }
  return false;
}
}  // namespace

CommandFramer::Result CommandFramer::Take(uint8_t byte, std::vector<uint8_t>& command) {
  // Unknown bytes are rejected only as a first byte; once a command has started, any byte is data.
  // For example, 0x02 followed by three bytes completes on the fourth.
  if (command_.empty() && UnknownCommand(byte)) return kUnknown;
  command_.push_back(byte);
  if (command_.size() < (OneByteCommand(command_[0]) ? 1u : 4u)) return kMore;
  command.swap(command_);
  command_.clear();
  return kComplete;
}

bool TransmitFramer::Take(uint8_t byte, std::vector<uint8_t>& frame, bool& dropped) {
  dropped = false;
  if (frame_.empty() && byte != kPacketStart) return false;  // outside a frame
  frame_.push_back(byte);
  // The second byte is len. A frame whose len exceeds kMaxLen is abandoned, and framing resumes at
  // the next 0x3B.
  if (frame_.size() == 2 && byte > kMaxLen) {
    frame_.clear();
    dropped = true;
    return false;
  }
  // A frame is complete at len + 3 bytes (start byte, len, len bytes, checksum). For example, len
  // 4 completes at 7 bytes.
  if (frame_.size() < 2 || frame_.size() < size_t(frame_[1]) + 3) return false;
  frame.swap(frame_);
  frame_.clear();
  return true;
}

bool ReceiveParser::Take(uint8_t byte, std::vector<uint8_t>& packet) {
  if (packet_.empty() && byte != kPacketStart) return false;
  packet_.push_back(byte);
  if (packet_.size() == 2 && (byte >= 32 || byte < 3)) {
    // A len of 32 or more cannot be a packet, one below 3 has no command: search again.
    packet_.clear();
    return false;
  }
  if (packet_.size() < 2 || packet_.size() < size_t(packet_[1]) + 3) return false;
  // Summing from len through the checksum gives 0 for a good packet. A bad packet is discarded
  // whole, and its inner bytes are not searched again for a start byte.
  const bool good = PacketChecksum(packet_.data() + 1, packet_.size() - 1) == 0;
  if (good) packet.swap(packet_);
  packet_.clear();
  return good;
}

void SerialPorts::Initialise(Engine& engine, const fwInfoRecord& record) {
  engine_ = &engine;
  // Either flag switches TXREG1 to single-byte command framing.
  single_byte_commands_ =
      record.Flag(kFlagFirstGeneration) || record.Flag(kFlagSlewStatusFromGotoFlag);
  framer_.Reset();
  command_framer_.Reset();
  parser_.Reset();
  line_ = nullptr;
  reply_awaited_ = false;
  mount_.Reset(record.model);
  azm_slew_done_ = alt_slew_done_ = alt_level_done_ = 0;
  RegisterFile& registers = engine.registers();
  receive1_.Clear();
  from_host_.Clear();
  flow_state_ = 0;
  reception_on_ = false;
  raise_rc2if_ = false;
  rcsta2_ = 0;
  registers.Banked(PORTB).Set(0x10);
  // The shadow matches the register, so the first write's edge checks compare against 0x10.
  port_b_ = 0x10;
  InstallWriteHook<&SerialPorts::WritePortB>(registers.Banked(PORTB), this);
  InstallReadHook<&SerialPorts::ReadPortB>(registers.Banked(PORTB), this);
  InstallReadHook<&SerialPorts::ReadPortA>(registers.Banked(PORTA), this);
  InstallWriteHook<&SerialPorts::WriteTxreg1>(registers.Banked(TXREG1), this);
  InstallReadHook<&SerialPorts::ReadRcreg1>(registers.Banked(RCREG1), this);
  InstallReadHook<&SerialPorts::ReadTxsta1>(registers.Banked(TXSTA1), this);
  InstallWriteHook<&SerialPorts::WriteTxreg2>(registers.Banked(TXREG2), this);
  InstallReadHook<&SerialPorts::ReadRcreg2>(registers.Banked(RCREG2), this);
  InstallWriteHook<&SerialPorts::WriteRcsta2>(registers.Banked(RCSTA2), this);
}

void SerialPorts::ReceivePoll() {
  RegisterFile& registers = engine_->registers();
  if (!receive1_.Empty()) {
    // Any received byte counts as the awaited reply, which ends the hold on the emulated clock.
    reply_awaited_ = false;
    registers.Banked(PIR1).Set(registers.Banked(PIR1).Get() | kRC1IF);
    engine_->RequestInterruptCheck();
  }
  // Host bytes: the flag is raised here, on the thread that owns the register file.
  if (raise_rc2if_.exchange(false) && !from_host_.Empty()) {
    registers.Banked(PIR2).Set(registers.Banked(PIR2).Get() | kRC2IF);
    engine_->RequestInterruptCheck();
  }
}

void SerialPorts::WritePortB(regCell& cell) {
  RegisterFile& registers = engine_->registers();
  const uint8_t old_value = port_b_, value = cell.Get();
  const uint8_t ddrb = registers.Banked(DDRB).Get();
  port_b_ = value;
  keypad_.PortBWritten(old_value, value);
  eeprom_.PortBWritten(old_value, value, ddrb);
  // A change in bit 3 sets or clears program-bank bit 2 and keeps bits 0 and 1.
  if ((old_value ^ value) & 0x08) {
    engine_->SetProgramBank((engine_->program_bank() & 3) | (value & 0x08 ? 4 : 0));
  }
  // With bit 4 as an output driven low while flow is off, flow turns on. A forced-off state is
  // left for FlowTiming to end.
  if (!(ddrb & 0x10) && !(value & 0x10) && flow_state_ == kFlowOff) {
    flow_state_ = kFlowOn;
    engine_->log().emuLog(kLogSerial, "FLOW_RTS_ON_CTS_ON 2 0x%08x", unsigned(engine_->pc()));
  }
}

void SerialPorts::SetFlowState(int state, const char* line) {
  // Only forcing flow off records a time; FlowTiming measures the hold from it.
  if (state == kFlowForcedOff) flow_forced_ms_ = NowMs();
  flow_state_ = state;
  engine_->log().emuLog(kLogSerial, "%s", line);
}

void SerialPorts::FlowTiming() {
  if (flow_state_ != kFlowForcedOff || NowMs() - flow_forced_ms_ <= kFlowHoldMs) return;
  // When the hold ends, bit 4 as an input means off and as an output means on.
  if (engine_->registers().Banked(DDRB).Get() & 0x10) {
    flow_state_ = kFlowOff;
    engine_->log().emuLog(kLogSerial, "FLOW_RTS_OFF_CTS_OFF %d", kFlowOff);
  } else {
    flow_state_ = kFlowOn;
    engine_->log().emuLog(kLogSerial, "FLOW_RTS_ON_CTS_ON %d", kFlowOn);
  }
}

void SerialPorts::PushReceived(const uint8_t* bytes, int count) {
  const bool was_empty = receive1_.Empty();
  for (int i = 0; i < count; ++i) {
    if (!receive1_.Push(bytes[i])) engine_->log().emuLog(kLogSerial, "rx1 overflow!");
  }
  // The wake callback fires only when ring 1 goes from empty to holding bytes, so one call covers
  // a burst. Bytes that overflow are logged and lost.
  if (was_empty && count > 0 && line_data_) line_data_();
}

void SerialPorts::ReadPortB(regCell& cell) {
  FlowTiming();
  const uint8_t ddrb = engine_->registers().Banked(DDRB).Get();
  // Bit 4 reads 1 only in kFlowOff; kFlowOn and kFlowForcedOff both read 0. The EEPROM then
  // supplies bit 6.
  uint8_t value = uint8_t((cell.Get() & ~0x10) | (flow_state_ == 0 ? 0x10 : 0));
  cell.Set(eeprom_.PortBRead(value, ddrb));
}

void SerialPorts::ReadPortA(regCell& cell) {
  FlowTiming();
  // Bit 1 reads 0 only in kFlowOn.
  cell.Set(uint8_t((cell.Get() & ~0x02) | (flow_state_ == kFlowOn ? 0 : 0x02)));
}

void SerialPorts::LogFrame(const char* title, const std::vector<uint8_t>& bytes) {
  DebugLog& log = engine_->log();
  if (!log.Enabled(kLogMountBus)) return;
  std::string text = title;
  char hex[8];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, " %02x", b);
    text += hex;
  }
  log.LogVerbatim(kLogMountBus, text);
}

void SerialPorts::WriteTxreg1(regCell& cell) {
  if (single_byte_commands_) {
    FrameCommandByte(cell.Get());
  } else {
    FramePacketByte(cell.Get());
  }
}

// Single-byte commands go only to a single-byte line: without one the bytes are ignored.
void SerialPorts::FrameCommandByte(uint8_t byte) {
  const int mode = line_ ? line_->mode() : kDirectBus;
  if (mode != kSingleByteLine && mode != kSingleByteThrough) return;
  std::vector<uint8_t> command;
  switch (command_framer_.Take(byte, command)) {
    case CommandFramer::kUnknown:
      engine_->log().emuLog(kLogMountBus, "unknown command: 0x%02x", byte);
      break;
    case CommandFramer::kComplete:
      if (line_->SingleByteCommand(command)) AwaitReply();
      break;
    case CommandFramer::kMore:
      break;
  }
}

void SerialPorts::FramePacketByte(uint8_t byte) {
  std::vector<uint8_t> frame;
  bool dropped = false;
  if (!framer_.Take(byte, frame, dropped)) {
    if (dropped) engine_->log().emuLog(kLogMountBus, "serial1 tx frame too long: dropped");
    return;
  }
  LogFrame("serial1 tx msg:", frame);
  if (line_ && line_->HasPort()) {
    if (line_->FirmwarePacket(frame)) AwaitReply();
    return;
  }
  // Without a port, the simulated mount's reply is queued at once and no reply is awaited.
  if (auto reply = mount_.Answer(frame)) PushReceived(reply->data(), int(reply->size()));
  SetFlowState(kFlowOff, "FLOW_RTS_OFF_CTS_OFF 8");
}

void SerialPorts::AwaitReply() {
  reply_awaited_ = true;
  reply_awaited_cycle_ = engine_->cycles();
  reply_awaited_real_ = PerformanceCounter();
}

int64_t SerialPorts::ReplyAwaitedLeadNs() const {
  if (!reply_awaited_) return 0;
  // Real time is the elapsed counter ticks multiplied by the whole number of nanoseconds per tick.
  const uint64_t real_ns = (PerformanceCounter() - reply_awaited_real_) *
                           (1'000'000'000 / kCounterFrequency);
  // Once the window has passed the lead is 0, even though reply_awaited_ stays set until a byte
  // arrives.
  if (real_ns > kReplyWindowMs * 1'000'000) return 0;
  const uint64_t emulated_ns = uint64_t(engine_->cycles() - reply_awaited_cycle_) * kCycleNs;
  // The result is positive when emulation runs ahead. For example, 2,000,000 ns emulated against
  // 500,000 ns real gives 1,500,000.
  return int64_t(emulated_ns) - int64_t(real_ns);
}

int SerialPorts::TakeReceived(SpscRing<128>& ring, regCell& cell, const char* empty_message) {
  const int byte = ring.Pop();
  cell.Set(byte < 0 ? 0 : uint8_t(byte));
  if (byte < 0) engine_->log().emuLog(kLogSerial, "%s", empty_message);
  return byte;
}

void SerialPorts::ReadRcreg1(regCell& cell) {
  RegisterFile& registers = engine_->registers();
  const int byte = TakeReceived(receive1_, cell, "serial1 rx underflow!");
  if (byte < 0) return;
  // RC1IF clears on every successful read, even when more bytes wait; the next ReceivePoll raises
  // it again.
  registers.Banked(PIR1).Set(registers.Banked(PIR1).Get() & ~kRC1IF);
  engine_->RequestInterruptCheck();
  const int mode = line_ ? line_->mode() : kDirectBus;
  const bool single_byte = mode == kSingleByteLine || mode == kSingleByteThrough;
  engine_->log().emuLog(kLogSerial, "serial1 rx 0x%02x", byte);
  if (single_byte) {
    engine_->log().emuLog(kLogMountBus, "serial1 rx 0x%02x", byte);
    return;
  }
  std::vector<uint8_t> packet;
  if (parser_.Take(uint8_t(byte), packet)) {
    Snoop(packet);
    // The start byte is left out of the bytes and written into the title, so the log line shows
    // the whole packet.
    std::vector<uint8_t> rest(packet.begin() + 1, packet.end());
    LogFrame("serial1 rx msg: 3b", rest);
  }
}

// Slew states from the motor boards' replies to a controller; only data bytes present count.
void SerialPorts::Snoop(const std::vector<uint8_t>& packet) {
  const uint8_t source = packet[2], destination = packet[3], command = packet[4];
  // The parser guarantees len of at least 3, so indices 2 to 4 exist. A len of 4 puts the single
  // data byte at index 5.
  if (packet.size() < 7) return;  // no data byte
  const uint8_t value = packet[5];
  DebugLog& log = engine_->log();
  if (source == 0x10 && (destination == 0x04 || destination == 0x0D) && command == 0x13) {
    azm_slew_done_ = value;
    log.emuLog(kLogMountBus, "azmSlewDone = %d", value);
  } else if (source == 0x11 && command == 0x13) {
    alt_slew_done_ = value;
    log.emuLog(kLogMountBus, "altSlewDone = %d", value);
  } else if (source == 0x11 && command == 0x12) {
    alt_level_done_ = value;
    log.emuLog(kLogMountBus, "altLevelDone = %d", value);
  }
}

// The transmit register reads empty unless a single-byte command waits for its reply.
void SerialPorts::ReadTxsta1(regCell& cell) {
  cell.Set(line_ && line_->TransmitHeld() ? 0x00 : 0x02);
}

void SerialPorts::WriteTxreg2(regCell& cell) {
  const uint8_t byte = cell.Get();
  to_host_.Push(byte);
  engine_->log().emuLog(kLogSerial, "serial2 tx 0x%02x,%d", byte, int(to_host_.Count()));
}

void SerialPorts::ReadRcreg2(regCell& cell) {
  RegisterFile& registers = engine_->registers();
  const int byte = TakeReceived(from_host_, cell, "serial2 rx read from empty buf");
  if (byte < 0) return;
  engine_->log().emuLog(kLogSerial, "serial2 rx 0x%02x,%d", byte, int(from_host_.Count()));
  // Unlike RC1IF, RC2IF stays raised until the ring is drained.
  if (from_host_.Empty()) {
    registers.Banked(PIR2).Set(registers.Banked(PIR2).Get() & ~kRC2IF);
    engine_->RequestInterruptCheck();
  }
}

void SerialPorts::WriteRcsta2(regCell& cell) {
  const uint8_t value = cell.Get();
  // Toggling bit 7, in either direction, discards any bytes the host had queued.
  if ((value ^ rcsta2_) & 0x80) from_host_.Clear();
  rcsta2_ = value;
  // Reception counts as on only when bits 7 and 4 are both set.
  reception_on_ = (value & 0x90) == 0x90;
}

int SerialPorts::HostReadChar() {
  const int byte = to_host_.Pop();
  if (byte >= 0) {
    engine_->log().emuLog(kLogSerial, "serial2 sending up 0x%02x, %d", byte,
                          int(to_host_.Count()));
  }
  return byte;
}

bool SerialPorts::Deliver(const unsigned char* data, int len) {
  DebugLog& log = engine_->log();
  if (!reception_on_) {
    log.emuLog(kLogSerial, "ignoring serial2 data");
    // Data sent while reception is off is discarded but still reported as accepted.
    return true;
  }
  if (log.Enabled(kLogSerial)) {
    std::string text = "serial2 sending down ";
    char hex[4];
    for (int i = 0; i < len; ++i) {
      std::snprintf(hex, sizeof hex, "%02x ", data[i]);
      text += hex;
    }
    log.LogVerbatim(kLogSerial, text);
  }
  for (int i = 0; i < len; ++i) {
    if (!from_host_.Push(data[i])) log.emuLog(kLogSerial, "rx2 overflow!");
  }
  raise_rc2if_ = true;
  return true;
}

int SerialPorts::HostSendChar(int ch) {
  // Room is checked before delivery, so a full ring gives 0 and nothing is queued.
  if (from_host_.Free() == 0) return 0;
  const unsigned char byte = uint8_t(ch);
  return Deliver(&byte, 1) ? 1 : 0;
}

int SerialPorts::HostSendData(const unsigned char* data, int len) {
  // A negative length, null data or too little room for all len bytes gives 0 with nothing queued.
  if (len < 0 || !data || from_host_.Free() < size_t(len)) return 0;
  return Deliver(data, len) ? 1 : 0;
}

}  // namespace pv

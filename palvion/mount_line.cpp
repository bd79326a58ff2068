/*
 * The serial link to a real telescope mount. serialInit first works out what answers on the named
 * port, then the link carries the firmware's frames to it. The emulator thread queues frames in
 * TransmitQueue. The packet thread, which serialInit starts, wakes on the work or shut-down event
 * and writes each frame under port_lock_, driving RTS and CTS in direct-bus mode. The port's I/O
 * thread reports write completion, CTS changes, a lost line and received bytes. Bytes pass
 * straight to ports_ while probing or in modes 0 and 2. Otherwise they go through reply_, which
 * Translate or SingleByteCommand fill under reply_lock_ before queuing, so every reply is awaited.
 * Close, also run by the destructor, stops the thread before the port.
 */
#include "palvion/mount_line.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include "palvion/mount_packet.h"
#include "palvion/serial_eeprom.h"
#include "palvion/serial_ports.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;
// serialInit returns these codes. -1 stops the probe chain; the others are all below -1 and let
// serialInit try its next probe.
constexpr int kNoTelescope = -5, kNotSent = -3, kSingleByteProbeFailed = -2, kPortFailed = -1,
              kWrongModel = -6;
// kHoldMs bounds a mode-3 transmit hold; kFlowHoldMs is how long Translate refuses new packets
// while a reply is awaited; kLongRtsMs is how long RTS stays up after a write in long RTS mode;
// kSingleByteGapMs is the pause after each mode-2 frame.
constexpr int kHoldMs = 1000, kFlowHoldMs = 250, kLongRtsMs = 10, kSingleByteGapMs = 50;
constexpr int kStopWaitMs = 100;
constexpr int kHighestNice = -10;  // the packet thread's priority, as the emulator's "High"

// A steady clock, so differences such as now minus sent_ms stay right if the wall clock is set.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until `done` holds or `ms` have passed; returns `done`.
bool WaitFor(int ms, const std::function<bool()>& done) {
  // done is tested again after the wait, so the result reports the condition itself, whether the
  // wait ended by time or by the condition.
  emuWaitMs(ms, done);
  return done();
}

bool In(uint8_t command, std::initializer_list<uint8_t> commands) {
  for (uint8_t c : commands) {
    if (c == command) return true;
  }
  return false;
}

bool InRange(uint8_t command, uint8_t first, uint8_t last) {
  return command >= first && command <= last;
}

// Each byte is printed with `format` and appended; e.g. title "tx:", format " %02x", bytes {0x70,
// 0x01} gives "tx: 70 01".
std::string Hex(const char* title, const uint8_t* bytes, int count, const char* format) {
  std::string text = title;
  char hex[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(hex, sizeof hex, format, bytes[i]);
    text += hex;
  }
  return text;
}

}  // namespace

// Example: device 0x10, command 0xFC gives 1 when the source is 0x04 and 2 otherwise; device 0x01
// gives 2 only for 0xFE; an unknown device gives 0.
int ExpectedReplyLength(uint8_t source, uint8_t device, uint8_t command, bool long_replies) {
  if (device == 0x01) return command == 0xFE ? 2 : 0;
  if (InRange(device, 0x10, 0x13)) {
    if (command == 0xFC) return source == 0x04 ? 1 : 2;
    // This check comes before the one-byte list, which also holds 0x1C and 0x1D, so long replies
    // override it.
    if (long_replies && (command == 0x1C || command == 0x1D)) return 4;
    if (In(command, {0x05, 0x0E, 0x18, 0x1C, 0x1D, 0x1E, 0x23, 0x30, 0x3B, 0x40, 0x41, 0x47,
                     0xEE}) ||
        InRange(command, 0x12, 0x15) || InRange(command, 0x81, 0x84)) {
      return 1;
    }
    if (In(command, {0x32, 0xFE})) return 2;
    if (In(command, {0x01, 0x3C})) return 3;
    if (command == 0x21) return 4;
    return 0;
  }
  if (device == 0xB0) {
    if (In(command, {0x36, 0x37, 0x55, 0xA0})) return 1;
    if (In(command, {0x03, 0x04, 0x07, 0x08, 0xFE})) return 2;
    if (In(command, {0x01, 0x02, 0x33})) return 3;
    return 0;
  }
  if (device == 0xB1) return In(command, {0x40, 0xA0}) ? 1 : command == 0xFE ? 2 : 0;
  if (device == 0xB2) return In(command, {0x03, 0x04, 0xFE}) ? 2 : command == 0x33 ? 3 : 0;
  return 0;
}

bool TransmitQueue::Push(const uint8_t* bytes, int count) {
  const int w = write_.load(std::memory_order_relaxed);
  // One slot always stays empty so that full and empty can be told apart; this leaves 15 usable
  // slots.
  if ((w + 1) % kSlots == read_.load(std::memory_order_acquire)) return false;
  // Longer frames are cut to 31 bytes, and the first byte of the slot stores the length.
  if (count > kSlotBytes) count = kSlotBytes;
  slots_[w][0] = uint8_t(count);
  std::copy(bytes, bytes + count, slots_[w].begin() + 1);
  // The release store publishes the copied bytes before the consumer can see the new index.
  write_.store((w + 1) % kSlots, std::memory_order_release);
  return true;
}

// The pointer is into the slot itself. It stays valid until Pop, because Push cannot reuse the
// slot that read_ still names.
const uint8_t* TransmitQueue::Front(int& count) const {
  const int r = read_.load(std::memory_order_relaxed);
  if (r == write_.load(std::memory_order_acquire)) return nullptr;
  count = slots_[r][0];
  return slots_[r].data() + 1;
}

void TransmitQueue::Pop() {
  const int r = read_.load(std::memory_order_relaxed);
  // Popping an empty queue does nothing.
  if (r != write_.load(std::memory_order_acquire)) read_.store((r + 1) % kSlots);
}

MountLine::MountLine(DebugLog& log, SerialPorts& ports, ComPort::Opener opener)
    : log_(log), ports_(ports), opener_(std::move(opener)) {}

MountLine::~MountLine() { Close(); }

std::unique_ptr<MountLine> OpenMountLine(DebugLog& log, SerialPorts& ports,
                                         const std::string& port_name,
                                         const fwInfoRecord& record, const SerialEeprom& eeprom,
                                         int& result) {
  // The line is returned even when serialInit failed; the caller judges `result`.
  auto line = std::make_unique<MountLine>(log, ports);
  ports.AttachLine(line.get());
  result = line->serialInit(port_name, record, eeprom);
  return line;
}

// ---------------------------------------------------------------------------------------------
// serialInit and its probes (emulator thread)

int MountLine::serialInit(const std::string& port_name, const fwInfoRecord& record,
                          const SerialEeprom& eeprom) {
  record_ = record;
  eeprom_ = &eeprom;
  port_name_ = port_name;
  long_rts_ = true;
  probing_ = true;
  mode_ = kDirectBus;
  pass_through_model_ = record.model;
  // The thread starts before any probe, because SendAndWait and ProbeSingleByteLine send through
  // QueueFrame and so depend on it.
  packet_thread_ = std::thread([this] { PacketThread(); });
  // With no port name there is no probe and no port. probing_ stays set and the mode stays at
  // kDirectBus.
  if (port_name.empty()) return 0;
  if (record.Flag(kFlagFirstGeneration)) return ProbeSingleByteLine();
  // The single-byte line is tried first. Only a result below -1 falls back to the version query in
  // mode 3; -1, a failed port, is returned as is.
  if (record.Flag(kFlagSlewStatusFromGotoFlag)) {
    const int result = ProbeSingleByteLine();
    return result < -1 ? ProbeVersion(kSingleByteThrough, 10) : result;
  }
  // Otherwise the order is pass-through with 10 tries, then the mount bus at 19200, then
  // pass-through again with 150 tries.
  int result = ProbeVersion(kPassThrough, 10);
  if (result < -1) result = ProbeMountBus();
  if (result < -1) result = ProbeVersion(kPassThrough, 150);
  return result;
}

int MountLine::OpenPort(int baud, bool watch_cts) {
  auto port = std::make_unique<ComPort>(
      log_, [this](ComPort& p, int event) { OnPortEvent(p, event); }, opener_);
  log_.emuLog(kLogStartup, "Opening serial port %s.", port_name_.c_str());
  // The flag is cleared so the packet thread sends on this new port even if an earlier port's
  // thread had ended.
  line_lost_ = false;
  const int error = port->Open(port_name_, LineSettings{baud, 0, 8, 0}, watch_cts);
  if (error != ComPort::kOpened) {
    log_.emuLog(kLogStartup, "Error %ld opening serial port.", long(error));
    return kPortFailed;
  }
  port->SetReadSize(1);
  // CTS starts from the line's current state; after this, the CTS events keep cts_ up to date.
  cts_ = port->Cts() == 1;
  // The packet thread sees the port only once it is open.
  std::lock_guard lock(port_lock_);
  port_ = std::move(port);
  return 0;
}

void MountLine::ClosePort() {
  std::unique_ptr<ComPort> port;
  {
    std::lock_guard lock(port_lock_);
    port.swap(port_);
  }
  // Stop runs after the lock is released, so WithPort callers wait only for the swap and not for
  // the stop.
  if (port) port->Stop();
}

void MountLine::FinishProbe(int settle_ms) {
  // The packet thread is woken, given settle_ms to send what the probe queued and collect the
  // answers, then woken again.
  SignalWork();
  SleepMs(settle_ms);
  SignalWork();
  // Answers gathered during probing are discarded. Once probing_ is cleared, received bytes are
  // routed by the mode.
  ports_.ClearReceived();
  probing_ = false;
}

// Queues `packet`, then parses ring 1 for 20 rounds 10 ms apart: true when a packet other
// than the echo of the one sent arrived.
std::optional<Bytes> MountLine::SendAndWait(const Bytes& packet) {
  QueueFrame(packet);
  ReceiveParser parser;
  bool got_packet = false, got_echo = false;
  Bytes answer;
  for (int round = 0; round < 20 && !got_packet; ++round) {
    Bytes parsed;
    for (int byte; (byte = ports_.PopReceived()) >= 0;) {
      if (!parser.Take(uint8_t(byte), parsed)) continue;
      // The packet read back from the line is the one just sent; it is counted as the echo and is
      // not an answer.
      if (parsed == packet) {
        got_echo = true;
      } else {
        got_packet = true;
        answer = parsed;
      }
    }
    // Sleeps only while no answer has come, so a silent line costs about 20 x 10 ms.
    if (!got_packet) SleepMs(10);
  }
  log_.emuLog(kLogStartup, "gotPacket = %d, gotEcho = %d", got_packet, got_echo);
  if (!got_packet) return std::nullopt;
  return answer;
}

int MountLine::ProbeMountBus() {
  mode_ = kDirectBus;
  if (OpenPort(19200, true) != 0) return kPortFailed;
  const Bytes query = MakePacket(0x0D, 0x10, 0xFE, {});
  bool found = false;
  // Each attempt pulses RTS low for 60 ms and expects CTS within 100 ms of raising it. Without CTS
  // the probe ends at once with kNoTelescope.
  for (int attempt = 0; attempt < 3 && !found; ++attempt) {
    ports_.ClearReceived();
    port_->DropRts();
    SleepMs(60);
    port_->RaiseRts();
    if (!port_->Cts()) {
      if (!WaitFor(100, [this] { return cts_.load(); })) {
        log_.emuLog(kLogStartup, "CTS not set.  Aborting!");
        ClosePort();
        return kNoTelescope;
      }
      log_.emuLog(kLogStartup, "CTS set.");
    } else {
      log_.emuLog(kLogStartup, "CTS already set.");
    }
    port_->DropRts();
    SleepMs(60);
    log_.emuLog(kLogStartup, "Sending: 0x3b030d10fe and waiting for response");
    const auto answer = SendAndWait(query);
    // Found means the second byte is 5 and the answer comes from 0x10 addressed to 0x0D, the
    // device that was queried and the source that was used.
    found = answer && (*answer)[1] == 5 && (*answer)[2] == 0x10 && (*answer)[3] == 0x0D;
  }
  if (!found) {
    ClosePort();
    return kNoTelescope;
  }
  log_.emuLog(kLogStartup, "Testing for serial bus type.");
  // An answer from device 0x01 selects short RTS; silence leaves long RTS, in which the packet
  // thread keeps RTS up 10 ms after each write.
  const bool short_rts = SendAndWait(MakePacket(0x0D, 0x01, 0xFE, {})).has_value();
  long_rts_ = !short_rts;
  log_.emuLog(kLogStartup, short_rts ? "using short RTS mode" : "using long RTS mode");
  SendAndWait(MakePacket(0x0D, 0x10, 0x06, {0, 0, 0}));
  SendAndWait(MakePacket(0x0D, 0x11, 0x06, {0, 0, 0}));
  FinishProbe(100);
  return 0;
}

bool MountLine::WriteAndWaitDone(const uint8_t* bytes, int count) {
  // The flag is cleared before writing, so an earlier completion cannot count. Success is then
  // polled for up to 100 ms.
  tx_done_ = false;
  if (!port_->Write(bytes, count)) return false;
  for (int round = 0; round < 10; ++round) {
    if (tx_done_) return true;
    SleepMs(10);
  }
  return tx_done_;
}

// The version query of the pass-through (mode 1) and single-byte (mode 3) lines at 9600 baud.
int MountLine::ProbeVersion(int mode, int tries) {
  // The mode is set before the port opens, so OnPortEvent and the packet thread already act for
  // it.
  mode_ = mode;
  if (OpenPort(9600, false) != 0) return kPortFailed;
  bool got = false;
  for (int attempt = 0; attempt < tries && !got; ++attempt) {
    ports_.ClearReceived();
    log_.emuLog(kLogStartup, "Sending: 'V'");
    const uint8_t v = 'V';
    if (!WriteAndWaitDone(&v, 1)) {
      log_.emuLog(kLogStartup, "Data was not sent!  Aborting!");
      ClosePort();
      return kNotSent;
    }
    log_.emuLog(kLogStartup, "Data sent.");
    log_.emuLog(kLogStartup, "Waiting for version response.");
    Bytes reply;
    // Each attempt reads for two rounds of 10 ms. The bytes of that attempt collect in `reply`
    // until a '#' arrives with at least two bytes before it.
    for (int round = 0; round < 2 && !got; ++round) {
      SleepMs(10);
      for (int byte; !got && (byte = ports_.PopReceived()) >= 0;) {
        log_.emuLog(kLogStartup, "got %d.", byte);
        reply.push_back(uint8_t(byte));
        // The two bytes before '#' are the version; e.g. 3, 4, '#' gives 3.4, listed as "3.04" for
        // mode 1.
        if (byte == '#' && reply.size() >= 3) {
          log_.emuLog(kLogStartup, "Got a response.");
          version_[0] = reply[reply.size() - 3];
          version_[1] = reply[reply.size() - 2];
          got = true;
        }
      }
    }
  }
  if (!got) {
    log_.emuLog(kLogStartup, "No Version response received!  Aborting!");
    ClosePort();
    return kNoTelescope;
  }
  struct Known {
    int line_mode, major, minor;
    const char* text;
  };
  // The table serves only the log. An unlisted version still goes on to the checks below.
  static constexpr Known kKnown[] = {
      {kPassThrough, 1, 2, "1.2"},  {kPassThrough, 1, 6, "1.6"},
      {kPassThrough, 2, 2, "2.2"},  {kPassThrough, 3, 1, "3.01"},
      {kPassThrough, 3, 3, "3.03"}, {kPassThrough, 3, 4, "3.04"},
      {kSingleByteThrough, 4, 3, "4.03"}, {kSingleByteThrough, 104, 0, "104.0"},
  };
  const char* known = nullptr;
  for (const Known& k : kKnown) {
    if (k.line_mode == mode && k.major == version_[0] && k.minor == version_[1]) known = k.text;
  }
  if (known) {
    log_.emuLog(kLogStartup, "Got version %s", known);
  } else {
    log_.emuLog(kLogStartup, "unknown version: %d.%d", version_[0], version_[1]);
  }
  // In mode 3 the reply to 'm' must be exactly 0x0A and '#' within two waits of 500 ms; any other
  // reply ends the probe with kWrongModel.
  if (mode == kSingleByteThrough) {
    ports_.ClearReceived();
    const uint8_t m = 'm';
    WriteAndWaitDone(&m, 1);
    Bytes reply;
    for (int wait = 0; wait < 2 && reply.size() < 2; ++wait) {
      WaitFor(500, [&] {
        for (int byte; reply.size() < 2 && (byte = ports_.PopReceived()) >= 0;) {
          reply.push_back(uint8_t(byte));
        }
        return reply.size() >= 2;
      });
    }
    if (reply != Bytes{0x0A, '#'}) {
      log_.emuLog(kLogStartup, "No response to model # or no wrong model.  Aborting!");
      ClosePort();
      return kWrongModel;
    }
  }
  ports_.ClearReceived();
  const uint8_t t[2] = {'T', 0};
  WriteAndWaitDone(t, 2);
  // Waits up to 3 s in mode 1 or 2 s in mode 3 for any byte. The probe succeeds either way, and
  // FinishProbe discards what arrived.
  WaitFor(mode == kPassThrough ? 3000 : 2000, [this] { return ports_.ReceivedWaiting() > 0; });
  FinishProbe(100);
  return 0;
}

int MountLine::ProbeSingleByteLine() {
  mode_ = kSingleByteLine;
  if (OpenPort(4800, false) != 0) return kPortFailed;
  bool found = false;
  // Up to 10 tries. The wait ends once more than two bytes are waiting, and only exactly three
  // bytes count as found.
  for (int attempt = 0; attempt < 10 && !found; ++attempt) {
    ports_.ClearReceived();
    QueueFrame({0x15});
    WaitFor(100, [this] { return ports_.ReceivedWaiting() > 2; });
    found = ports_.ReceivedWaiting() == 3;
  }
  if (!found) {
    log_.emuLog(kLogStartup, "KX Probe failed");
    ClosePort();
    return kSingleByteProbeFailed;
  }
  // These frames go out raw through the queue, so no reply is awaited. probing_ is still set, so
  // their answers reach ports_ and FinishProbe clears them.
  for (const Bytes& command : {Bytes{0x05}, Bytes{0x06, 0, 0, 0}, Bytes{0x03}, Bytes{0x19},
                               Bytes{0x1A, 0, 0, 0}, Bytes{0x17}}) {
    QueueFrame(command);
  }
  FinishProbe(100);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Frames from the firmware (emulator thread)

bool MountLine::QueueFrame(const Bytes& frame) {
  // When all 15 slots are full the frame is dropped and false is returned.
  if (!queue_.Push(frame.data(), int(frame.size()))) {
    log_.emuLog(kLogStartup, "tx packet queue overflow");
    return false;
  }
  SignalWork();
  return true;
}

// Mode 1 translates packets; modes 0 and 2 queue them raw. Mode 3 firmware sends through
// SingleByteCommand.
bool MountLine::FirmwarePacket(const Bytes& packet) {
  if (mode_ == kPassThrough) {
    // A frame without a command byte has nothing to translate.
    return packet.size() >= 6 && Translate(packet);
  }
  return QueueFrame(packet);
}

bool MountLine::Translate(const Bytes& packet) {
  const uint8_t source = packet[2], device = packet[3], command = packet[4];
  const int data_count = int(packet.size()) - 6;
  {
    // While a reply is still awaited, a different packet marks that reply to be dropped. Within
    // 250 ms of the send, the packet is refused and flow is forced off; after that, the hold
    // expires and this packet replaces it.
    std::lock_guard lock(reply_lock_);
    if (reply_.count > 0) {
      if (packet != reply_.last_packet) reply_.drop = true;
      if (NowMs() - reply_.sent_ms < kFlowHoldMs) {
        if (ports_.FlowState() != kFlowForcedOff) {
          ports_.SetFlowState(kFlowForcedOff, "FLOW_FORCED_OFF 3");
        }
        return false;
      }
      ports_.ExpireFlowHold();
    }
  }
  // The EEPROM byte checked depends on the image's layout flag: byte 9 or byte 114.
  const int eeprom_byte = record_.Flag(kFlagAlternativeEepromLayout) ? 9 : 114;
  if (device == 0xB0 && command != 0xFE && pass_through_model_ == 3 &&
      eeprom_->Read(eeprom_byte) == 0) {
    ports_.SetFlowState(kFlowOff, "FLOW_RTS_OFF_CTS_OFF 5");
    return false;
  }
  Bytes frame;
  // Version 2.2 is asked devices 0x10 and 0x11 command 0x05 with the single byte 'm' instead of a
  // 'P' frame.
  if (version_[0] == 2 && version_[1] == 2 && (device == 0x10 || device == 0x11) &&
      command == 0x05) {
    frame = {'m'};
  } else {
    if (data_count > 3) {
      log_.emuLog(kLogSerial, "packet with %d data bytes cannot pass through: not sent",
                  data_count);
      ports_.SetFlowState(kFlowOff, "FLOW_RTS_OFF_CTS_OFF 5");
      return false;
    }
    const int length =
        ExpectedReplyLength(source, device, command, record_.Flag(kFlagLongPassThroughReplies));
    // Example: data {0x12} to device 0x10 command 0x05 (any version but 2.2) gives {'P', 2, 0x10,
    // 0x05, 0x12, 0, 0, 1}. The unused data slots stay 0.
    frame = {'P', uint8_t(data_count + 1), device, command, 0, 0, 0, uint8_t(length)};
    for (int i = 0; i < data_count; ++i) frame[4 + i] = packet[5 + i];
    if (log_.Enabled(kLogSerial)) {
      log_.emuLog(kLogSerial, "sending translated:");
      for (uint8_t b : frame) log_.emuLog(kLogSerial, "    0x%02x", b);
    }
  }
  // 'm' is answered by the model byte; a 'P' frame by the data its last byte asks for. The
  // reply is awaited before the frame can go out, so that no answer comes unawaited.
  const int awaited = frame.size() == 1 ? 2 : frame.back() + 1;
  {
    std::lock_guard lock(reply_lock_);
    reply_.count = awaited;
    // The reply buffer is preset with device and source swapped, because the answer comes back
    // from the device. With the count at awaited + 2, the data then follows from position 5.
    reply_.buffer = {kPacketStart, uint8_t(awaited + 2), device, source, command};
    reply_.position = 5;
    reply_.drop = false;
    reply_.last_packet = packet;
    reply_.sent_ms = NowMs();
  }
  return QueueFrame(frame);
}

bool MountLine::SingleByteCommand(const Bytes& command) {
  Bytes frame = command;
  // Mode 3 wraps the command in a 0x70 frame. Example: {0x01} gives {0x70, 0x01, 0, 0, 0, 3}, and
  // 4 bytes are awaited: 3 data bytes and '#'.
  if (mode_ == kSingleByteThrough) {
    const uint8_t code = command[0];
    // Codes 1 and 21 expect three bytes back, code 13 one, and all others none.
    const int length = code == 1 || code == 21 ? 3 : code == 13 ? 1 : 0;
    frame = {0x70, code, 0, 0, 0, uint8_t(length)};
    for (size_t i = 1; i < command.size() && i < 4; ++i) frame[1 + i] = command[i];
    std::lock_guard lock(reply_lock_);
    // Position 0: the reply is passed on raw, with no packet header.
    reply_.count = length + 1;
    reply_.position = 0;
    reply_.drop = false;
    // The hold makes TransmitHeld report busy until cvtRxKxChars sees the '#' or kHoldMs passes.
    hold_started_ms_ = NowMs();
    transmit_hold_ = true;
    log_.emuLog(kLogSerial, "tx hold started");
  }
  if (log_.Enabled(kLogMountBus)) {
    log_.LogVerbatim(kLogMountBus,
                     Hex("serial1 tx msg:", frame.data(), int(frame.size()), " %02x"));
  }
  return QueueFrame(frame);
}

bool MountLine::TransmitHeld() {
  if (!transmit_hold_) return false;
  // On timeout the awaited reply is abandoned as well, so late bytes are logged and dropped.
  if (NowMs() - hold_started_ms_ < kHoldMs) return true;
  log_.emuLog(kLogSerial, "tx hold cleared due to timeout");
  std::lock_guard lock(reply_lock_);
  transmit_hold_ = false;
  reply_.count = 0;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Packet thread

void MountLine::SignalWork() {
  // The flag is set under the lock, so a WaitEvent that begins after this still sees the work.
  std::lock_guard lock(events_lock_);
  work_event_ = true;
  events_.notify_all();
}

bool MountLine::WaitEvent(int ms) {
  std::unique_lock lock(events_lock_);
  auto ready = [this] { return shutdown_event_ || work_event_; };
  // A negative `ms` waits with no limit; otherwise a timeout also returns true, and callers check
  // their own condition again.
  if (ms < 0) {
    events_.wait(lock, ready);
  } else {
    events_.wait_for(lock, std::chrono::milliseconds(ms), ready);
  }
  if (shutdown_event_) return false;
  // The work flag is consumed here. Shut-down is never consumed, so every later wait returns false
  // at once.
  work_event_ = false;
  return true;
}

bool MountLine::WaitShutdown(int ms) {
  std::unique_lock lock(events_lock_);
  // wait_for returns the predicate, so true means the full `ms` passed without shut-down. The work
  // flag is left alone.
  return !events_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return shutdown_event_; });
}

// Runs `action` on the open port under the port lock: false when there is none.
template <class Action>
bool MountLine::WithPort(Action action) {
  // Holding the lock for the whole action keeps ClosePort from taking the port away during it.
  std::lock_guard lock(port_lock_);
  if (!port_) return false;
  return action(*port_);
}

bool MountLine::SendFrame(const uint8_t* bytes, int count) {
  // The done flag is cleared before the write is handed over, so that an earlier write's
  // completion cannot stand for this one.
  tx_done_ = false;
  // Returns false both when there is no port and when the port refuses the write.
  return WithPort([&](ComPort& port) { return port.Write(bytes, count); });
}

void MountLine::PacketThread() {
  pthread_setname_np(pthread_self(), "pv-packet");
  // A negative nice value raises the thread's priority; it applies to this thread only, by its
  // thread id.
  setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), kHighestNice);
  log_.emuLog(kLogStartup, ">>>packet thread starting.");
  // Runs until shut-down. SendQueued returns true once the queue is drained, and the thread then
  // sleeps until the next event.
  while (WaitEvent() && SendQueued()) {
  }
  log_.emuLog(kLogStartup, ">>>Packet shutdown event rxd");
  log_.emuLog(kLogStartup, ">>>packet thread ending.");
  // Close reads this flag to log a thread that failed to end within kStopWaitMs.
  packet_thread_ended_ = true;
}

bool MountLine::SendQueued() {
  for (;;) {
    log_.emuLog(kLogSerial, ">>>Packet tx state %d", 0);
    int count = 0;
    const uint8_t* frame = queue_.Front(count);
    if (!frame) return true;
    const int mode = mode_.load();
    bool cts = false;
    // In mode 0, RTS is raised before each frame and CTS is read at the same time, under the port
    // lock.
    const bool port_up = !line_lost_ && WithPort([mode, &cts](ComPort& port) {
      if (mode == kDirectBus) port.RaiseRts();
      cts = port.Cts() == 1;
      return true;
    });
    // A lost line or a closed port empties the queue, so later frames are not blocked behind
    // frames that cannot go out.
    if (!port_up) {
      queue_.Clear();  // nobody to send to: drop what is queued instead of waiting
      return true;
    }
    // State 1: the mount bus sends once CTS answers RTS (at once, or by its CTS-on event).
    while (mode == kDirectBus && !cts && !cts_ && !line_lost_) {
      if (!WaitEvent(10)) return false;
    }
    // A refused write keeps the frame for the next turn.
    while (!line_lost_ && !SendFrame(frame, count)) {
      if (!WaitEvent(10)) return false;
    }
    // The frame is popped once the write is handed to the port, before its completion is seen.
    queue_.Pop();
    // State 2: wait for the port to report the write done.
    while (!tx_done_ && !line_lost_) {
      if (!WaitEvent(10)) return false;
    }
    // In mode 0, RTS is dropped after each frame; in long RTS mode this comes kLongRtsMs later.
    if (mode == kDirectBus) {
      if (long_rts_ && !WaitShutdown(kLongRtsMs)) return false;
      WithPort([](ComPort& port) {
        port.DropRts();
        return true;
      });
    }
    if (mode == kSingleByteLine && !WaitShutdown(kSingleByteGapMs)) return false;
    // A forced-off state set by Translate is kept; any other state is set to off after each frame.
    if (ports_.FlowState() != kFlowForcedOff) {
      ports_.SetFlowState(kFlowOff, "FLOW_RTS_OFF_CTS_OFF 9");
    }
  }
}

void MountLine::Close() {
  if (packet_thread_.joinable()) {
    {
      std::lock_guard lock(events_lock_);
      shutdown_event_ = true;
      events_.notify_all();
    }
    // The wait only decides the log line; join still waits for the thread however long it takes.
    if (!WaitFor(kStopWaitMs, [this] { return packet_thread_ended_.load(); })) {
      log_.emuLog(kLogStartup, "Packet thread did not die!");
    }
    packet_thread_.join();
  }
  // A second Close finds the thread already joined and the port already null, so nothing happens.
  ClosePort();
}

// ---------------------------------------------------------------------------------------------
// COM port events (I/O thread)

void MountLine::OnPortEvent(ComPort& port, int event) {
  switch (event) {
    // Wakes the packet thread from its state-2 wait.
    case ComPort::kWriteDone:
      tx_done_ = true;
      SignalWork();
      break;
    case ComPort::kDataReceived: {
      const uint8_t* bytes = port.ReceivedData();
      const int mode = mode_.load();
      // While probing, and in modes 0 and 2, bytes go raw to ports_. Mode 1 builds packets from
      // them and mode 3 collects replies.
      for (int i = 0; i < port.ReceivedCount(); ++i) {
        if (probing_ || mode == kDirectBus || mode == kSingleByteLine) {
          ports_.PushReceived(bytes[i]);
        } else if (mode == kPassThrough) {
          ConvertPassThrough(bytes[i]);
        } else {
          cvtRxKxChars(bytes[i]);
        }
      }
      break;
    }
    case ComPort::kCtsOn:
    case ComPort::kCtsOff:
      // CTS matters only in mode 0. CTS on wakes the packet thread from its state-1 wait.
      if (mode_ != kDirectBus) break;
      cts_ = event == ComPort::kCtsOn;
      log_.emuLog(kLogSerial, event == ComPort::kCtsOn ? "HW CTS ON" : "HW CTS OFF");
      if (cts_) SignalWork();
      break;
    // The port's thread has ended, so the packet thread is woken to clear the queue and stop
    // waiting.
    case ComPort::kThreadEnded:
      line_lost_ = true;
      SignalWork();
      break;
    default:
      break;
  }
}

void MountLine::LogDroppedByte(uint8_t byte) {
  log_.emuLog(kLogSerial, "no reply awaited: rx 0x%02x dropped", byte);
}

// Returns true on the reply's closing '#'; copies the bytes before it from `first` on.
// Caller holds reply_lock_.
bool MountLine::TakeReplyByte(uint8_t byte) {
  // The count covers the data and the '#'. Data beyond the buffer's space is counted but not
  // stored.
  if (reply_.count > 1) {
    // The buffer keeps its last byte for the checksum.
    if (reply_.position < int(reply_.buffer.size()) - 1) {
      log_.emuLog(kLogSerial, "copying rx 0x%02x", byte);
      reply_.buffer[size_t(reply_.position++)] = byte;
    }
    --reply_.count;
    return false;
  }
  // A wrong final byte leaves the count at 1, so the next '#' still closes the reply.
  if (byte != '#') {
    log_.emuLog(kLogSerial, "last expected char was not '#'");
    return false;
  }
  log_.emuLog(kLogSerial, "got last char and it was '#'");
  reply_.count = 0;
  return true;
}

void MountLine::ConvertPassThrough(uint8_t byte) {
  std::lock_guard lock(reply_lock_);
  if (reply_.count == 0) return LogDroppedByte(byte);
  if (!TakeReplyByte(byte)) return;
  ports_.ExpireFlowHold();
  uint8_t* reply = reply_.buffer.data();
  const int length = reply_.position;
  // Example: data from position 5 with one data byte leaves position 6. The checksum of bytes 1 to
  // 5 goes to index 6 and the packet is 7 bytes. Position stops at 19, so this index stays inside
  // the 20-byte buffer.
  reply[length] = PacketChecksum(reply + 1, size_t(length - 1));
  const int size = length + 1;
  // A reply to command 0x05 from device 0x10 or 0x11 sets the model from its first data byte, or
  // to 1 when it has none.
  if (reply[4] == 0x05 && (reply[2] == 0x10 || reply[2] == 0x11)) {
    pass_through_model_ = length > 5 ? reply[5] : 1;
    log_.emuLog(kLogSerial, "telescope model=%d", pass_through_model_.load());
  }
  if (log_.Enabled(kLogSerial)) {
    log_.emuLog(kLogSerial, "Converted incoming serial data is:");
    for (int i = 0; i < size; ++i) log_.emuLog(kLogSerial, "  0x%02x", reply[i]);
  }
  // A reply superseded by a different packet is built but not passed on.
  if (!reply_.drop) ports_.PushReceived(reply, size);
}

void MountLine::cvtRxKxChars(uint8_t byte) {
  log_.emuLog(kLogSerial, "cvtRxKxChars 0x%02x", byte);
  std::lock_guard lock(reply_lock_);
  if (reply_.count == 0) return LogDroppedByte(byte);
  if (!TakeReplyByte(byte)) return;
  // The data bytes go out without the '#', because position counts only the stored bytes.
  if (!reply_.drop) ports_.PushReceived(reply_.buffer.data(), reply_.position);
  // The hold is cleared even when the reply is dropped, so the firmware may send again.
  transmit_hold_ = false;
  log_.emuLog(kLogSerial, "tx hold cleared");
}

}  // namespace pv

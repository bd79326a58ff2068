#include "palvion/serial_ports.h"

#include <string>

namespace pv {
namespace {
constexpr uint8_t kRC1IF = 1 << 0, kRC2IF = 1 << 0;  // PIR1, PIR2
}  // namespace

void SerialPorts::Initialise(Engine& engine) {
  engine_ = &engine;
  RegisterFile& registers = engine.registers();
  receive1_.Clear();
  from_host_.Clear();
  flow_state_ = 0;
  reception_on_ = false;
  raise_rc2if_ = false;
  rcsta2_ = 0;
  registers.Banked(PORTB).Set(0x10);
  port_b_ = 0x10;
  InstallWriteHook<&SerialPorts::WritePortB>(registers.Banked(PORTB), this);
  InstallReadHook<&SerialPorts::ReadPortB>(registers.Banked(PORTB), this);
  InstallReadHook<&SerialPorts::ReadPortA>(registers.Banked(PORTA), this);
  InstallWriteHook<&SerialPorts::WriteTxreg2>(registers.Banked(TXREG2), this);
  InstallReadHook<&SerialPorts::ReadRcreg2>(registers.Banked(RCREG2), this);
  InstallWriteHook<&SerialPorts::WriteRcsta2>(registers.Banked(RCSTA2), this);
}

void SerialPorts::ReceivePoll() {
  RegisterFile& registers = engine_->registers();
  if (!receive1_.Empty()) {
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
  if ((old_value ^ value) & 0x08) {
    engine_->SetProgramBank((engine_->program_bank() & 3) | (value & 0x08 ? 4 : 0));
  }
  if (!(ddrb & 0x10) && !(value & 0x10) && flow_state_ == 0) {
    flow_state_ = 2;
    engine_->log().emuLog(kLogSerial, "FLOW_RTS_ON_CTS_ON 2 0x%08x", unsigned(engine_->pc()));
  }
}

void SerialPorts::ReadPortB(regCell& cell) {
  const uint8_t ddrb = engine_->registers().Banked(DDRB).Get();
  uint8_t value = uint8_t((cell.Get() & ~0x10) | (flow_state_ == 0 ? 0x10 : 0));
  cell.Set(eeprom_.PortBRead(value, ddrb));
}

void SerialPorts::ReadPortA(regCell& cell) {
  cell.Set(uint8_t((cell.Get() & ~0x02) | (flow_state_ == 2 ? 0 : 0x02)));
}

void SerialPorts::WriteTxreg2(regCell& cell) {
  const uint8_t byte = cell.Get();
  to_host_.Push(byte);
  engine_->log().emuLog(kLogSerial, "serial2 tx 0x%02x,%d", byte, int(to_host_.Count()));
}

void SerialPorts::ReadRcreg2(regCell& cell) {
  RegisterFile& registers = engine_->registers();
  const int byte = from_host_.Pop();
  if (byte < 0) {
    cell.Set(0);
    engine_->log().emuLog(kLogSerial, "serial2 rx read from empty buf");
    return;
  }
  cell.Set(uint8_t(byte));
  engine_->log().emuLog(kLogSerial, "serial2 rx 0x%02x,%d", byte, int(from_host_.Count()));
  if (from_host_.Empty()) {
    registers.Banked(PIR2).Set(registers.Banked(PIR2).Get() & ~kRC2IF);
    engine_->RequestInterruptCheck();
  }
}

void SerialPorts::WriteRcsta2(regCell& cell) {
  const uint8_t value = cell.Get();
  if ((value ^ rcsta2_) & 0x80) from_host_.Clear();
  rcsta2_ = value;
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
  if (from_host_.Free() == 0) return 0;
  const unsigned char byte = uint8_t(ch);
  return Deliver(&byte, 1) ? 1 : 0;
}

int SerialPorts::HostSendData(const unsigned char* data, int len) {
  if (len < 0 || !data || from_host_.Free() < size_t(len)) return 0;
  return Deliver(data, len) ? 1 : 0;
}

}  // namespace pv

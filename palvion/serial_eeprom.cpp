/*
 * Emulates the serial EEPROM as an atomic byte image that the firmware reaches two ways. The SSP
 * register hooks pass whole bytes to ProtocolByte and fetch them from NextReadByte. Port B writes
 * clock bits in MSB first, and port B reads return the bit offered during a read. ProtocolByte is
 * a small state machine: 0xA0 followed by two address bytes enters writing, where each further
 * byte is stored, saved and the address advanced; 0xA1 reads from the current address. Save fails
 * until seepInit has set the path.
 */
#include "palvion/serial_eeprom.h"

#include <exception>
#include <fstream>
#include <iterator>

#include "common/atomic_file.h"

namespace pv {
namespace {
constexpr BankedSfr SSPCON2{6, 0x12}, SSPBUF{6, 0x14};
}  // namespace

// The path is stored under the mutex before anything is saved. A missing, unreadable or
// wrong-sized file becomes kSize bytes of 0xFF, and the closing Save writes that image back out.
int SerialEeprom::seepInit(Engine& engine, const std::string& path) {
  {
    std::lock_guard lock(file_mutex_);
    path_ = path;
    initialised_ = true;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in || bytes.size() != kSize) {
    log_.emuLog(kLogStartup, "Error loading seep file %s.  Creating a blank one.", path.c_str());
    bytes.assign(kSize, char(0xFF));
  }
  for (int i = 0; i < kSize; ++i) image_[i].store(uint8_t(bytes[i]));
  state_ = kIdle;
  address_ = 0;
  write_bit_ = 7;
  write_byte_ = 0;
  // A value of 9 is past the 0 to 8 read window, so no bit is offered until a read command resets
  // it to 0.
  read_clock_ = 9;
  offered_bit_ = 0;
  RegisterFile& registers = engine.registers();
  InstallReadHook<&SerialEeprom::ReadSspcon2>(registers.Banked(SSPCON2), this);
  InstallWriteHook<&SerialEeprom::WriteSspcon2>(registers.Banked(SSPCON2), this);
  InstallReadHook<&SerialEeprom::ReadSspbuf>(registers.Banked(SSPBUF), this);
  InstallWriteHook<&SerialEeprom::WriteSspbuf>(registers.Banked(SSPBUF), this);
  return Save();
}

int SerialEeprom::Write(int address, uint8_t value) {
  Poke(address, value);
  return Save();
}

// The whole image goes to a temporary file that replaces the old one only once written: a save
// cut short keeps the previous file whole.
int SerialEeprom::Save() {
  std::lock_guard lock(file_mutex_);
  if (!initialised_) return -1;
  std::string bytes(kSize, '\0');
  for (int i = 0; i < kSize; ++i) bytes[i] = char(image_[i].load());
  try {
    sky::WriteFileAtomically(path_, bytes);
  } catch (const std::exception&) {
    log_.emuLog(kLogStartup, "Error writing seep file %s.", path_.c_str());
    return -1;
  }
  return 0;
}

void SerialEeprom::ProtocolByte(uint8_t byte) {
  switch (state_) {
    case kIdle:
      if (byte == 0xA1) {
        state_ = kReading;
        read_clock_ = 0;
      } else if (byte == 0xA0) {
        state_ = kAddressHigh;
      } else {
        log_.emuLog(kLogEeprom, "unknown seep command <0x%02x>!", byte);
      }
      break;
    case kReading:
      log_.emuLog(kLogEeprom, "Error: seep write after read is invalid!");
      state_ = kIdle;
      break;
    case kAddressHigh:
      // Only 13 address bits are kept: a high byte of 0xFF gives 0x1F00, and the low byte then
      // fills bits 0 to 7.
      address_ = uint16_t((byte & 0x1F) << 8);
      state_ = kAddressLow;
      break;
    case kAddressLow:
      address_ |= byte;
      state_ = kWriting;
      break;
    case kWriting:
      Poke(address_, byte);
      log_.emuLog(kLogEeprom, "seep write of 0x%02x to address 0x%04x", byte, address_);
      Save();
      // The address wraps at kSize, so a write after 0x1FFF goes to 0. Each stored byte rewrites
      // the whole file.
      address_ = (address_ + 1) & (kSize - 1);
      break;
  }
}

uint8_t SerialEeprom::NextReadByte() {
  if (state_ != kReading) {
    log_.emuLog(kLogEeprom, "Error: seep read when not in read state!");
    state_ = kIdle;
    return 0;
  }
  const uint8_t byte = Read(address_);
  log_.emuLog(kLogEeprom, "Seep read of 0x%02x from address 0x%04x", byte, address_);
  address_ = (address_ + 1) & (kSize - 1);
  return byte;
}

// Only bits 5 to 7 survive the read, so bits 0 to 4 always read back clear.
void SerialEeprom::ReadSspcon2(regCell& cell) { cell.Set(cell.Get() & 0xE0); }

void SerialEeprom::WriteSspcon2(regCell& cell) {
  // Setting any of bits 0 to 2 returns the protocol to idle and drops a half-sent address or a
  // read in progress.
  if (cell.Get() & 0x07) state_ = kIdle;
}

void SerialEeprom::WriteSspbuf(regCell& cell) { ProtocolByte(cell.Get()); }

void SerialEeprom::ReadSspbuf(regCell& cell) { cell.Set(NextReadByte()); }

void SerialEeprom::PortBWritten(uint8_t old_value, uint8_t new_value, uint8_t ddrb) {
  const bool data_is_input = ddrb & 0x40;
  const bool clock_was_high = old_value & 0x80, clock_is_high = new_value & 0x80;
  if (!clock_was_high && clock_is_high) {
    if (data_is_input) {
      offered_bit_ = 0;
      // On each rising clock with data as an input, clock 0 offers a 0. Clock 1 fetches the next
      // byte and offers its bit 7, and clock 8 offers bit 0. For example, 0x80 gives 1 at clock 1,
      // then 0 for clocks 2 to 8. After that read_clock_ is 9 and only zeros are offered.
      if (state_ == kReading && read_clock_ <= 8) {
        if (read_clock_ == 1) read_byte_ = NextReadByte();
        if (read_clock_ >= 1) offered_bit_ = (read_byte_ >> (8 - read_clock_)) & 1;
        ++read_clock_;
      }
      // A clock with the data line released also restarts write assembly, so the next byte driven
      // starts at bit 7.
      write_bit_ = 7;
      write_byte_ = 0;
    } else if (write_bit_ >= 0) {
      // Bits are taken from port B bit 6, MSB first. After the eighth bit write_bit_ is -1, and
      // further clocks are ignored until assembly restarts.
      write_byte_ |= uint8_t(((new_value >> 6) & 1) << write_bit_);
      if (write_bit_-- == 0) ProtocolByte(write_byte_);
    }
    return;
  }
  // Data changing while the clock stays high: a start or stop condition.
  if (clock_was_high && clock_is_high && !data_is_input && ((old_value ^ new_value) & 0x40)) {
    write_bit_ = 7;
    write_byte_ = 0;
    state_ = kIdle;
  }
}

uint8_t SerialEeprom::PortBRead(uint8_t value, uint8_t ddrb) const {
  // The EEPROM's bit shows only when the firmware has made bit 6 an input; otherwise the port
  // value passes through unchanged.
  if (!(ddrb & 0x40)) return value;
  return uint8_t((value & ~0x40) | offered_bit_ << 6);
}

}  // namespace pv

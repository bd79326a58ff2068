#pragma once
// The controller's 8192-byte serial EEPROM: an in-memory image backed by a file that is
// rewritten whole (temporary file and rename) after every byte written. The firmware reaches it
// through the synchronous serial port or by driving port B bits 6 and 7.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "palvion/engine/engine.h"

namespace pv {

class SerialEeprom {
 public:
  static constexpr int kSize = 8192;

  explicit SerialEeprom(DebugLog& log) : log_(log) {}

  // Reads `path` (a file that is not exactly kSize bytes becomes a blank one of 0xFF) and
  // writes it back; installs the SSP hooks. Returns 0, or -1 when the file cannot be written.
  int seepInit(Engine& engine, const std::string& path);
  // Host and emulator: one byte; addresses wrap at 13 bits.
  uint8_t Read(int address) const { return image_[address & (kSize - 1)].load(); }
  // Stores a byte and rewrites the file; 0 or -1.
  int Write(int address, uint8_t value);
  // Start-up data written into the image only (the file follows at the next write).
  void Poke(int address, uint8_t value) { image_[address & (kSize - 1)].store(value); }

  // Port B bit path (hooks of the mount-bus ports call these).
  void PortBWritten(uint8_t old_value, uint8_t new_value, uint8_t ddrb);
  uint8_t PortBRead(uint8_t value, uint8_t ddrb) const;

 private:
  enum State { kIdle, kReading, kAddressHigh, kAddressLow, kWriting };
  int Save();
  void ProtocolByte(uint8_t byte);
  uint8_t NextReadByte();
  void ReadSspcon2(regCell& cell);
  void WriteSspcon2(regCell& cell);
  void WriteSspbuf(regCell& cell);
  void ReadSspbuf(regCell& cell);

  DebugLog& log_;
  std::array<std::atomic<uint8_t>, kSize> image_{};
  std::mutex file_mutex_;  // serialises saves (emulator thread and the host's writes)
  std::string path_;       // guarded by file_mutex_
  bool initialised_ = false;
  State state_ = kIdle;
  uint16_t address_ = 0;
  // Bit path.
  int write_bit_ = 7;
  uint8_t write_byte_ = 0;
  int read_clock_ = 0;  // clocks since the read command: 0 offers a 0, 1-8 the byte's bits
  uint8_t read_byte_ = 0;
  uint8_t offered_bit_ = 0;
};

}  // namespace pv

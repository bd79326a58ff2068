// The library's exported functions: plain C entry points over the one emulator instance, which
// the library creates when it is loaded and destroys (stopping every thread) when unloaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "palvion/emulator.h"

// Every export is unmangled C with default visibility, so the host can find it by name even if the
// library's other symbols are hidden.
#define PV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

pv::Emulator* g_emulator = nullptr;

// Runs when the library is loaded. Emu() dereferences g_emulator without a check and relies on
// this having run first.
__attribute__((constructor)) void LoadLibrary() { g_emulator = new pv::Emulator; }
__attribute__((destructor)) void UnloadLibrary() {
  delete g_emulator;
  g_emulator = nullptr;
}

pv::Emulator& Emu() { return *g_emulator; }
// Most entry points below check this first and return a neutral value when the firmware is not
// running: 0, -1 or an empty string.
bool Running() { return Emu().Running(); }



// The firmware variable at record address `which`, or nullptr when not running or none.
pv::regCell* Variable(pv::FirmwareAddress which) {
  if (!Running()) return nullptr;
  // The record supplies the address for `which`. FirmwareVariable yields nullptr when that address
  // is outside the general banks or is below register 0x20.
  return Emu().engine().registers().FirmwareVariable(Emu().record().Address(which));
}

}  // namespace

// Returned strings: the n bytes, then two zero bytes, with n as a native uint32_t just before
// them. The host frees them with fnEmu_freeString.
PV_EXPORT char* fnEmu_allocString(const char* bytes, int n) {
  // A negative length gives an empty string rather than a huge allocation.
  if (n < 0) n = 0;
  // Example: n = 3 gives a 9-byte block. The length sits at offset 0, the text at offset 4, and
  // text[3] and text[4] are both zero.
  auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + size_t(n) + 2));
  if (!block) return nullptr;
  const uint32_t length = uint32_t(n);
  std::memcpy(block, &length, sizeof length);
  char* text = block + sizeof(uint32_t);
  if (n > 0 && bytes) std::memcpy(text, bytes, size_t(n));
  // A null source with a positive length gives n zero bytes.
  if (n > 0 && !bytes) std::memset(text, 0, size_t(n));
  text[n] = text[n + 1] = 0;
  return text;
}

PV_EXPORT void fnEmu_freeString(char* s) {
  // Steps back over the length prefix to the pointer that malloc returned. It must receive only
  // pointers that came from fnEmu_allocString.
  if (s) std::free(s - sizeof(uint32_t));
}

namespace {
char* AllocString(const std::string& text) {
  return fnEmu_allocString(text.data(), int(text.size()));
}
}  // namespace

// Lifecycle.
PV_EXPORT int fnEmu_enable(int on, const char* firmware_path, const char* seep_path, int model) {
  return Emu().Enable(on, firmware_path, seep_path, model);
}
PV_EXPORT void fnEmu_serialMode(int port) { Emu().SetSerialPort(port); }
PV_EXPORT int fnEmu_setPriority(int level) { return Emu().SetPriority(level); }
PV_EXPORT int fnEmu_getRatio() { return Emu().Ratio(); }
PV_EXPORT int fnEmu_getVersion(char* out) {
  // The caller's buffer has no size argument, so it must be big enough for three decimal numbers
  // and two dots.
  if (out) std::sprintf(out, "%d.%d.%d", pv::kVersion[0], pv::kVersion[1], pv::kVersion[2]);
  return 0;
}
PV_EXPORT char* fnEmu_getFwVer() {
  return AllocString(Running() ? Emu().record().version : std::string());
}
PV_EXPORT char* fnEmu_getDispString() {
  if (!Running()) return AllocString(std::string());
  // When Next() yields no text, the host still gets a valid empty string that it must free.
  return AllocString(Emu().status().Next().value_or(std::string()));
}

// Keypad and display.
PV_EXPORT int fnEmu_key(int ch) { return Running() ? Emu().keypad().Key(ch) : 0; }
PV_EXPORT int fnEmu_keyDown(int ch) { return Running() ? Emu().keypad().KeyDown(ch) : 0; }
PV_EXPORT int fnEmu_keyRelease() {
  if (!Running()) return 0;
  Emu().keypad().KeyRelease();
  // Returns 1 once the release has been passed to the keypad, and 0 when not running.
  return 1;
}
PV_EXPORT void fnEmu_getLcdDisplay(char* line1, char* line2) {
  if (Running() && line1 && line2) Emu().keypad().CopyLines(line1, line2);
}
PV_EXPORT void fnEmu_getCursorState(int* on, int* line, int* column) {
  if (Running() && on && line && column) Emu().keypad().Cursor(on, line, column);
}
PV_EXPORT void fnEmu_getLightControl(int* first, int* second) {
  if (Running() && first && second) Emu().keypad().LightControl(first, second);
}
PV_EXPORT int fnEmu_getBitmapRow(int ch, unsigned row) {
  if (!Running()) return -1;
  return pv::KeypadDisplay::BitmapRow(Emu().engine().program(), Emu().record(), ch, row);
}
PV_EXPORT int fnEmu_getCharUnicode(int ch) {
  if (!Running()) return -1;
  return pv::KeypadDisplay::CharUnicode(Emu().engine().program(), Emu().record(), ch);
}

// Firmware variables.
PV_EXPORT int fnEmu_getRate() {
  const pv::regCell* cell = Variable(pv::kSlewRate);
  // -1 tells the host there is no variable, as distinct from a rate of 0.
  return cell ? cell->Get() : -1;
}
PV_EXPORT int fnEmu_setRate(int rate) {
  pv::regCell* cell = Variable(pv::kSlewRate);
  if (!cell) return -1;
  // Only the low 8 bits of `rate` are stored.
  cell->Set(uint8_t(rate));
  return 1;
}
PV_EXPORT int fnEmu_isGotoInProgress() {
  const pv::regCell* cell = Variable(pv::kGotoFlag);
  return cell ? cell->Get() : 0;
}
PV_EXPORT void fnEmu_getSlewInfo(int* alt_slew_done, int* azm_slew_done, int* alt_level_done) {
  // With any null output pointer, nothing is written.
  if (!alt_slew_done || !azm_slew_done || !alt_level_done) return;
  const pv::fwInfoRecord& record = Emu().record();
  // For first-generation firmware, or firmware flagged to take slew status from the goto flag,
  // both slew results follow the goto variable. They are 255 when no goto is in progress and 0
  // otherwise, and level-done is always 0.
  if (Running() && (record.Flag(pv::kFlagFirstGeneration) ||
                    record.Flag(pv::kFlagSlewStatusFromGotoFlag))) {
    const int done = fnEmu_isGotoInProgress() == 0 ? 255 : 0;
    *alt_slew_done = *azm_slew_done = done;
    *alt_level_done = 0;
    return;
  }
  // In every other case, including when the firmware is not running, the status snooped from the
  // ports is returned.
  const pv::SlewStatus status = Emu().ports().Snooped();
  *alt_slew_done = status.alt_slew_done;
  *azm_slew_done = status.azm_slew_done;
  *alt_level_done = status.alt_level_done;
}
PV_EXPORT int fnEmu_getTrackingRate() {
  const pv::regCell* cell = Variable(pv::kTrackingRate);
  return cell ? cell->Get() : 0;
}
PV_EXPORT int fnEmu_getTrackingMode() {
  const pv::regCell* cell = Variable(pv::kTrackingMode);
  if (!cell) return 0;
  const int n = cell->Get();
  const pv::fwInfoRecord& record = Emu().record();
  // Example: with the plus-one flag, a stored 2 reports 3 and 0 stays 0. For first-generation
  // firmware, values above 1 have bit 0 flipped, so 2 becomes 3 and 3 becomes 2.
  if (record.Flag(pv::kFlagTrackingModePlusOne)) return n != 0 ? n + 1 : 0;
  if (record.Flag(pv::kFlagFirstGeneration) && n > 1) return n ^ 1;
  return n;
}

// Start-up data for the next start.
PV_EXPORT void fnEmu_setLocationInfo(int degrees_a, int minutes_a, int seconds_a, int flag_a,
                                     int degrees_b, int minutes_b, int seconds_b, int flag_b) {
  Emu().SetLocation(
      {degrees_a, minutes_a, seconds_a, flag_a, degrees_b, minutes_b, seconds_b, flag_b});
}
PV_EXPORT void fnEmu_setMagneticDeclination(float degrees) { Emu().SetDeclination(degrees); }

// Debugging.
PV_EXPORT int fnEmu_debugFilter(int on, int category) { return Emu().DebugFilter(on, category); }
PV_EXPORT void fnEmu_sendDebug(const char* text) {
  if (text) Emu().log().LogVerbatim(pv::kLogHostText, text);
}

// Controller PC port.
PV_EXPORT int fnEmu_getHcSerialCount() { return Running() ? Emu().ports().ToHostCount() : 0; }
// The transmit count is the count of bytes waiting for the host.
PV_EXPORT int fnEmu_getHcSerialTxCount() { return fnEmu_getHcSerialCount(); }
PV_EXPORT int fnEmu_getHcSerialRxCount() { return Running() ? Emu().ports().FromHostCount() : 0; }
PV_EXPORT int fnEmu_getHcSerialChar() { return Running() ? Emu().ports().HostReadChar() : -1; }
PV_EXPORT int fnEmu_sendHcSerialChar(int ch) {
  return Running() ? Emu().ports().HostSendChar(ch) : 0;
}
PV_EXPORT int fnEmu_sendHcSerialData(const unsigned char* data, int len) {
  return Running() ? Emu().ports().HostSendData(data, len) : 0;
}

// EEPROM: addresses 0-8191.
PV_EXPORT int fnEmu_readSeep(int address) {
  // Addresses outside 0 to kSize - 1 return -1 without touching the EEPROM.
  if (address < 0 || address >= pv::SerialEeprom::kSize) return -1;
  return Emu().eeprom().Read(address);
}
PV_EXPORT int fnEmu_writeSeep(int address, int value) {
  if (address < 0 || address >= pv::SerialEeprom::kSize) return -1;
  // Only the low 8 bits of `value` are written.
  return Emu().eeprom().Write(address, uint8_t(value));
}

// Tour.
PV_EXPORT int fnEmu_setTourFile(const char* path) {
  // Returns 2 when not running. A null path is passed as an empty string.
  if (!Running()) return 2;
  return Emu().SetTourFile(path ? path : "");
}

#pragma once
// The controller's keypad matrix (ports E and F), its 2x16 character display driven serially
// through port G, the backlight lines on port B, and the glyph table in the firmware image.
// The host thread calls the Host* members; the emulator thread runs the hooks and the tick.
#include <array>
#include <atomic>
#include <cstdint>

#include "palvion/engine/engine.h"
#include "palvion/spsc_ring.h"

namespace pv {

class KeypadDisplay {
 public:
  // Port G, the display (clear, address 0, display on) and the keypad (rings emptied, idle),
  // with their register hooks. Emulator thread, after Engine::Start.
  void Initialise(Engine& engine, const fwInfoRecord& record);
  // Every housekeeping pass; the keypad acts on every 20th.
  void Tick();
  bool KeyHeld() const { return state_.load() == kHeld; }
  // Port B bits 0 and 1 as the firmware wrote them (the backlight lines).
  void PortBWritten(uint8_t old_value, uint8_t new_value);

  // Host side: results as the exports return them (see exports.cpp).
  int Key(int ch);
  int KeyDown(int ch);
  void KeyRelease();
  void CopyLines(char* line1, char* line2) const;
  void Cursor(int* on, int* line, int* column) const;
  void LightControl(int* first, int* second);
  static int BitmapRow(const ProgramMemory& program, const fwInfoRecord& record, int ch,
                       unsigned row);
  static int CharUnicode(const ProgramMemory& program, const fwInfoRecord& record, int ch);

  // The display controller: one command or data byte.
  void emuLcdWrite(bool is_data, uint8_t byte);

 private:
  enum KeyState : int { kIdle = 0, kLoaded = 1, kReleasing = 2, kHeld = 3 };
  bool Transition(int from, int to) { return state_.compare_exchange_strong(from, to); }
  void LoadPatterns(uint8_t ch);
  void LogLines();
  void ReadPortF(regCell& cell);
  void ReadKeypadVariable(regCell& cell);
  void WritePortG(regCell& cell);

  Engine* engine_ = nullptr;
  regCell* keypad_variable_ = nullptr;
  // Keypad.
  SpscRing<128> keys_, arrows_;
  std::atomic<int> held_key_{0};  // host sets it, the tick takes it
  std::atomic<int> state_{kIdle};
  uint8_t row_ = 0xF, column_ = 0xF0, arrow_bits_ = 0xF;
  bool arrow_pending_ = false;
  unsigned ticks_ = 0;
  // Display.
  std::array<std::atomic<uint8_t>, 128> memory_{};
  std::atomic<uint8_t> address_{0};
  std::atomic<bool> blink_{false};
  bool cg_mode_ = false, display_on_ = true, cursor_on_ = false;
  uint8_t entry_mode_ = 0;
  uint8_t shift_ = 0, shift_bits_ = 0, port_g_ = 0;
  // Backlight: the lines and their pulse counts since the host last asked.
  std::atomic<uint8_t> port_b_{0};
  std::array<std::atomic<unsigned>, 2> pulses_{};
};

}  // namespace pv

/*
 * Emulates the keypad, the arrow ring, two light outputs and the character LCD, shared between
 * host threads and the engine thread. Host calls queue keys or set a held key. Every 20th Tick
 * loads the next key's scan row and column patterns and moves the key state between idle, loaded,
 * held and releasing. ReadPortF answers the firmware's scan of PORTF, returning either the loaded
 * row when the high nibble matches or the arrow bits. WritePortG clocks bits into the LCD one at a
 * time and switches the program bank, and emuLcdWrite applies each finished byte as a command or
 * as data. Glyph lookups read bitmaps and code points from bank 1 of program memory.
 */
#include "palvion/keypad_display.h"

#include <cstring>
#include <string>

namespace pv {
namespace {

constexpr int kTicksPerKeypadStep = 20;
constexpr uint16_t kGlyphTable = 0xF447;  // bank 1: the reference of ch is at this word - ch

// Host characters as the keypad and arrow rings take them; 0 for an ignored space.
int MapKey(int ch) {
  // Lowercase a, i, s and x become uppercase. Other letters such as 'u' stay lowercase, which
  // keeps them as arrow-release events.
  if (ch == '\n' || ch == '\r' || ch == 'e') return 'E';
  if (ch == 'a' || ch == 'i' || ch == 's' || ch == 'x') return ch - 'a' + 'A';
  return ch;
}

// strchr matches the string's terminator for ch 0, so the explicit check keeps 0 from counting as
// an arrow.
bool IsArrow(int ch) { return std::strchr("UDLRudlr", ch) && ch != 0; }

struct ScanPattern {
  char ch;
  uint8_t row, column;
};
// Each key has one clear bit in its row nibble and one in its column nibble. For example, '5' is
// row 0xD (bit 1 clear) and column 0xD0 (bit 5 clear).
constexpr ScanPattern kScanPatterns[] = {
    {'1', 0xE, 0xE0}, {'2', 0xE, 0xD0}, {'3', 0xE, 0xB0}, {'A', 0xE, 0x70},
    {'4', 0xD, 0xE0}, {'5', 0xD, 0xD0}, {'6', 0xD, 0xB0}, {'E', 0xD, 0x70},
    {'7', 0xB, 0xE0}, {'8', 0xB, 0xD0}, {'9', 0xB, 0xB0}, {'X', 0xB, 0x70},
    {'I', 0x7, 0xE0}, {'0', 0x7, 0xD0}, {'S', 0x7, 0xB0},
};

// Glyphs of the first three characters for firmware without a table.
constexpr uint8_t kFixedRows[3][8] = {
    {4, 14, 21, 4, 4, 21, 14, 4}, {0, 0, 0, 31, 0, 0, 0, 0}, {0, 16, 8, 4, 2, 1, 0, 0}};
constexpr int kFixedCodePoints[3] = {0x2195, 0x2013, 0x5C};

// Byte `i` of the glyph record at bank 1, word `reference`, low byte of each word first; the
// record stays inside program memory.
int GlyphByte(const ProgramMemory& program, uint16_t reference, unsigned i) {
  // Bank 1 begins at kProgramBankWords, and byte i sits in word i / 2. For example, i = 5 is the
  // high byte of word reference + 2.
  const uint32_t word = kProgramBankWords + reference + i / 2;
  if (word >= 2 * kProgramBankWords) return -1;
  return i % 2 ? program[word] >> 8 : program[word] & 0xFF;
}

// The glyph reference of ch, or -1 when the firmware has none.
int GlyphReference(const ProgramMemory& program, const fwInfoRecord& record, int ch) {
  if (record.Flag(kFlagFirstGeneration)) return -1;
  // Entries run downward from kGlyphTable, so ch 3 sits at 0xF444. The value 0xFFFF marks a
  // character with no glyph.
  const uint16_t reference = program[kProgramBankWords + uint16_t(kGlyphTable - ch)];
  return reference == 0xFFFF ? -1 : reference;
}

}  // namespace

void KeypadDisplay::Initialise(Engine& engine, const fwInfoRecord& record) {
  engine_ = &engine;
  RegisterFile& registers = engine.registers();
  shift_ = shift_bits_ = 0;
  // Seeding from the current PORTG lets the first write's edge checks compare against the real
  // previous value.
  port_g_ = registers.Banked(PORTG).Get();
  InstallWriteHook<&KeypadDisplay::WritePortG>(registers.Banked(PORTG), this);
  engine.log().emuLog(kLogStartup, ">>>emuMain port G initialized");

  // Command 0x01 takes the clear branch of emuLcdWrite: every cell becomes a space and the address
  // returns to 0.
  emuLcdWrite(false, 0x01);
  display_on_ = true;
  cursor_on_ = false;
  blink_ = false;
  engine.log().emuLog(kLogStartup, ">>>emuMain lcd initialized");

  keys_.Clear();
  arrows_.Clear();
  held_key_ = 0;
  state_ = kIdle;
  row_ = 0xF;
  column_ = 0xF0;
  arrow_bits_ = 0xF;
  arrow_pending_ = false;
  ticks_ = 0;
  port_b_ = 0;
  for (auto& p : pulses_) p = 0;
  InstallReadHook<&KeypadDisplay::ReadPortF>(registers.Banked(PORTF), this);
  // May be nullptr. ReadPortF then lets a releasing key return to idle without consulting the
  // variable.
  keypad_variable_ = registers.FirmwareVariable(record.Address(kKeypadVariable));
  if (keypad_variable_) {
    InstallReadHook<&KeypadDisplay::ReadKeypadVariable>(*keypad_variable_, this);
  }
  engine.log().emuLog(kLogStartup, ">>>emuMain keypad initialized");
}

// A character missing from kScanPatterns leaves the idle patterns, row 0xF and column 0xF0.
void KeypadDisplay::LoadPatterns(uint8_t ch) {
  row_ = 0xF;
  column_ = 0xF0;
  for (const ScanPattern& p : kScanPatterns) {
    if (p.ch == ch) {
      row_ = p.row;
      column_ = p.column;
    }
  }
}

void KeypadDisplay::Tick() {
  // Only every 20th call does work, at ticks 20, 40, 60 and so on.
  if (++ticks_ % kTicksPerKeypadStep != 0) return;
  if (state_.load() == kIdle) {
    // exchange(0) consumes the held key so it loads only once. Clearing keys_ drops presses queued
    // before the hold.
    if (const int held = held_key_.exchange(0)) {
      LoadPatterns(uint8_t(held));
      keys_.Clear();
      Transition(kIdle, kHeld);
    } else if (const int key = keys_.Pop(); key >= 0) {
      LoadPatterns(uint8_t(key));
      Transition(kIdle, kLoaded);
    }
  }
  // A new arrow event waits until ReadPortF has delivered the previous one and cleared
  // arrow_pending_.
  if (!arrow_pending_) {
    if (const int event = arrows_.Pop(); event >= 0) {
      const char* order = "UDLR";
      // Uppercase events press by clearing a bit and lowercase events release by setting it. For
      // example, 'U' clears bit 0 and 'r' sets bit 3.
      const char* at = std::strchr(order, std::toupper(event));
      const uint8_t bit = uint8_t(1u << (at - order));
      arrow_bits_ = std::isupper(event) ? arrow_bits_ & ~bit : arrow_bits_ | bit;
      arrow_pending_ = true;
    }
  }
}

int KeypadDisplay::Key(int ch) {
  // Presses are refused with 0 while a key is held or waiting to be held.
  if (state_.load() == kHeld || held_key_.load() != 0) return 0;
  // A space is echoed back to the host but never queued.
  if (ch == ' ') return ' ';
  ch = MapKey(ch);
  (IsArrow(ch) ? arrows_ : keys_).Push(uint8_t(ch));
  return ch;
}

int KeypadDisplay::KeyDown(int ch) {
  if (ch == ' ') return ' ';
  ch = MapKey(ch);
  held_key_ = ch;
  return ch;
}

void KeypadDisplay::KeyRelease() {
  held_key_ = 0;
  Transition(kHeld, kReleasing);
}

void KeypadDisplay::ReadPortF(regCell& cell) {
  RegisterFile& registers = engine_->registers();
  const uint8_t value = cell.Get();
  // With PORTE bit 3 low, the low nibble reports the arrow bits, and the pending arrow event
  // counts as delivered.
  if (!(registers.Banked(PORTE).Get() & 0x08)) {
    cell.Set(uint8_t((value & 0xF0) | arrow_bits_));
    arrow_pending_ = false;
    return;
  }
  const int state = state_.load();
  // The high nibble the firmware wrote is compared with column_. The low nibble reads back row_ on
  // a match, or 0xF otherwise.
  if (value & 0x0F) {
    uint8_t low = 0xF;
    // A high nibble of 0 matches any column.
    if (state != kIdle && (value & 0xF0) == 0) {
      low = row_;
      Transition(kReleasing, kIdle);
    } else if (state != kIdle && (value & 0xF0) == column_) {
      low = row_;
      // A loaded key clears its patterns after its first matching scan. A held key keeps them, so
      // it keeps appearing until released.
      if (state != kHeld) {
        row_ = 0xF;
        column_ = 0xF0;
      }
      Transition(kLoaded, kReleasing);
    }
    cell.Set(uint8_t((value & 0xF0) | low));
  } else if (state == kReleasing) {
    // A releasing key goes idle on a scan with a zero low nibble, unless the keypad variable
    // exists and is nonzero.
    if (!(keypad_variable_ && keypad_variable_->Get() != 0)) Transition(kReleasing, kIdle);
  }
}

void KeypadDisplay::ReadKeypadVariable(regCell& cell) {
  if (cell.Get() != 0) Transition(kIdle, kReleasing);
}

void KeypadDisplay::WritePortG(regCell& cell) {
  const uint8_t old_value = port_g_, value = cell.Get();
  port_g_ = value;
  // A falling edge on bit 2 discards any partly shifted byte.
  if ((old_value & 0x04) && !(value & 0x04)) shift_ = shift_bits_ = 0;
  if ((old_value ^ value) & 0x03) {
    // PORTG bits 0-1 replace the low two bits of the program bank while bit 2 is kept. For
    // example, bank 5 with value 0x02 gives (5 & 4) | 2 = 6.
    engine_->SetProgramBank((engine_->program_bank() & 4) | (value & 3));
  }
  // Each falling edge on bit 4 shifts in bit 5, most significant bit first. After 8 bits, bit 3
  // chooses between data and command.
  if ((old_value & 0x10) && !(value & 0x10)) {
    shift_ = uint8_t(shift_ << 1 | ((value >> 5) & 1));
    if (++shift_bits_ == 8) {
      emuLcdWrite((value & 0x08) != 0, shift_);
      shift_ = shift_bits_ = 0;
    }
  }
}

void KeypadDisplay::PortBWritten(uint8_t old_value, uint8_t new_value) {
  port_b_ = new_value;
  for (int line = 0; line < 2; ++line) {
    // Each change on bit 0 or bit 1 counts one pulse for that line.
    if ((old_value ^ new_value) >> line & 1) pulses_[line].fetch_add(1);
  }
}

void KeypadDisplay::LightControl(int* first, int* second) {
  const uint8_t port_b = port_b_.load();
  *first = pulses_[1].exchange(0) ? 1 : (port_b >> 1) & 1;
  *second = pulses_[0].exchange(0) ? 1 : port_b & 1;
}

void KeypadDisplay::LogLines() {
  DebugLog& log = engine_->log();
  if (!log.Enabled(kLogDisplay)) return;
  std::string text = "LCD1:[";
  // The two visible 16-character lines are display addresses 0-15 and 64-79.
  for (int i = 0; i < 16; ++i) text += char(memory_[i].load());
  text += "]\r\nLCD2:[";
  for (int i = 64; i < 80; ++i) text += char(memory_[i].load());
  text += "]\r\n";
  log.LogVerbatim(kLogDisplay, text);
}

void KeypadDisplay::emuLcdWrite(bool is_data, uint8_t byte) {
  if (is_data) {
    if (cg_mode_) return;
    const uint8_t address = address_.load();
    memory_[address].store(byte);
    address_.store((address + 1) % 128);  // faulty firmware wraps inside the display memory
    LogLines();
    return;
  }
  // The highest set bit chooses the command: 0x80 sets the address, 0x40 enters a mode that
  // discards data, 0x10 shifts, 0x08 sets display and cursor, 0x04 sets entry mode, 0x02 homes and
  // 0x01 clears.
  if (byte & 0x80) {
    cg_mode_ = false;
    address_ = byte & 0x7F;
  } else if (byte & 0x40) {
    cg_mode_ = true;
  } else if (byte & 0x10) {
    // With bit 3 set, the shift command does nothing. Bit 2 set moves both lines right and puts a
    // space at column 0; clear moves them left and puts a space at column 15.
    if (byte & 0x08) return;
    for (int line : {0, 64}) {
      if (byte & 0x04) {
        for (int i = 15; i > 0; --i) memory_[line + i].store(memory_[line + i - 1].load());
        memory_[line].store(' ');
      } else {
        for (int i = 0; i < 15; ++i) memory_[line + i].store(memory_[line + i + 1].load());
        memory_[line + 15].store(' ');
      }
    }
    LogLines();
  } else if (byte & 0x08) {
    display_on_ = byte & 0x04;
    cursor_on_ = byte & 0x02;
    blink_ = byte & 0x01;
  } else if (byte & 0x04) {
    entry_mode_ = byte;
  } else if (byte & 0x02) {
    address_ = 0;
    cg_mode_ = false;
  } else if (byte & 0x01) {
    for (auto& cell : memory_) cell.store(' ');
    address_ = 0;
    cg_mode_ = false;
    LogLines();
  }
}

void KeypadDisplay::CopyLines(char* line1, char* line2) const {
  for (int i = 0; i < 16; ++i) {
    line1[i] = char(memory_[i].load());
    line2[i] = char(memory_[64 + i].load());
  }
}

void KeypadDisplay::Cursor(int* on, int* line, int* column) const {
  const uint8_t address = address_.load();
  *on = blink_.load() ? 1 : 0;
  *line = address >= 64 ? 1 : 0;
  *column = address & 0x3F;
}

int KeypadDisplay::BitmapRow(const ProgramMemory& program, const fwInfoRecord& record, int ch,
                             unsigned row) {
  if (ch < 0 || ch > 255 || row > 7) return -1;
  const int reference = GlyphReference(program, record, ch);
  // Without a firmware glyph, only characters 0-2 have fixed bitmaps.
  if (reference < 0) return ch < 3 ? kFixedRows[ch][row] : -1;
  const int byte = GlyphByte(program, uint16_t(reference), row);
  // Bitmap bytes are stored as characters, so a row value is the byte minus '0'.
  return byte < 0 ? -1 : byte - '0';
}

int KeypadDisplay::CharUnicode(const ProgramMemory& program, const fwInfoRecord& record, int ch) {
  if (ch < 0 || ch > 255) return -1;
  const int reference = GlyphReference(program, record, ch);
  if (reference < 0) return ch < 3 ? kFixedCodePoints[ch] : -1;
  int code = 0;
  // Bytes 8-11 hold four hexadecimal digits; for example, "00E9" gives 0xE9. Any other byte,
  // including the -1 for a record past program memory, gives -1.
  for (unsigned i = 8; i < 12; ++i) {
    const int byte = GlyphByte(program, uint16_t(reference), i);
    int digit = -1;
    if (byte >= '0' && byte <= '9') digit = byte - '0';
    if (byte >= 'A' && byte <= 'F') digit = byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') digit = byte - 'a' + 10;
    if (digit < 0) return -1;
    code = code * 16 + digit;
  }
  return code;
}

}  // namespace pv

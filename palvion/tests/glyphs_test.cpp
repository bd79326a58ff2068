// Glyphs: the firmware's bank-1 table, or the three fixed glyphs of first-generation firmware.
#include <gtest/gtest.h>

#include "palvion/keypad_display.h"

namespace pv {
namespace {

// First-generation records ignore the bank-1 table: only characters 0, 1 and 2 have glyphs, with
// rows 0 to 7, and -1 marks no glyph. So 'A' gets nothing despite its table entry, and neither do
// row 8 or character -1.
TEST(Glyphs, FirstGenerationFirmwareUsesTheFixedGlyphsOnly) {
  ProgramMemory program(kProgramWords, 0xFFFF);
  program[kProgramBankWords + 0xF447 - 'A'] = 0x1000;  // a table entry first-generation ignores
  fwInfoRecord record;
  record.flags = kFlagFirstGeneration;
  struct Case {
    int ch;
    unsigned row;
    int value;
  };
  const Case rows[] = {{0, 0, 4}, {0, 2, 21}, {1, 3, 31}, {1, 0, 0}, {2, 1, 16},
                       {2, 7, 0}, {'A', 0, -1}, {2, 8, -1}, {-1, 0, -1}};
  for (const Case& c : rows) {
    EXPECT_EQ(KeypadDisplay::BitmapRow(program, record, c.ch, c.row), c.value) << c.ch;
  }
  EXPECT_EQ(KeypadDisplay::CharUnicode(program, record, 0), 0x2195);
  EXPECT_EQ(KeypadDisplay::CharUnicode(program, record, 1), 0x2013);
  EXPECT_EQ(KeypadDisplay::CharUnicode(program, record, 2), 0x5C);
  EXPECT_EQ(KeypadDisplay::CharUnicode(program, record, 'A'), -1);
}

// Without the first-generation flag, the entry at 0xF447 - 'Q' points to a bank-1 string at
// 0x2000; one non-hexadecimal character makes CharUnicode give -1, while BitmapRow still returns a
// row.
TEST(Glyphs, UnparsableCodePointIsMinusOne) {
  ProgramMemory program(kProgramWords, 0xFFFF);
  program[kProgramBankWords + 0xF447 - 'Q'] = 0x2000;
  for (int i = 0; i < 4; ++i) program[kProgramBankWords + 0x2000 + i] = 0x3030;
  program[kProgramBankWords + 0x2004] = 0x3047;  // "G0": not hexadecimal
  program[kProgramBankWords + 0x2005] = 0x3030;
  const fwInfoRecord record;
  EXPECT_EQ(KeypadDisplay::BitmapRow(program, record, 'Q', 7), 0);
  EXPECT_EQ(KeypadDisplay::CharUnicode(program, record, 'Q'), -1);
}

}  // namespace
}  // namespace pv

/*
 * Holds the 58 instruction encodings in first-match order and finds a word's pattern by linear
 * scan.
 */
#include "palvion/engine/decode_table.h"

namespace pv {

using F = OperandForm;
// A pattern matches when the word's masked bits equal its value. For example, 0x0E25 & 0xFE00 =
// 0x0E00 matches addwf, and so does 0x0F25, since bit 8 is outside the mask. Exact patterns such
// as nop use mask 0xFFFF, so 0x0001 matches none of them. call (0xE000-0xFFFF) and goto
// (0xC000-0xDFFF) each take a whole range of words through a 3-bit mask.
const std::array<InstructionPattern, kInstructionCount> kInstructionPatterns = {{
    {"addwf", 0x0E00, 0xFE00, F::kRegisterDest},  {"addwfc", 0x1000, 0xFE00, F::kRegisterDest},
    {"andwf", 0x0A00, 0xFE00, F::kRegisterDest},  {"clrf", 0x2800, 0xFE00, F::kRegisterDest},
    {"comf", 0x1200, 0xFE00, F::kRegisterDest},   {"cpfseq", 0x3100, 0xFF00, F::kByte},
    {"cpfsgt", 0x3200, 0xFF00, F::kByte},         {"cpfslt", 0x3000, 0xFF00, F::kByte},
    {"daw", 0x2E00, 0xFE00, F::kRegisterDest},    {"decf", 0x0600, 0xFE00, F::kRegisterDest},
    {"decfsz", 0x1600, 0xFE00, F::kRegisterDest}, {"dcfsnz", 0x2600, 0xFE00, F::kRegisterDest},
    {"incf", 0x1400, 0xFE00, F::kRegisterDest},   {"incfsz", 0x1E00, 0xFE00, F::kRegisterDest},
    {"infsnz", 0x2400, 0xFE00, F::kRegisterDest}, {"iorwf", 0x0800, 0xFE00, F::kRegisterDest},
    {"movfp", 0x6000, 0xE000, F::kMovfp},         {"movpf", 0x4000, 0xE000, F::kMovpf},
    {"movwf", 0x0100, 0xFF00, F::kByte},          {"mulwf", 0x3400, 0xFF00, F::kByte},
    {"negw", 0x2C00, 0xFE00, F::kRegisterDest},   {"nop", 0x0000, 0xFFFF, F::kNone},
    {"rlcf", 0x1A00, 0xFE00, F::kRegisterDest},   {"rlncf", 0x2200, 0xFE00, F::kRegisterDest},
    {"rrcf", 0x1800, 0xFE00, F::kRegisterDest},   {"rrncf", 0x2000, 0xFE00, F::kRegisterDest},
    {"setf", 0x2A00, 0xFE00, F::kRegisterDest},   {"subwf", 0x0400, 0xFE00, F::kRegisterDest},
    {"subwfb", 0x0200, 0xFE00, F::kRegisterDest}, {"swapf", 0x1C00, 0xFE00, F::kRegisterDest},
    {"tablrd", 0xA800, 0xFC00, F::kTable},        {"tablwt", 0xAC00, 0xFC00, F::kTable},
    {"tlrd", 0xA000, 0xFC00, F::kLatch},          {"tlwt", 0xA400, 0xFC00, F::kLatch},
    {"tstfsz", 0x3300, 0xFF00, F::kByte},         {"xorwf", 0x0C00, 0xFE00, F::kRegisterDest},
    {"bcf", 0x8800, 0xF800, F::kBit},             {"bsf", 0x8000, 0xF800, F::kBit},
    {"btfsc", 0x9800, 0xF800, F::kBit},           {"btfss", 0x9000, 0xF800, F::kBit},
    {"btg", 0x3800, 0xF800, F::kBit},             {"addlw", 0xB100, 0xFF00, F::kByte},
    {"andlw", 0xB500, 0xFF00, F::kByte},          {"call", 0xE000, 0xE000, F::kAddress},
    {"clrwdt", 0x0004, 0xFFFF, F::kNone},         {"goto", 0xC000, 0xE000, F::kAddress},
    {"iorlw", 0xB300, 0xFF00, F::kByte},          {"lcall", 0xB700, 0xFF00, F::kByte},
    {"movlb", 0xB800, 0xFF00, F::kByte},          {"movlr", 0xBA00, 0xFE00, F::kByte},
    {"movlw", 0xB000, 0xFF00, F::kByte},          {"mullw", 0xBC00, 0xFF00, F::kByte},
    {"retfie", 0x0005, 0xFFFF, F::kNone},         {"retlw", 0xB600, 0xFF00, F::kByte},
    {"return", 0x0002, 0xFFFF, F::kNone},         {"sleep", 0x0003, 0xFFFF, F::kNone},
    {"sublw", 0xB200, 0xFF00, F::kByte},          {"xorlw", 0xB400, 0xFF00, F::kByte},
}};

// The first match wins, so the table's order decides between patterns whose ranges overlap. The
// worst case is 58 comparisons.
int MatchInstruction(uint16_t word) {
  for (size_t i = 0; i < kInstructionPatterns.size(); ++i) {
    if ((word & kInstructionPatterns[i].mask) == kInstructionPatterns[i].value) return int(i);
  }
  // No pattern matched, as with 0x0001.
  return -1;
}

}  // namespace pv

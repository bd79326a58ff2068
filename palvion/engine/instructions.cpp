/*
 * Implements every instruction as a handler that decodes its fields from the word and works
 * through Engine's accessors, so register hooks, flags and cycle counts behave alike in all of
 * them. BuildDispatchTable pairs each decode pattern with the handler of the same mnemonic and
 * fills a 65536-entry table indexed by the raw instruction word, so Execute needs no decoding at
 * run time. Execute has already advanced the PC and counted one cycle before a handler runs;
 * handlers add the extra cycle of jumps, calls, returns, tablrd and tablwt, and Skip adds one for
 * a skipped word.
 */
#include "palvion/engine/instructions.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "palvion/engine/decode_table.h"

namespace pv {
namespace {

// Handlers are reached through the dispatch table only; the small helpers below are inlined into
// each of them so that an instruction costs one indirect call.

uint8_t FileOf(uint16_t word) { return uint8_t(word); }
uint8_t LiteralOf(uint16_t word) { return uint8_t(word); }
unsigned BitOf(uint16_t word) { return (word >> 8) & 7; }
bool HighByte(uint16_t word) { return word & 0x200; }  // t of the table and latch forms
uint8_t Carry(const Engine& e) { return e.Alusta() & kFlagC; }

// d = 1: the result goes to f; d = 0: to WREG.
[[gnu::always_inline]] inline void StoreResult(Engine& e, uint16_t word, uint8_t value) {
  // Bit 8 is d; e.g. addwf with bit 8 clear leaves f unchanged and puts the sum in WREG.
  if (word & 0x100)
    e.WriteF(FileOf(word), value);
  else
    e.SetW(value);
}
// s = 0: the result goes to f and to WREG; s = 1: to f only.
[[gnu::always_inline]] inline void StoreBoth(Engine& e, uint16_t word, uint8_t value) {
  e.WriteF(FileOf(word), value);
  if (!(word & 0x100)) e.SetW(value);
}

// One rule for every arithmetic instruction: OV and DC are bits 7 and 6 of
// (first operand XOR result). Called after the result is stored, so the flags win when the
// destination is ALUSTA itself.
[[gnu::always_inline]] inline void ArithmeticFlags(Engine& e, uint8_t first, uint8_t result,
                                                   bool carry) {
  // E.g. 0x7F + 0x01 = 0x80: x is 0xFF, so DC and OV are set while C and Z are clear.
  const uint8_t x = first ^ result;
  e.SetFlags(kFlagC | kFlagDC | kFlagZ | kFlagOV,
             uint8_t((carry ? kFlagC : 0) | ((x & 0x40) ? kFlagDC : 0) |
                     (result == 0 ? kFlagZ : 0) | ((x & 0x80) ? kFlagOV : 0)));
}
[[gnu::always_inline]] inline void ZeroFlag(Engine& e, uint8_t result) {
  e.SetFlags(kFlagZ, result == 0 ? kFlagZ : 0);
}

// f + b + carry_in, to the destination, with every arithmetic flag.
[[gnu::always_inline]] inline void Add(Engine& e, uint16_t word, uint8_t f, uint8_t b,
                                       unsigned carry_in) {
  // Carry is a sum above 0xFF: 0xFF + 0x01 stores 0x00 with C, Z, DC and OV all set.
  const unsigned sum = f + b + carry_in;
  StoreResult(e, word, uint8_t(sum));
  ArithmeticFlags(e, f, uint8_t(sum), sum > 0xFF);
}
// f - b - borrow_in; C means no borrow.
[[gnu::always_inline]] inline void Subtract(Engine& e, uint16_t word, uint8_t f, uint8_t b,
                                            unsigned borrow_in) {
  // Borrow shows as a negative difference: 0x05 - 0x07 is -2, stored as 0xFE with C clear.
  const int difference = int(f) - int(b) - int(borrow_in);
  StoreResult(e, word, uint8_t(difference));
  ArithmeticFlags(e, f, uint8_t(difference), difference >= 0);
}

// Destination of a literal instruction: WREG (bit 8 of these words is part of the opcode).
constexpr uint16_t kToW = 0;

[[gnu::always_inline]] inline void SkipIf(Engine& e, bool condition) {
  if (condition) e.Skip();
}

// Jump target of goto/call: 13 bits of the word, the page bits 13-15 of PC + 1, the bank.
uint16_t LongTarget(const Engine& e, uint16_t word) {
  // Execute has already advanced the PC, so the page bits are those of the next word: at PC
  // 0x4001, target bits 0x0123 give 0x4123.
  return uint16_t((word & 0x1FFF) | (e.pc() & 0xE000));
}
[[gnu::always_inline]] inline void Jump(Engine& e, uint16_t word) {
  const uint16_t target = LongTarget(e, word);
  e.JumpInBank(target);
  // PCLATH follows the target's high byte, 0x41 in that example, so later PCL writes stay on the
  // same page; the write runs PCLATH's hooks through WriteF.
  e.WriteF(PCLATH, uint8_t(target >> 8));
  e.AddCycles(1);
}

[[gnu::always_inline]] inline void SetBsr(Engine& e, uint8_t keep_mask, uint8_t bits) {
  // Written through WriteF so BSR's hook moves the bank row; e.g. BSR 0x23 becomes 0x25 under
  // movlb 0x05 and 0x53 under movlr 0x50.
  e.WriteF(BSR, uint8_t((e.Bsr() & keep_mask) | (bits & ~keep_mask)));
}

[[gnu::always_inline]] inline void LatchByte(Engine& e, uint16_t word, uint8_t value) {
  const uint16_t latch = e.table_latch();
  // Only the chosen half changes: latch 0x1234 with t set and value 0xAB gives 0xAB34.
  e.SetTableLatch(HighByte(word) ? uint16_t((latch & 0x00FF) | value << 8)
                                 : uint16_t((latch & 0xFF00) | value));
}
[[gnu::always_inline]] inline uint8_t LatchedByte(const Engine& e, uint16_t word) {
  return HighByte(word) ? uint8_t(e.table_latch() >> 8) : uint8_t(e.table_latch());
}

struct NamedHandler {
  const char* mnemonic;
  Handler handler;
};

// Mnemonics must match those of kInstructionPatterns exactly, since BuildDispatchTable pairs them
// by string.
const NamedHandler kHandlers[] = {
    // Add and subtract.
    {"addwf", [](Engine& e, uint16_t w) { Add(e, w, e.ReadF(FileOf(w)), e.W(), 0); }},
    {"addwfc", [](Engine& e, uint16_t w) { Add(e, w, e.ReadF(FileOf(w)), e.W(), Carry(e)); }},
    {"subwf", [](Engine& e, uint16_t w) { Subtract(e, w, e.ReadF(FileOf(w)), e.W(), 0); }},
    {"subwfb",
     [](Engine& e, uint16_t w) { Subtract(e, w, e.ReadF(FileOf(w)), e.W(), !Carry(e)); }},
    {"negw",
     [](Engine& e, uint16_t w) {
       // Two's complement of WREG; C is set only for WREG 0, e.g. 0x01 gives 0xFF with C clear,
       // and 0x00 gives 0x00 with C and Z set.
       const uint8_t wreg = e.W(), result = uint8_t(-wreg);
       StoreBoth(e, w, result);
       ArithmeticFlags(e, wreg, result, wreg == 0);
     }},
    {"daw",
     [](Engine& e, uint16_t w) {
       // Each nibble adjusted on its own, without carry from the low into the high nibble.
       const uint8_t wreg = e.W();
       unsigned low = wreg & 0x0F, high = wreg >> 4;
       // E.g. W 0x3C with DC and C clear: the low nibble 0xC becomes 0x2 and the high nibble 3
       // stays, giving 0x32.
       if (low > 9 || (e.Alusta() & kFlagDC)) low = (low + 6) & 0x0F;
       const bool adjust_high = high > 9 || Carry(e);
       if (adjust_high) high = (high + 6) & 0x0F;
       StoreBoth(e, w, uint8_t(high << 4 | low));
       // daw changes only C, which reports whether the high nibble was adjusted.
       e.SetFlags(kFlagC, adjust_high ? kFlagC : 0);
     }},
    // Logic.
    {"andwf",
     [](Engine& e, uint16_t w) {
       const uint8_t r = e.ReadF(FileOf(w)) & e.W();
       StoreResult(e, w, r);
       ZeroFlag(e, r);
     }},
    {"iorwf",
     [](Engine& e, uint16_t w) {
       const uint8_t r = e.ReadF(FileOf(w)) | e.W();
       StoreResult(e, w, r);
       ZeroFlag(e, r);
     }},
    {"xorwf",
     [](Engine& e, uint16_t w) {
       const uint8_t r = e.ReadF(FileOf(w)) ^ e.W();
       StoreResult(e, w, r);
       ZeroFlag(e, r);
     }},
    {"comf",
     [](Engine& e, uint16_t w) {
       const uint8_t r = uint8_t(~e.ReadF(FileOf(w)));
       StoreResult(e, w, r);
       ZeroFlag(e, r);
     }},
    // Increment and decrement.
    {"incf", [](Engine& e, uint16_t w) { Add(e, w, e.ReadF(FileOf(w)), 1, 0); }},
    {"decf", [](Engine& e, uint16_t w) { Subtract(e, w, e.ReadF(FileOf(w)), 1, 0); }},
    {"incfsz",
     [](Engine& e, uint16_t w) {
       // The counter wraps, so 0xFF + 1 is 0 and skips; Skip steps the PC past the next word and
       // adds its cycle.
       const uint8_t r = uint8_t(e.ReadF(FileOf(w)) + 1);
       StoreResult(e, w, r);
       SkipIf(e, r == 0);
     }},
    {"decfsz",
     [](Engine& e, uint16_t w) {
       const uint8_t r = uint8_t(e.ReadF(FileOf(w)) - 1);
       StoreResult(e, w, r);
       SkipIf(e, r == 0);
     }},
    {"infsnz",
     [](Engine& e, uint16_t w) {
       const uint8_t r = uint8_t(e.ReadF(FileOf(w)) + 1);
       StoreResult(e, w, r);
       SkipIf(e, r != 0);
     }},
    {"dcfsnz",
     [](Engine& e, uint16_t w) {
       const uint8_t r = uint8_t(e.ReadF(FileOf(w)) - 1);
       StoreResult(e, w, r);
       SkipIf(e, r != 0);
     }},
    // Rotates.
    {"rlcf",
     [](Engine& e, uint16_t w) {
       const uint8_t f = e.ReadF(FileOf(w));
       // The old C enters bit 0 and the old bit 7 becomes C: f 0x81 with C clear gives 0x02 with C
       // set.
       StoreResult(e, w, uint8_t(f << 1 | Carry(e)));
       e.SetFlags(kFlagC, f >> 7);
     }},
    {"rrcf",
     [](Engine& e, uint16_t w) {
       const uint8_t f = e.ReadF(FileOf(w));
       StoreResult(e, w, uint8_t(f >> 1 | Carry(e) << 7));
       e.SetFlags(kFlagC, f & 1);
     }},
    {"rlncf",
     [](Engine& e, uint16_t w) {
       const uint8_t f = e.ReadF(FileOf(w));
       StoreResult(e, w, uint8_t(f << 1 | f >> 7));
     }},
    {"rrncf",
     [](Engine& e, uint16_t w) {
       const uint8_t f = e.ReadF(FileOf(w));
       StoreResult(e, w, uint8_t(f >> 1 | f << 7));
     }},
    {"swapf",
     [](Engine& e, uint16_t w) {
       const uint8_t f = e.ReadF(FileOf(w));
       StoreResult(e, w, uint8_t(f << 4 | f >> 4));
     }},
    // Clear and set.
    {"clrf", [](Engine& e, uint16_t w) { StoreBoth(e, w, 0x00); }},
    {"setf", [](Engine& e, uint16_t w) { StoreBoth(e, w, 0xFF); }},
    // Compare and skip (unsigned).
    {"cpfseq", [](Engine& e, uint16_t w) { SkipIf(e, e.ReadF(FileOf(w)) == e.W()); }},
    {"cpfsgt", [](Engine& e, uint16_t w) { SkipIf(e, e.ReadF(FileOf(w)) > e.W()); }},
    {"cpfslt", [](Engine& e, uint16_t w) { SkipIf(e, e.ReadF(FileOf(w)) < e.W()); }},
    {"tstfsz", [](Engine& e, uint16_t w) { SkipIf(e, e.ReadF(FileOf(w)) == 0); }},
    // Moves; p is a register 0x00-0x1F in bits 8-12.
    {"movwf", [](Engine& e, uint16_t w) { e.WriteF(FileOf(w), e.W()); }},
    {"movfp",
     [](Engine& e, uint16_t w) { e.WriteF(uint8_t((w >> 8) & 0x1F), e.ReadF(FileOf(w))); }},
    {"movpf",
     [](Engine& e, uint16_t w) {
       // p is only 5 bits, so movfp and movpf reach registers 0x00-0x1F of the current bank row;
       // unlike movfp, movpf sets Z from the moved value.
       const uint8_t p = e.ReadF(uint8_t((w >> 8) & 0x1F));
       e.WriteF(FileOf(w), p);
       ZeroFlag(e, p);
     }},
    // Multiply (unsigned) into PRODH:PRODL.
    {"mulwf", [](Engine& e, uint16_t w) { e.SetProduct(unsigned(e.W()) * e.ReadF(FileOf(w))); }},
    {"mullw", [](Engine& e, uint16_t w) { e.SetProduct(unsigned(e.W()) * LiteralOf(w)); }},
    // Bit operations.
    {"bcf",
     [](Engine& e, uint16_t w) {
       // A read-modify-write through ReadF and WriteF: on INDF the read records its target, so the
       // write goes back to the same cell and FSR steps once.
       e.WriteF(FileOf(w), uint8_t(e.ReadF(FileOf(w)) & ~(1u << BitOf(w))));
     }},
    {"bsf",
     [](Engine& e, uint16_t w) {
       e.WriteF(FileOf(w), uint8_t(e.ReadF(FileOf(w)) | 1u << BitOf(w)));
     }},
    {"btg",
     [](Engine& e, uint16_t w) {
       e.WriteF(FileOf(w), uint8_t(e.ReadF(FileOf(w)) ^ 1u << BitOf(w)));
     }},
    {"btfsc", [](Engine& e, uint16_t w) { SkipIf(e, !(e.ReadF(FileOf(w)) >> BitOf(w) & 1)); }},
    {"btfss", [](Engine& e, uint16_t w) { SkipIf(e, e.ReadF(FileOf(w)) >> BitOf(w) & 1); }},
    // Literals.
    {"movlw", [](Engine& e, uint16_t w) { e.SetW(LiteralOf(w)); }},
    {"addlw", [](Engine& e, uint16_t w) { Add(e, kToW, e.W(), LiteralOf(w), 0); }},
    {"sublw",
     [](Engine& e, uint16_t w) {
       // W is subtracted from the literal, not the reverse: literal 0x10 with W 0x01 gives 0x0F
       // with C set.
       const uint8_t wreg = e.W();
       const int difference = int(LiteralOf(w)) - int(wreg);
       e.SetW(uint8_t(difference));
       ArithmeticFlags(e, wreg, uint8_t(difference), difference >= 0);
     }},
    {"andlw",
     [](Engine& e, uint16_t w) {
       const uint8_t r = e.W() & LiteralOf(w);
       e.SetW(r);
       ZeroFlag(e, r);
     }},
    {"iorlw",
     [](Engine& e, uint16_t w) {
       const uint8_t r = e.W() | LiteralOf(w);
       e.SetW(r);
       ZeroFlag(e, r);
     }},
    {"xorlw",
     [](Engine& e, uint16_t w) {
       const uint8_t r = e.W() ^ LiteralOf(w);
       e.SetW(r);
       ZeroFlag(e, r);
     }},
    // Bank select.
    {"movlb", [](Engine& e, uint16_t w) { SetBsr(e, 0xF0, LiteralOf(w)); }},
    {"movlr", [](Engine& e, uint16_t w) { SetBsr(e, 0x0F, LiteralOf(w)); }},
    // Jumps, calls and returns (two cycles).
    {"goto", [](Engine& e, uint16_t w) { Jump(e, w); }},
    {"call",
     [](Engine& e, uint16_t w) {
       // The pushed value is the address after the call, since Execute has already advanced the
       // PC.
       e.Push(uint16_t(e.pc()));
       Jump(e, w);
     }},
    {"lcall",
     [](Engine& e, uint16_t w) {
       e.Push(uint16_t(e.pc()));
       e.WriteF(PCL, LiteralOf(w));  // PCL's write hook jumps to PCLATH:k
       e.AddCycles(1);
     }},
    {"return",
     [](Engine& e, uint16_t) {
       // Pop jumps within the current program bank; the popped word carries no bank.
       e.Pop();
       e.AddCycles(1);
     }},
    {"retlw",
     [](Engine& e, uint16_t w) {
       e.SetW(LiteralOf(w));
       e.Pop();
       e.AddCycles(1);
     }},
    {"retfie",
     [](Engine& e, uint16_t) {
       e.Pop();
       // GLINTD is cleared and a check requested, so an interrupt that stayed pending is taken
       // right after this instruction.
       e.ClearGlintd();
       e.RequestInterruptCheck();
       e.AddCycles(1);
     }},
    // Table reads and writes: program memory itself is never written.
    {"tablrd",
     [](Engine& e, uint16_t w) {
       // f receives the byte latched earlier, before the new word is latched, so a read sequence
       // yields the previous word's bytes.
       e.WriteF(FileOf(w), LatchedByte(e, w));
       const uint32_t address = e.LatchProgramWord();
       e.log().emuLog(kLogProgram, "table reading 0x%04x from 0x%04x", e.table_latch(),
                      unsigned(address));
       if (w & 0x100) e.IncrementTablePointer();
       // Into PCL the write also jumps, and the read costs one more cycle.
       e.AddCycles(FileOf(w) == PCL ? 2 : 1);
     }},
    {"tablwt",
     [](Engine& e, uint16_t w) {
       LatchByte(e, w, e.ReadF(FileOf(w)));
       e.log().emuLog(kLogProgram, ">>>table writing 0x%04x to 0x%04x", e.table_latch(),
                      unsigned(e.TablePointer()));
       if (w & 0x100) e.IncrementTablePointer();
       e.AddCycles(1);
     }},
    {"tlrd", [](Engine& e, uint16_t w) { e.WriteF(FileOf(w), LatchedByte(e, w)); }},
    {"tlwt",
     [](Engine& e, uint16_t w) {
       LatchByte(e, w, e.ReadF(FileOf(w)));
       e.log().emuLog(kLogProgram, ">>>tlwt!!");
     }},
    // No operation: the watchdog is not emulated and sleep does not stop the core.
    {"nop", [](Engine&, uint16_t) {}},
    {"clrwdt", [](Engine&, uint16_t) {}},
    {"sleep", [](Engine&, uint16_t) {}},
};

// Words matching no pattern do nothing, but Execute has already charged them a cycle and moved
// past them.
void IllegalInstruction(Engine&, uint16_t) {}

}  // namespace

// Throws std::logic_error when a pattern has no handler of its mnemonic, so a missing handler
// shows at Start rather than as a silent no-op.
void BuildDispatchTable(std::vector<Handler>& table) {
  std::array<Handler, kInstructionCount> by_pattern{};
  for (size_t i = 0; i < kInstructionCount; ++i) {
    for (const NamedHandler& h : kHandlers) {
      if (std::strcmp(h.mnemonic, kInstructionPatterns[i].mnemonic) == 0) by_pattern[i] = h.handler;
    }
    if (!by_pattern[i]) {
      throw std::logic_error(std::string("no handler for ") + kInstructionPatterns[i].mnemonic);
    }
  }
  // One entry per 16-bit word, so Execute indexes it with the raw instruction word.
  table.resize(0x10000);
  for (unsigned word = 0; word < 0x10000; ++word) {
    const int row = MatchInstruction(uint16_t(word));
    // A negative row from MatchInstruction means no pattern matched.
    table[word] = row < 0 ? IllegalInstruction : by_pattern[row];
  }
}

}  // namespace pv

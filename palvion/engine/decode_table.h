#pragma once
// The published PIC17C7xx instruction encodings, in match order: a word runs the first pattern
// whose masked bits equal its value; a word matching none runs as a one-cycle no-op.
#include <array>
#include <cstddef>
#include <cstdint>

namespace pv {

enum class OperandForm : uint8_t {
  kByte = 0,         // f or k in bits 0-7
  kRegisterDest = 1, // f in bits 0-7, d (or s) in bit 8
  kMovfp = 2,        // f in bits 0-7, p in bits 8-12
  kMovpf = 3,        // p in bits 8-12, f in bits 0-7
  kTable = 4,        // t in bit 9, i in bit 8, f in bits 0-7
  kLatch = 5,        // t in bit 9, f in bits 0-7
  kBit = 6,          // b in bits 8-10, f in bits 0-7
  kAddress = 7,      // 13-bit program address in bits 0-12
  kNone = 8,
};

struct InstructionPattern {
  const char* mnemonic;
  uint16_t value;
  uint16_t mask;
  OperandForm form;
};

inline constexpr size_t kInstructionCount = 58;
extern const std::array<InstructionPattern, kInstructionCount> kInstructionPatterns;

// Index into kInstructionPatterns of the pattern `word` runs, or -1 when none matches.
int MatchInstruction(uint16_t word);

}  // namespace pv

// The decode table against gputils' disassembler, on every possible instruction word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware_runner.h"
#include "palvion/engine/decode_table.h"

namespace pv {
namespace {

// One Intel HEX record: count, 16-bit address, type, data, then a checksum that makes all bytes
// sum to zero modulo 256. Type 4 with data 00 02 sums to 8 and ends in F8.
std::string HexRecord(unsigned address, unsigned type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address),
                                uint8_t(type)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  bytes.push_back(uint8_t(-sum));
  std::string line = ":";
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
  }
  return line + "\n";
}

// Word w at program address 0x10000 + w: out of the low memory that gpdasm reads as
// configuration words.
std::string AllWordsAsHex() {
  std::string hex;
  for (unsigned segment = 0; segment < 2; ++segment) {
    // Byte addresses 0x20000 to 0x3FFFF, that is word addresses 0x10000 to 0x1FFFF, two 64 KiB
    // segments.
    const unsigned base = 0x20000 + segment * 0x10000;  // byte address
    // A type 4 record gives the upper 16 bits of the byte address for the data records after it.
    hex += HexRecord(0, 4, {uint8_t(base >> 24), uint8_t(base >> 16)});
    for (unsigned offset = 0; offset < 0x10000; offset += 16) {
      std::vector<uint8_t> data;
      for (unsigned k = 0; k < 16; k += 2) {
        // Each word holds the low 16 bits of its own word address, low byte first, so word w sits
        // at 0x10000 + w.
        const unsigned word = ((base + offset + k) / 2) & 0xFFFF;
        data.push_back(uint8_t(word));
        data.push_back(uint8_t(word >> 8));
      }
      hex += HexRecord(offset, 0, data);
    }
  }
  // The end-of-file record.
  return hex + ":00000001FF\n";
}

TEST(DecodeTable, AgreesWithGpdasmOnEveryWord) {
  const std::string path = (test::ScratchFolder() / "all_words.hex").string();
  std::ofstream(path) << AllWordsAsHex();
  // -p 17c756a names the processor whose instruction set gpdasm decodes.
  std::istringstream listing(test::RunCommand("gpdasm -p 17c756a '" + path + "'"));

  std::vector<bool> seen(0x10000, false);
  std::string line;
  int mismatches = 0;
  while (std::getline(listing, line)) {
    unsigned address = 0, word = 0;
    char mnemonic[16] = "";
    // Lines without an address, word and mnemonic, such as headers, are skipped.
    if (std::sscanf(line.c_str(), "%x: %x %15s", &address, &word, mnemonic) != 3) continue;
    ASSERT_EQ(address, 0x10000 + word) << line;
    seen[word] = true;
    const int row = MatchInstruction(uint16_t(word));
    // A word that no pattern matches is compared with gpdasm's dw.
    const std::string ours = row < 0 ? "dw" : kInstructionPatterns[row].mnemonic;
    // All mismatches are counted, but only the first 20 are reported.
    if (ours != mnemonic && ++mismatches <= 20) {
      ADD_FAILURE() << "word 0x" << std::hex << word << ": gpdasm " << mnemonic << ", ours "
                    << ours;
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Every word must appear in the listing, so none was missed by the parse.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 0x10000);
}

TEST(DecodeTable, EveryPatternIsReachable) {
  std::vector<int> words_per_row(kInstructionCount, 0);
  for (unsigned w = 0; w < 0x10000; ++w) {
    const int row = MatchInstruction(uint16_t(w));
    if (row >= 0) ++words_per_row[row];
  }
  for (size_t i = 0; i < kInstructionCount; ++i) {
    EXPECT_GT(words_per_row[i], 0) << kInstructionPatterns[i].mnemonic;
  }
  // 0x0001 matches no pattern.
  EXPECT_EQ(MatchInstruction(0x0001), -1);
}

}  // namespace
}  // namespace pv

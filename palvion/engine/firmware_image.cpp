/*
 * Loads a firmware image into program memory and looks up its description in the
 * firmware-information file. emuLoadFirmware clears memory, copies the file's words with the 32K
 * halves of each bank swapped, and derives the identifier that emuReadFwInfo then matches against
 * record ids. The record parsers read one field per line and end the whole search at the first
 * line they cannot parse; addresses outside their range become kNoAddress.
 */
#include "palvion/engine/firmware_image.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace pv {

LoadedFirmware emuLoadFirmware(const std::string& path, ProgramMemory& memory) {
  // Words the image does not cover must not keep an earlier firmware's code.
  memory.assign(kProgramWords, 0);
  LoadedFirmware result;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    result.status = FirmwareLoadStatus::kCannotOpen;
    result.error = path + ": " + std::strerror(errno);
    return result;
  }
  // One byte more than a full image is requested, so a larger file can be told apart from one that
  // fits exactly.
  std::vector<unsigned char> bytes(2 * size_t(kProgramWords) + 1);
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (n > 2 * size_t(kProgramWords)) {
    result.status = FirmwareLoadStatus::kTooLarge;
    result.error = path + ": more than " + std::to_string(kProgramWords) + " words";
    return result;
  }
  if (n % 2 != 0) {
    result.status = FirmwareLoadStatus::kEndsInsideWord;
    result.error = path + ": file ends inside a word";
    return result;
  }
  result.words = uint32_t(n / 2);
  for (uint32_t i = 0; i < result.words; ++i) {
    // Low byte first: file bytes 0x34 0x12 at offset 0 give word 0x1234 at index 0x8000.
    memory[i ^ 0x8000] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  result.identifier = FirmwareIdentifier(memory);
  return result;
}

uint32_t FirmwareIdentifier(const ProgramMemory& memory) {
  uint32_t sum = 0;
  // Each word adds its two bytes, e.g. 0x1234 adds 0x12 + 0x34 = 0x46; the sum covers bank 0 only.
  for (uint32_t i = 0; i < kProgramBankWords && i < memory.size(); ++i) {
    sum += (memory[i] >> 8) + (memory[i] & 0xFF);
  }
  return sum;
}

namespace {

// Field parsers in the manner of the file's formats ("0x%x", "%d", "%s"): leading blanks are
// skipped and what follows the number is ignored.
std::string_view SkipBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::optional<uint32_t> ParseHex(std::string_view line) {
  line = SkipBlanks(line);
  // At least one character must follow the prefix, and from_chars then needs a hex digit there, so
  // "0xg" fails while "  0x1F;" gives 31.
  if (line.size() < 3 || line[0] != '0' || (line[1] != 'x' && line[1] != 'X')) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(line.data() + 2, line.data() + line.size(), value, 16);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<int> ParseDecimal(std::string_view line) {
  line = SkipBlanks(line);
  // from_chars does not accept a leading '+', so it is dropped here; "-3" still parses.
  if (!line.empty() && line.front() == '+') line.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<std::string> ParseWord(std::string_view line) {
  line = SkipBlanks(line);
  // With no blank after the word, npos makes substr take the rest of the line.
  const size_t end = line.find_first_of(" \t\r");
  std::string word(line.substr(0, end));
  if (word.empty()) return std::nullopt;
  return word;
}

// Reads one whole line however long, so an over-long line never spills into the next field.
bool ReadLine(std::ifstream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Banks 0-3 and registers 0x20-0xFF only: 0x125 passes, while 0x110 and 0x400 do not.
bool IsRegisterAddress(uint32_t a) { return a < 0x400 && (a & 0xFF) >= 0x20; }
bool IsProgramAddress(uint32_t a) { return a < kProgramWords; }

uint32_t CheckedAddress(FirmwareAddress which, uint32_t a) {
  switch (which) {
    // A plain value, not an address, so it is never range-checked.
    case kTourCountBase: return a;
    case kTourCountWord:
    case kTourRecordWindow:
    case kStringAreaStart:
    case kStringAreaEnd: return IsProgramAddress(a) ? a : kNoAddress;
    default: return IsRegisterAddress(a) ? a : kNoAddress;
  }
}

std::optional<fwInfoRecord> ReadRecord(std::ifstream& in) {
  std::string line;
  // Each record is 17 lines: separator, hex id, version word, twelve hex addresses, decimal flags
  // and decimal model.
  if (!ReadLine(in, line)) return std::nullopt;  // separator
  fwInfoRecord record;
  if (!ReadLine(in, line)) return std::nullopt;
  auto id = ParseHex(line);
  if (!id) return std::nullopt;
  record.id = *id;
  if (!ReadLine(in, line)) return std::nullopt;
  auto version = ParseWord(line);
  if (!version) return std::nullopt;
  record.version = *version;
  for (size_t i = 0; i < kFirmwareAddressCount; ++i) {
    if (!ReadLine(in, line)) return std::nullopt;
    auto address = ParseHex(line);
    if (!address) return std::nullopt;
    record.addresses[i] = CheckedAddress(FirmwareAddress(i), *address);
  }
  if (!ReadLine(in, line)) return std::nullopt;
  auto flags = ParseDecimal(line);
  if (!flags) return std::nullopt;
  record.flags = *flags;
  if (!ReadLine(in, line)) return std::nullopt;
  auto model = ParseDecimal(line);
  if (!model) return std::nullopt;
  record.model = *model;
  return record;
}

}  // namespace

std::optional<fwInfoRecord> emuReadFwInfo(const std::string& path, uint32_t identifier,
                                          int model_override) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !ReadLine(in, line)) return std::nullopt;
  auto count = ParseDecimal(line);
  if (!count) return std::nullopt;
  for (int i = 0; i < *count; ++i) {
    auto record = ReadRecord(in);
    if (!record) return std::nullopt;
    // Non-matching records are still fully parsed, so a malformed record before the match ends the
    // search with nothing.
    if (record->id != identifier) continue;
    if (model_override != 0) record->model = model_override;
    return record;
  }
  return std::nullopt;
}

}  // namespace pv

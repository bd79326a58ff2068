#pragma once
// The firmware image (program memory contents) and its description in the firmware-information
// file "fwInfo.dat": identifier, version text, the firmware's variable addresses and flag bits.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pv {

inline constexpr uint32_t kProgramBankWords = 0x10000;
inline constexpr uint32_t kProgramWords = 8 * kProgramBankWords;  // 8 banks of 64K words

// Program memory: word index = bank << 16 | word address inside the bank.
using ProgramMemory = std::vector<uint16_t>;

enum class FirmwareLoadStatus {
  kOk = 0,
  kCannotOpen = -1,
  kEndsInsideWord = -2,
  kTooLarge = -3,  // more than kProgramWords words
};

struct LoadedFirmware {
  FirmwareLoadStatus status = FirmwareLoadStatus::kOk;
  uint32_t identifier = 0;  // see FirmwareIdentifier
  uint32_t words = 0;       // words in the file
  std::string error;        // why it failed, naming the file
};

// Loads an image file (16-bit little-endian words) into `memory`, which is first cleared and
// sized to kProgramWords. File word i lands at index i XOR 0x8000: in every 64K bank the two
// 32K halves trade places.
LoadedFirmware emuLoadFirmware(const std::string& path, ProgramMemory& memory);

// The 32-bit sum, over program words 0-65535, of (high byte + low byte).
uint32_t FirmwareIdentifier(const ProgramMemory& memory);

// "none": an address that disables the feature using it.
inline constexpr uint32_t kNoAddress = 0xFFFFFFFF;

// The twelve addresses of a record, in file order. Register addresses are bank x 256 + register
// (general banks 0-3, registers 0x20-0xFF); program addresses bank x 65536 + word.
enum FirmwareAddress : size_t {
  kGotoFlag = 0,         // register
  kTourCountWord,        // program
  kTourCountBase,        // plain 16-bit value
  kStringTextSwitch,     // register
  kTourRecordWindow,     // program
  kTrackingMode,         // register
  kTrackingRate,         // register
  kStringAreaStart,      // program
  kStringAreaEnd,        // program
  kSlewRate,             // register
  kKeypadVariable,       // register
  kPortHookVariable,     // register
  kFirmwareAddressCount
};

// Flag bits of a record.
enum FirmwareFlag : int {
  kFlagFirstGeneration = 1 << 0,
  kFlagPatchWord1B8D = 1 << 1,
  kFlagTrackingModePlusOne = 1 << 2,
  kFlagAlternativeEepromLayout = 1 << 3,
  kFlagStackFaultIsFatal = 1 << 4,
  kFlagSlewStatusFromGotoFlag = 1 << 5,
  kFlagPortHookVariable = 1 << 6,
  kFlagLongPassThroughReplies = 1 << 7,
};

struct fwInfoRecord {
  uint32_t id = 0;
  std::string version;
  std::array<uint32_t, kFirmwareAddressCount> addresses{};  // kNoAddress when none
  int flags = 0;
  int model = 0;

  uint32_t Address(FirmwareAddress which) const { return addresses[which]; }
  bool Flag(FirmwareFlag flag) const { return (flags & flag) != 0; }
};

// Finds the first record of `path` whose id equals `identifier`. A missing file, a missing or
// unparsable line ends the search with nothing. A non-zero `model_override` replaces the record's
// model. Addresses outside the register banks or program memory read as kNoAddress.
std::optional<fwInfoRecord> emuReadFwInfo(const std::string& path, uint32_t identifier,
                                          int model_override = 0);

}  // namespace pv

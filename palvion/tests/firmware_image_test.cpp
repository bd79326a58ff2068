/*
 * Tests firmware loading and firmware info lookup on files written to the scratch folder. For
 * emuLoadFirmware it checks where file words land in program memory, the size and damage statuses,
 * that each load first empties memory, and the identifier returned. For emuReadFwInfo it checks
 * picking a record by identifier, the model override, and that damaged files end the search. It
 * also checks that overlong lines keep the fields aligned and that addresses outside memory read
 * as none.
 */
#include "palvion/engine/firmware_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "firmware_runner.h"

namespace pv {
namespace {

std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = (test::ScratchFolder() / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Little-endian: 0x1234 becomes bytes 34 12.
std::string Words(const std::vector<uint16_t>& words) {
  std::string bytes;
  for (uint16_t w : words) {
    bytes += char(w & 0xFF);
    bytes += char(w >> 8);
  }
  return bytes;
}

TEST(FirmwareImage, SwapsTheHalvesOfEachBank) {
  ProgramMemory memory;
  const LoadedFirmware loaded =
      emuLoadFirmware(WriteFile("three.img", Words({0x1234, 0xABCD, 0x00FF})), memory);
  ASSERT_EQ(loaded.status, FirmwareLoadStatus::kOk);
  EXPECT_EQ(loaded.words, 3u);
  // File word 0 lands at word 0x8000, the upper half of bank 0.
  EXPECT_EQ(memory[0x8000], 0x1234);
  EXPECT_EQ(memory[0x8001], 0xABCD);
  EXPECT_EQ(memory[0x8002], 0x00FF);
  EXPECT_EQ(memory[0], 0);
  // The identifier sums every byte of the file, here 0x2BD.
  EXPECT_EQ(loaded.identifier, 0x12u + 0x34 + 0xAB + 0xCD + 0x00 + 0xFF);
}

TEST(FirmwareImage, SizeLimitsAndDamagedFiles) {
  ProgramMemory memory;
  // Exactly kProgramWords words is the largest accepted size; two more bytes give kTooLarge.
  std::string full(2 * kProgramWords, '\0');
  full[2 * 0x38000] = 0x42;  // file word 0x38000: bank 3, word 0x8000, lands at word 0
  LoadedFirmware loaded = emuLoadFirmware(WriteFile("full.img", full), memory);
  EXPECT_EQ(loaded.status, FirmwareLoadStatus::kOk);
  EXPECT_EQ(loaded.words, kProgramWords);
  // Bank 3's first word is 0x30000, so each bank spans 0x10000 words.
  EXPECT_EQ(memory[0x30000], 0x42);

  loaded = emuLoadFirmware(WriteFile("over.img", full + std::string(2, '\0')), memory);
  EXPECT_EQ(loaded.status, FirmwareLoadStatus::kTooLarge);
  // Five bytes end halfway through the third word.
  loaded = emuLoadFirmware(WriteFile("odd.img", "\1\2\3\4\5"), memory);
  EXPECT_EQ(loaded.status, FirmwareLoadStatus::kEndsInsideWord);
  loaded = emuLoadFirmware((test::ScratchFolder() / "missing.img").string(), memory);
  EXPECT_EQ(loaded.status, FirmwareLoadStatus::kCannotOpen);
  // The error text names the file that could not be opened.
  EXPECT_NE(loaded.error.find("missing.img"), std::string::npos) << loaded.error;
}

TEST(FirmwareImage, EveryLoadStartsFromEmptyProgramMemory) {
  ProgramMemory memory;
  ASSERT_EQ(emuLoadFirmware(WriteFile("big.img", Words(std::vector<uint16_t>(0x9000, 0x5555))),
                            memory).status,
            FirmwareLoadStatus::kOk);
  // File word 0x8FFF lands at 0x0FFF, since the upper half of bank 0 moves to its start.
  ASSERT_EQ(memory[0x0FFF], 0x5555);
  const LoadedFirmware small = emuLoadFirmware(WriteFile("small.img", Words({0x1111})), memory);
  ASSERT_EQ(small.status, FirmwareLoadStatus::kOk);
  EXPECT_EQ(memory[0x8000], 0x1111);
  EXPECT_EQ(memory[0x8001], 0);
  EXPECT_EQ(memory[0x0FFF], 0);  // the first image's word 0x8FFF is gone
  // 0x11 + 0x11: only the second file's bytes count.
  EXPECT_EQ(small.identifier, 0x22u);
}

// One record of "fwInfo.dat": separator, id, version, twelve addresses, flags, model.
std::string Record(const std::string& id, const std::string& version,
                   const std::vector<std::string>& addresses, const std::string& flags,
                   const std::string& model) {
  std::string text = "--------\n" + id + "\n" + version + "\n";
  for (const std::string& a : addresses) text += a + "\n";
  return text + flags + "\n" + model + "\n";
}

// In index order, read back through the address constants; the all-ones entry reads as kNoAddress.
const std::vector<std::string> kAddresses = {
    "0x1a5", "0x1b8d", "0x100", "0x0f0", "0x21000", "0x2ff", "0x3ff", "0x7000", "0x7fff",
    "0x1c0", "0xffffffff", "0x030"};

TEST(FirmwareInfo, FindsTheRecordOfTheIdentifier) {
  const std::string path = WriteFile(
      "two.dat", "2\n" + Record("0x1234", "1.0", kAddresses, "17", "3") +
                     Record("0xBEEF", "2.5b", kAddresses, "64", "4"));
  auto record = emuReadFwInfo(path, 0xBEEF);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, "2.5b");
  EXPECT_EQ(record->flags, 64);
  EXPECT_EQ(record->model, 4);
  EXPECT_EQ(record->Address(kGotoFlag), 0x1A5u);
  EXPECT_EQ(record->Address(kTourRecordWindow), 0x21000u);
  EXPECT_EQ(record->Address(kKeypadVariable), kNoAddress);
  EXPECT_EQ(record->Address(kPortHookVariable), 0x030u);
  EXPECT_TRUE(record->Flag(kFlagPortHookVariable));

  // A model passed in replaces the record's own.
  record = emuReadFwInfo(path, 0x1234, 9);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->model, 9);  // the host's model wins
  // An identifier with no record, or a missing file, gives nothing.
  EXPECT_FALSE(emuReadFwInfo(path, 0x9999));
  EXPECT_FALSE(emuReadFwInfo((test::ScratchFolder() / "none.dat").string(), 0x1234));
}

TEST(FirmwareInfo, DamagedFilesEndTheSearch) {
  struct Case {
    const char* name;
    std::string text;
  };
  // In the last three cases a record for 0x5 is the damaged one or follows it, so finding nothing
  // shows the search stops at the damage.
  const Case cases[] = {
      {"count larger than the records present",
       "3\n" + Record("0x1", "a", kAddresses, "0", "0") + Record("0x2", "b", kAddresses, "0", "0")},
      {"flags line that is not a number",
       "2\n" + Record("0x1", "a", kAddresses, "x", "0") + Record("0x5", "b", kAddresses, "0", "0")},
      {"record cut in the middle", "1\n--------\n0x5\nv\n0x1\n"},
      {"count that is not a number", "many\n" + Record("0x5", "b", kAddresses, "0", "0")},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(emuReadFwInfo(WriteFile("damaged.dat", c.text), 0x5)) << c.name;
  }
}

TEST(FirmwareInfo, OverlongLinesDoNotShiftFields) {
  const std::string long_version(300, 'v');
  // A 300-character version and an id followed by 200 spaces and a word: each long line must be
  // read whole for later fields to stay in place.
  const std::string path = WriteFile(
      "long.dat", "2\n" + Record("0x1", long_version, kAddresses, "0", "0") +
                      Record(std::string("0x5") + std::string(200, ' ') + "trailing", "ok",
                             kAddresses, "8", "2"));
  auto record = emuReadFwInfo(path, 0x5);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, "ok");
  EXPECT_EQ(record->flags, 8);
  record = emuReadFwInfo(path, 0x1);
  ASSERT_TRUE(record);
  // The long version is kept whole, not cut.
  EXPECT_EQ(record->version, long_version);
}

TEST(FirmwareInfo, AddressesOutsideMemoryReadAsNone) {
  std::vector<std::string> addresses = kAddresses;
  addresses[kGotoFlag] = "0x400";         // general bank 4 does not exist
  addresses[kTrackingMode] = "0x11f";     // an SFR, not a general register
  addresses[kStringAreaEnd] = "0x80000";  // past program memory
  addresses[kTourCountBase] = "0x12345";  // a plain value, kept as it is
  // Which entries are checked against general registers or program memory, and which are kept as
  // plain values, depends on the address index.
  auto record = emuReadFwInfo(
      WriteFile("outside.dat", "1\n" + Record("0x7", "x", addresses, "0", "0")), 0x7);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Address(kGotoFlag), kNoAddress);
  EXPECT_EQ(record->Address(kTrackingMode), kNoAddress);
  EXPECT_EQ(record->Address(kStringAreaEnd), kNoAddress);
  EXPECT_EQ(record->Address(kTourCountBase), 0x12345u);
  EXPECT_EQ(record->Address(kStringAreaStart), 0x7000u);
}

}  // namespace
}  // namespace pv

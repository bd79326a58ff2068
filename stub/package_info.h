#pragma once
// A setup file is the stub program with a package appended: header strings, file items, then a
// 74-byte trailer. This file knows where the trailer lies, its fields, the header strings, the
// package checksum and the setup token.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace stub {

constexpr uint32_t kPackageMagic = 0x4A3B2C1D;
constexpr uint32_t kTrailerSize = 74;
constexpr uint32_t kUncheckedSum = 1234;  // a checksum of 1234 means "not checked"

// A package whose lengths or offsets do not fit its file; nothing is extracted from it.
class PackageDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The trailer's fields, at their offsets (all integers little-endian).
struct PackageTrailer {
  uint8_t marker = 0;                 // +0: 1 in packages
  uint8_t string_count = 0;           // +1: header strings, 2 or 3 (0 reads as 2)
  uint32_t header_offset = 0;         // +4: file position of header string 1
  uint32_t item_count = 0;            // +8: bar 1's range
  uint32_t magic = 0;                 // +12
  uint32_t checksum = 0;              // +16: PackageChecksum of the file
  std::array<uint8_t, 8> reserved{};  // +20: carried
  std::array<uint32_t, 9> space{};    // +28: temporary space needed [bytes] by cluster 256 .. 65536
  uint8_t reserved2 = 0;              // +64
  uint8_t flags = 0;        // +65: bit 0 announce, 1 multi-disk, 2 spanned, 3 bar 2, 4 log
  uint8_t web = 0;          // +66: the real setup is downloaded
  uint8_t ask = 0;          // +67: ask before the download
  uint8_t agent_copy = 0;   // +68: leave an auto-update agent copy
  uint8_t auto_update = 0;  // +69: the file is an auto-update agent
  uint32_t length = 0;      // +70: trailer length, 74

  std::array<uint8_t, kTrailerSize> Encode() const;
  // The first `n` bytes of a trailer (the rest reads as 0).
  static PackageTrailer Decode(const uint8_t* bytes, size_t n);
};

// Where a file's package ends and its trailer, as ReadPackageTrailer finds them.
struct LocatedTrailer {
  PackageTrailer trailer;
  uint64_t end = 0;  // the stored length of a program file, else the file size
  uint64_t file_size = 0;
};

// "MZ" at 0 and "PE" at 256.
bool IsPortableExecutable(int fd);
// The trailer of the open file. Throws PackageDamaged when the length field or a stored
// length does not fit the file.
LocatedTrailer ReadPackageTrailer(int fd);
// The 32-bit sum of the package's words (the Part's rules); 1234 for files over 50 MiB.
uint32_t PackageChecksum(const std::filesystem::path& path, uint32_t trailer_length);
// Accepted when equal or either is 1234.
bool ChecksumAccepted(uint32_t computed, uint32_t stored);

// The setup token: check byte, key, two filler lengths, fillers around the token, each byte
// from the third on XORed with (key + i), written as letter pairs "A" + nibble.
std::optional<std::string> DescrambleToken(std::string_view scrambled);
std::string ScrambleToken(std::string_view token);

// The package information of a setup file: its trailer and header strings.
class TGFileInfo {
 public:
  TGFileInfo() = default;
  // Empty when the file is missing or has no package; `Damage()` says why a package's header
  // strings could not be read.
  explicit TGFileInfo(const std::filesystem::path& path);

  const PackageTrailer& Trailer() const { return trailer_; }
  uint64_t End() const { return end_; }
  // Position of the first file item (after the header strings).
  uint64_t ItemsOffset() const { return items_offset_; }
  const std::string& HeaderString(int n) const;  // 1, 2 or 3
  const std::string& Damage() const { return damage_; }
  bool HasMagic() const { return trailer_.magic == kPackageMagic; }

  bool Flag(int bit) const { return (trailer_.flags >> bit) & 1; }
  // Field n of header string 2 or 3; 2.1 reduced to its file name.
  std::string Field(int string, int n) const;
  std::optional<std::string> SetupToken(int string) const;  // 2.3 or 3.3, descrambled
  bool HideEngine() const { return Field(2, 4) == "1"; }
  bool AlwaysDownload() const { return Field(3, 2) == "1"; }
  // The installed-setup record: field 2.1 without extensions, + ".original".
  std::string InstalledRecordName() const;

  double RequiredTempSpace(const std::filesystem::path& path) const;
  // The text of `key` in the language entry of header string 1 chosen for the system language.
  std::string GetLangString(std::string_view key, std::string_view fallback) const;

 private:
  PackageTrailer trailer_;
  uint64_t end_ = 0;
  uint64_t items_offset_ = 0;
  std::string strings_[3];
  std::string damage_;
  mutable std::optional<std::string> language_entry_;
};

bool SameSetupToken(const TGFileInfo& a, const TGFileInfo& b);

}  // namespace stub

namespace stub {

// Reads the u32/i32 at `position` of the open file; throws PackageDamaged when it cannot.
uint32_t ReadU32At(int fd, uint64_t position);
// The size field of the item at `position`, checked: not INT_MIN, and its |size| bytes end at
// or before `items_end` (the trailer's start). Throws PackageDamaged otherwise.
int32_t ReadItemSize(int fd, uint64_t position, uint64_t items_end);

}  // namespace stub

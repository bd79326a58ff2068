/*
 * Reads the package appended to a setup file. ReadPackageTrailer finds where the package ends and
 * where its trailer starts, PackageTrailer turns the trailer's bytes into fields and back, and
 * TGFileInfo reads the size-prefixed header strings from the trailer's header offset. Lengths and
 * offsets from the file are checked against it, and a misfit is thrown as PackageDamaged, which
 * TGFileInfo keeps as its Damage text. PackageChecksum sums the package's 32-bit words, and the
 * token functions turn a setup token into letter pairs and back.
 */
#include "stub/package_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <random>

#include "stub/field_list.h"
#include "stub/file_ops.h"
#include "stub/language.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

// 52428800 = 50 * 1024 * 1024 bytes.
constexpr uint64_t kChecksumLimit = 52428800;  // larger files are not summed

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint64_t SizeOf(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The stored length at 248/252 of a program file; 0 for other files.
uint64_t StoredLength(int fd) {
  // The word at 248 is the high half and the one at 252 the low half of one 64-bit length.
  uint8_t b[8];
  if (!IsPortableExecutable(fd) || !ReadAt(fd, b, 8, 248)) return 0;
  return uint64_t(GetU32(b)) << 32 | GetU32(b + 4);
}

Descriptor OpenForReading(const fs::path& path) {
  return Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

}  // namespace

std::array<uint8_t, kTrailerSize> PackageTrailer::Encode() const {
  std::array<uint8_t, kTrailerSize> b{};
  b[0] = marker;
  b[1] = string_count;
  PutU32(&b[4], header_offset);
  PutU32(&b[8], item_count);
  PutU32(&b[12], magic);
  PutU32(&b[16], checksum);
  std::copy(reserved.begin(), reserved.end(), &b[20]);
  for (int i = 0; i < 9; ++i) PutU32(&b[28 + 4 * i], space[size_t(i)]);
  b[64] = reserved2;
  b[65] = flags;
  b[66] = web;
  b[67] = ask;
  b[68] = agent_copy;
  b[69] = auto_update;
  PutU32(&b[70], length);
  return b;
}

PackageTrailer PackageTrailer::Decode(const uint8_t* bytes, size_t n) {
  std::array<uint8_t, kTrailerSize> b{};
  std::copy(bytes, bytes + std::min<size_t>(n, kTrailerSize), b.begin());
  PackageTrailer t;
  t.marker = b[0];
  t.string_count = b[1];
  t.header_offset = GetU32(&b[4]);
  t.item_count = GetU32(&b[8]);
  t.magic = GetU32(&b[12]);
  t.checksum = GetU32(&b[16]);
  std::copy(&b[20], &b[28], t.reserved.begin());
  for (int i = 0; i < 9; ++i) t.space[size_t(i)] = GetU32(&b[28 + 4 * i]);
  t.reserved2 = b[64];
  t.flags = b[65];
  t.web = b[66];
  t.ask = b[67];
  t.agent_copy = b[68];
  t.auto_update = b[69];
  t.length = GetU32(&b[70]);
  return t;
}

bool IsPortableExecutable(int fd) {
  char mz[2], pe[2];
  return ReadAt(fd, mz, 2, 0) && ReadAt(fd, pe, 2, 256) && mz[0] == 'M' && mz[1] == 'Z' &&
         pe[0] == 'P' && pe[1] == 'E';
}

LocatedTrailer ReadPackageTrailer(int fd) {
  LocatedTrailer located;
  located.file_size = located.end = SizeOf(fd);
  // A program file with a stored length ends its package there; any other file ends at its size.
  if (const uint64_t stored = StoredLength(fd)) {
    if (stored > located.file_size || stored < 8)
      throw PackageDamaged("the stored length " + std::to_string(stored) +
                           " lies outside the file");
    located.end = stored;
  }
  if (located.end < 8) throw PackageDamaged("the file is too short to hold a package trailer");
  // The four bytes before the end hold the trailer length, which locates the trailer's start.
  const uint32_t length = ReadU32At(fd, located.end - 4);
  if (length < 8 || length > located.end)
    throw PackageDamaged("the trailer length " + std::to_string(length) + " does not fit the file");
  // At most 74 bytes are decoded, without the length field already read: length 74 reads 70 bytes
  // from end - 74.
  const uint32_t n = std::min(kTrailerSize, length);
  uint8_t bytes[kTrailerSize] = {};
  if (!ReadAt(fd, bytes, n - 4, located.end - length))
    throw PackageDamaged("the package trailer cannot be read");
  located.trailer = PackageTrailer::Decode(bytes, n - 4);
  located.trailer.length = n;
  if (located.trailer.string_count == 0) located.trailer.string_count = 2;
  return located;
}

uint32_t PackageChecksum(const fs::path& path, uint32_t trailer_length) {
  const Descriptor file = OpenForReading(path);
  if (file.get() < 0) return 0;
  const uint64_t size = SizeOf(file.get());
  if (size > kChecksumLimit) return kUncheckedSum;
  const uint64_t stored =
      IsPortableExecutable(file.get()) ? StoredLength(file.get()) & 0xFFFFFFFF : 0;
  // A 1000-byte plain file with a 74-byte trailer starts at 926; each word read lowers it by 4 and
  // is summed only while more than 4 remain, so 230 words, bytes 0 to 919, are summed. A program
  // file with a stored length starts at 512 and its count is lowered by 512 to match.
  int64_t remaining = int64_t(stored > 0 ? stored : size) - int64_t(trailer_length);
  uint64_t position = 0;
  if (stored > 0) {
    position = 512;
    remaining -= 512;
  }
  uint32_t sum = 0;
  uint8_t block[4096];
  while (true) {
    const ssize_t got = pread(file.get(), block, sizeof block, off_t(position));
    if (got < 0) break;
    for (ssize_t i = 0; i + 4 <= got; i += 4) {
      remaining -= 4;
      if (remaining > 4) sum += GetU32(block + i);
    }
    if (remaining > 4) sum += kUncheckedSum;
    if (got < ssize_t(sizeof block)) break;
    position += sizeof block;
  }
  return sum;
}

bool ChecksumAccepted(uint32_t computed, uint32_t stored) {
  return computed == stored || computed == kUncheckedSum || stored == kUncheckedSum;
}

uint32_t ReadU32At(int fd, uint64_t position) {
  uint8_t b[4];
  if (!ReadAt(fd, b, 4, position))
    throw PackageDamaged("cannot read at offset " + std::to_string(position));
  return GetU32(b);
}

int32_t ReadItemSize(int fd, uint64_t position, uint64_t items_end) {
  const int32_t size = int32_t(ReadU32At(fd, position));
  // INT_MIN has no positive negation in 32 bits, so it becomes UINT64_MAX and always fails below;
  // a negative size counts by its magnitude.
  const uint64_t length = size == INT_MIN ? UINT64_MAX : uint64_t(size < 0 ? -int64_t(size) : size);
  // Written as a subtraction so nothing overflows: position 100 and items_end 200 allow at most 96
  // bytes.
  if (position + 4 > items_end || length > items_end - position - 4)
    throw PackageDamaged("the item at offset " + std::to_string(position) + " claims " +
                         std::to_string(size) + " bytes, more than the package holds");
  return size;
}

std::optional<std::string> DescrambleToken(std::string_view scrambled) {
  // At least 8 letters give the 4 bytes of check, key and filler lengths.
  if (scrambled.size() % 2 != 0 || scrambled.size() < 8) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < scrambled.size(); i += 2) {
    const int hi = scrambled[i] - 'A', lo = scrambled[i + 1] - 'A';
    if (hi < 0 || hi > 15 || lo < 0 || lo > 15) return std::nullopt;
    bytes += char(hi << 4 | lo);
  }
  const uint8_t key = uint8_t(bytes[1]);
  // Check and key stay plain; byte i is XORed with key + i, wrapping at 256.
  for (size_t i = 2; i < bytes.size(); ++i) bytes[i] = char(uint8_t(bytes[i]) ^ uint8_t(key + i));
  const size_t n1 = uint8_t(bytes[2]), n2 = uint8_t(bytes[3]);
  if (n1 + n2 + 4 > bytes.size()) return std::nullopt;
  std::string token = bytes.substr(4 + n1, bytes.size() - 4 - n1 - n2);
  uint8_t check = key;
  // The check byte is the key plus every token byte, modulo 256; a mismatch rejects the token.
  for (char c : token) check = uint8_t(check + uint8_t(c));
  if (check != uint8_t(bytes[0])) return std::nullopt;
  return token;
}

std::string ScrambleToken(std::string_view token) {
  static std::mt19937 generator{std::random_device{}()};
  auto random_byte = [] { return uint8_t(generator() & 0xFF); };
  const uint8_t key = random_byte();
  // Fillers are 0 to 7 random bytes, so a 3-byte token with fillers 2 and 3 gives 2 * (4 + 3 + 5)
  // = 24 letters.
  const size_t n1 = generator() % 8, n2 = generator() % 8;
  std::string bytes(4, '\0');
  bytes[1] = char(key);
  bytes[2] = char(n1);
  bytes[3] = char(n2);
  for (size_t i = 0; i < n1; ++i) bytes += char(random_byte());
  bytes += token;
  for (size_t i = 0; i < n2; ++i) bytes += char(random_byte());
  uint8_t check = key;
  for (char c : token) check = uint8_t(check + uint8_t(c));
  bytes[0] = char(check);
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = i >= 2 ? uint8_t(uint8_t(bytes[i]) ^ uint8_t(key + i)) : uint8_t(bytes[i]);
    (text += char('A' + (b >> 4))) += char('A' + (b & 15));
  }
  return text;
}

TGFileInfo::TGFileInfo(const fs::path& path) {
  const Descriptor file = OpenForReading(path);
  if (file.get() < 0) return;
  try {
    const LocatedTrailer located = ReadPackageTrailer(file.get());
    trailer_ = located.trailer;
    end_ = located.end;
    if (!HasMagic()) return;
    // Item sizes are checked against the trailer's start, so no header string reaches into the
    // trailer.
    const uint64_t items_end = located.end - trailer_.length;
    uint64_t position = trailer_.header_offset;
    // At most three strings, each a size word followed by that many bytes; a size of 0 or less is
    // damage.
    for (int i = 0; i < std::min<int>(trailer_.string_count, 3); ++i) {
      const int32_t size = ReadItemSize(file.get(), position, items_end);
      if (size <= 0)
        throw PackageDamaged("header string " + std::to_string(i + 1) + " has the size " +
                             std::to_string(size));
      strings_[i].resize(size_t(size));
      if (!ReadAt(file.get(), strings_[i].data(), size_t(size), position + 4))
        throw PackageDamaged("header string " + std::to_string(i + 1) + " cannot be read");
      position += uint64_t(size) + 4;
    }
    // A damaged or magic-less package leaves this at 0.
    items_offset_ = position;
  } catch (const PackageDamaged& e) {
    // Strings read before the damage are cleared too, while trailer and end stay set.
    for (std::string& s : strings_) s.clear();
    damage_ = e.what();
  }
}

const std::string& TGFileInfo::HeaderString(int n) const {
  return strings_[std::clamp(n, 1, 3) - 1];
}

std::string TGFileInfo::Field(int string, int n) const {
  std::string field = GetField(HeaderString(string), n);
  // With no slash, npos + 1 wraps to 0 and the whole field stays.
  if (string == 2 && n == 1) field = field.substr(field.find_last_of("\\/") + 1);
  return field;
}

std::optional<std::string> TGFileInfo::SetupToken(int string) const {
  return DescrambleToken(Field(string, 3));
}

std::string TGFileInfo::InstalledRecordName() const {
  return BareFileName(Field(2, 1), true) + ".original";
}

double TGFileInfo::RequiredTempSpace(const fs::path& path) const {
  const uint32_t cluster = ClusterSize(path);
  double value = trailer_.space[0];
  // The last threshold reached wins: 4096 = 256 << 4 picks space[4], 65536 or more space[8], and 0
  // or under 512 keeps space[0].
  for (int i = 1; i <= 8; ++i)
    if (cluster >= (256u << i)) value = trailer_.space[size_t(i)];
  return value;
}

std::string TGFileInfo::GetLangString(std::string_view key, std::string_view fallback) const {
  // Chosen once per object: the entry named like the system language, else "English", else the
  // sole entry of a one-entry table, else empty.
  if (!language_entry_) {
    const std::string& table = HeaderString(1);
    const int count = FieldCount(table);
    const std::string system = SystemLanguageName();
    auto named = [&](std::string_view name) -> std::optional<std::string> {
      for (int i = 0; i < count; ++i)
        if (std::string entry = GetField(table, i); SameText(GetField(entry, 0), name))
          return entry;
      return std::nullopt;
    };
    language_entry_ = named(system).value_or(
        named("English").value_or(count == 1 ? GetField(table, 0) : std::string()));
  }
  // An empty or one-character entry holds no keys, so the fallback is returned.
  if (language_entry_->size() <= 1) return std::string(fallback);
  return ListValue(*language_entry_, key, fallback);
}

bool SameSetupToken(const TGFileInfo& a, const TGFileInfo& b) {
  const auto ta = a.SetupToken(3), tb = b.SetupToken(3);
  return ta && tb && *ta == *tb;  // a damaged token equals nothing
}

}  // namespace stub

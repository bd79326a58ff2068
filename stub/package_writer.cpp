/*
 * Builds a setup file from a host program, length-prefixed header strings, every file of a folder
 * cut into items, and a trailer. WritePackage lists and orders the files, fills one
 * PackageTrailer, then streams items into PartWriter objects. With a span size it finishes the
 * current part and opens the next whenever an item would push a part past the span. Parts are
 * committed only after the last one has its trailer, so a throw before that commits none of them.
 */
#include "stub/package_writer.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/atomic_file.h"
#include "stub/field_list.h"
#include "stub/package_info.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

// One packed file: the path it is read from, the name stored in its items, its modification time
// in DOS form, and its byte size at listing time.
struct SourceFile {
  fs::path path;
  std::string name;  // Latin-1, "\" between folders
  uint32_t dos_date = 0;
  uint64_t size = 0;
};

// Converts UTF-8 to one byte per character. ASCII passes through, and a pair led by 0xC2 or 0xC3
// becomes 0x80 to 0xFF; for example C3 A9 gives (3<<6)|0x29 = 0xE9. Any other lead byte throws, so
// a name outside Latin-1 stops the packing.
std::string Utf8ToLatin1(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if (c < 0x80) {
      out += char(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      out += char((c & 0x03) << 6 | (text[++i] & 0x3F));
    } else {
      throw std::runtime_error("the name " + text + " is not Latin-1");
    }
  }
  return out;
}

// Sorts by the byte order of the converted names. A non-empty start name, given with '/' or '\',
// is compared after the same conversion; if it is absent, the call throws.
std::vector<SourceFile> ListFiles(const fs::path& folder, const std::string& start) {
  std::vector<SourceFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Symbolic links are skipped even when they point at a regular file.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    std::string name = Utf8ToLatin1(fs::relative(entry.path(), folder).generic_string());
    std::replace(name.begin(), name.end(), '/', '\\');
    struct stat st {};
    ::stat(entry.path().c_str(), &st);
    files.push_back({entry.path(), name, DosFromUnixTime(st.st_mtime), uint64_t(st.st_size)});
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  if (!start.empty()) {
    std::string wanted = start;
    std::replace(wanted.begin(), wanted.end(), '/', '\\');
    auto it = std::find_if(files.begin(), files.end(),
                           [&](const SourceFile& f) { return f.name == Utf8ToLatin1(wanted); });
    if (it == files.end())
      throw std::runtime_error("the start file " + start + " is not in the folder");
    // Rotating [begin, it+1) moves only the start file to the front and keeps the others in order;
    // for example a,b,s,c becomes s,a,b,c.
    std::rotate(files.begin(), it, it + 1);
  }
  return files;
}

// Returns the value's two's-complement bits as four little-endian bytes; for example -5 gives FB
// FF FF FF.
std::string SizeField(int32_t size) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[size_t(i)] = char(uint32_t(size) >> (8 * i));
  return b;
}

// An item is a 4-byte size followed by data. A negative size marks stored bytes (100 stored bytes
// give -100), and a positive size is the length of the zlib stream. The limit keeps the negated
// size inside int32.
std::string Item(const std::string& bytes, bool stored) {
  if (bytes.size() > 0x7FFFFFF0) throw std::runtime_error("an item is too large");
  if (stored) return SizeField(-int32_t(bytes.size())) + bytes;
  // compressBound is the worst-case output size. compress2 lowers length to the real size, and the
  // buffer is trimmed to that size afterwards.
  uLongf length = compressBound(uLong(bytes.size()));
  std::string packed(length, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
                reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()), 9) != Z_OK)
    throw std::runtime_error("zlib could not compress an item");
  packed.resize(length);
  return SizeField(int32_t(length)) + packed;
}

// Only the text after "token:" in field 3 goes through ScrambleToken and is put back in field 3;
// any other list is returned unchanged.
std::string WithToken(const std::string& list) {
  const std::string field = GetField(list, 3);
  if (!field.starts_with("token:")) return list;
  return SetField(list, 3, ScrambleToken(field.substr(6)));
}

std::string ReadHost(const fs::path& host) {
  std::string bytes = sky::ReadWholeFile(host);
  // The host size becomes the 32-bit header_offset of the trailer, so it must fit in 32 bits.
  if (bytes.size() > 0xFFFFFFFF) throw std::runtime_error("the host program is too large");
  return bytes;
}

// One output file being written: the bytes go to its temporary file, the trailer and checksum
// are added at Finish.
class PartWriter {
 public:
  // The first part's prefix is the host and header; later parts start empty. A prefix that begins
  // "MZ" and has "PE" at offset 256 is treated as a program file.
  PartWriter(const fs::path& target, const std::string& prefix)
      : file_(std::make_unique<sky::AtomicFile>(target, 0755)), size_(prefix.size()) {
    file_->Write(prefix);
    program_file_ = prefix.size() >= 258 && prefix.compare(0, 2, "MZ") == 0 &&
                    prefix.compare(256, 2, "PE") == 0;
  }
  uint64_t Size() const { return size_; }
  void Write(const std::string& bytes) {
    file_->Write(bytes);
    size_ += bytes.size();
  }
  // Appends the trailer, stores a program file's length at 248/252 and the checksum at +16.
  uint32_t Finish(PackageTrailer trailer) {
    // The checksum slot is 16 bytes into the trailer, so the slot's offset is the size before the
    // trailer is written.
    const uint64_t trailer_at = size_;
    trailer.length = kTrailerSize;
    const auto bytes = trailer.Encode();
    Write(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const int fd = file_->Descriptor();
    if (program_file_) {
      // The whole part length, trailer included, is written as the high 32 bits at 248 and the low
      // 32 bits at 252.
      std::string stored = SizeField(int32_t(size_ >> 32)) + SizeField(int32_t(size_ & 0xFFFFFFFF));
      if (pwrite(fd, stored.data(), 8, 248) != 8)
        throw std::runtime_error("cannot write the length");
    }
    // The checksum is computed after the length has been patched in, so the checksum covers the
    // length.
    const uint32_t checksum = PackageChecksum(file_->TemporaryPath(), kTrailerSize);
    const std::string field = SizeField(int32_t(checksum));
    if (pwrite(fd, field.data(), 4, off_t(trailer_at + 16)) != 4)
      throw std::runtime_error("cannot write the checksum");
    return checksum;
  }
  void Commit() { file_->Commit(); }

 private:
  std::unique_ptr<sky::AtomicFile> file_;
  // Bytes written so far, prefix included. Finish uses this value as the trailer's offset, and the
  // span test compares it against the span.
  uint64_t size_;
  bool program_file_ = false;
};

}  // namespace

PackResult WritePackage(const PackOptions& options, const fs::path& folder) {
  if (options.piece == 0) throw std::runtime_error("the piece size must be above 0");
  const std::vector<SourceFile> files = ListFiles(folder, options.start);
  const std::string host = ReadHost(options.host);

  std::vector<std::string> strings = {options.lang, WithToken(options.h2)};
  // A third header string is added for a web stub or when h3 is set; "||||||" is used when h3 is
  // absent.
  if (options.h3 || options.web) strings.push_back(WithToken(options.h3.value_or("||||||")));
  std::string header;
  for (const std::string& s : strings) {
    if (s.empty()) throw std::runtime_error("a header string must not be empty");
    header += SizeField(int32_t(s.size())) + s;
  }

  uint64_t total = 0, largest = 0;
  uint32_t items = 0;
  for (const SourceFile& f : files) {
    total += f.size;
    largest = std::max(largest, f.size);
    // A file's item count is its size divided by the piece size, rounded up, with a minimum of
    // one; an empty file still counts one item. For example, 2.5 MiB in 1 MiB pieces counts 3.
    items += uint32_t(std::max<uint64_t>(1, (f.size + options.piece - 1) / options.piece));
  }
  PackageTrailer trailer;
  trailer.marker = 1;
  trailer.string_count = uint8_t(strings.size());
  trailer.header_offset = uint32_t(host.size());
  trailer.item_count = items;
  trailer.magic = kPackageMagic;
  // Without an explicit space value, the total file size is used, capped at 0xFFFFFFFF.
  trailer.space.fill(options.space.value_or(uint32_t(std::min<uint64_t>(total, 0xFFFFFFFF))));
  trailer.flags = uint8_t(options.flags | (options.span ? 2 : 0));  // the last part clears bit 1
  trailer.web = options.web;
  trailer.ask = options.ask;
  trailer.agent_copy = options.agent_copy;
  trailer.auto_update = options.auto_update;

  PackResult result;
  result.items = items;
  std::vector<std::unique_ptr<PartWriter>> parts;
  // With spanning, part k is named out + "." + k padded to three digits, for example "setup.001".
  auto target = [&](size_t k) {
    return options.span ? fs::path(options.out.string() + "." + PadLeft(std::to_string(k), 3, '0'))
                        : options.out;
  };
  auto finish_part = [&](bool last) {
    PackageTrailer t = trailer;
    if (parts.size() > 1) t.header_offset = 0;  // later parts hold items only
    if (last) t.flags &= uint8_t(~2);           // no disk follows
    const uint32_t checksum = parts.back()->Finish(t);
    // Only the first part's checksum is reported.
    if (parts.size() == 1) result.checksum = checksum;
  };
  parts.push_back(std::make_unique<PartWriter>(target(1), host + header));
  bool part_has_items = false;
  // The buffer is the smaller of the piece size and the largest file, which is enough for any
  // read. It is empty when every file is empty.
  std::vector<char> buffer(std::min(options.piece, largest));
  for (size_t i = 0; i < files.size(); ++i) {
    const SourceFile& f = files[i];
    std::string name = f.name;
    // Only the start file, which ListFiles put first, carries "*" plus the arguments in its name.
    if (i == 0 && !options.start.empty()) name += "*" + options.args;
    const std::string head = "|" + name + "|" + std::to_string(f.dos_date) + "|" + '\0';
    std::ifstream in(f.path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + f.path.string());
    uint64_t left = f.size;
    // A do-while loop, so an empty file still gets one item holding just its head.
    do {
      const size_t n = size_t(std::min<uint64_t>(options.piece, left));
      if (!in.read(buffer.data(), std::streamsize(n)))
        throw std::runtime_error("cannot read " + f.path.string());
      const std::string item = Item(head + std::string(buffer.data(), n), options.stored);
      // A new part starts only after the current part holds an item, so an item larger than the
      // span goes alone into a part instead of opening empty parts without end.
      if (options.span && part_has_items && parts.back()->Size() + item.size() > options.span) {
        finish_part(false);
        parts.push_back(std::make_unique<PartWriter>(target(parts.size() + 1), std::string()));
      }
      parts.back()->Write(item);
      part_has_items = true;
      left -= n;
    } while (left > 0);
  }
  finish_part(true);
  for (size_t k = 0; k < parts.size(); ++k) {
    parts[k]->Commit();
    result.files.push_back(target(k + 1));
  }
  return result;
}

}  // namespace stub

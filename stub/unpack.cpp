/*
 * Unpacks a package of one or more part files into a folder. Unpack first opens and walks each
 * part that is present, checking the item lengths so a damaged layout throws before anything is
 * written; it then extracts part by part. Each item is a size field followed by a head ending in
 * NUL and then content, stored raw or zlib-compressed and read in 64 KiB pieces. Extraction opens
 * every target with openat, following no link, matches existing names without regard to case
 * through NameIndex, and notes what it creates in a Journal that is rolled back on any exception
 * or checksum mismatch. A part whose trailer has flag bit 2 set leads on to the next numbered
 * part, and the user is asked for its disk when that part is missing.
 */
#include "stub/unpack.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/atomic_file.h"
#include "stub/debug_log.h"
#include "stub/field_list.h"
#include "stub/file_ops.h"
#include "stub/package_info.h"
#include "stub/pump.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

// Both the read buffer and the inflate buffer are this size.
constexpr size_t kPiece = 65536;          // items are read and inflated in pieces of this size
constexpr size_t kHeadLimit = 65536;      // a longer head is damage
constexpr uint64_t kItemLimit = 1000000;  // more items is damage
constexpr uint64_t kMinItemRoom = 75;     // more than a trailer must remain for another item

// The count spans every Unpack call in the process, so the error box appears only for the first
// save failure.
int g_process_save_failures = 0;

std::string ErrnoText() { return std::strerror(errno); }

Descriptor OpenPackage(const fs::path& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw ExtractionFailed("cannot open " + path.string() + ": " + ErrnoText());
  return fd;
}

void ReadExactly(int fd, char* buffer, size_t n, uint64_t position) {
  if (!ReadAt(fd, buffer, n, position))
    throw ExtractionFailed("short read at offset " + std::to_string(position));
}

// The sign only tells stored items (zero or below) from compressed ones, and the length is the
// magnitude: -100 and 100 both give 100. The 64-bit negation keeps INT32_MIN valid, giving
// 2147483648.
uint64_t ItemLength(int32_t size) { return size < 0 ? uint64_t(-int64_t(size)) : uint64_t(size); }

// Walks the item sizes of a part without inflating; returns the position of its first file
// item. Throws PackageDamaged at the first length that does not fit.
uint64_t WalkPart(int fd, const LocatedTrailer& located, bool first_part) {
  const PackageTrailer& t = located.trailer;
  // Only the first part begins with header strings, and each of them must have a positive size,
  // meaning compressed and non-empty.
  const uint64_t strings = first_part ? t.string_count : 0;
  // Items end where the trailer begins.
  const uint64_t items_end = located.end - t.length;
  if (t.header_offset > items_end)
    throw PackageDamaged("the header offset " + std::to_string(t.header_offset) +
                         " lies past the package's end");
  // items_start starts at the header offset, so in a part with no header strings the file items
  // start there.
  uint64_t position = t.header_offset, items = 0, items_start = position;
  std::vector<char> head;
  // The walk stops once fewer than kMinItemRoom bytes remain before the end.
  while (located.end - position >= kMinItemRoom) {
    const int32_t size = ReadItemSize(fd, position, items_end);
    if (++items > kItemLimit) throw PackageDamaged("the package holds more than 1000000 items");
    if (items <= strings && size <= 0)
      throw PackageDamaged("header string " + std::to_string(items) + " has the size " +
                           std::to_string(size));
    // For a stored item longer than 64 KiB, the kHeadLimit+1 bytes after its size field must
    // contain a NUL. Compressed heads are checked while they are inflated in ExtractItem.
    if (items > strings && size < 0 && ItemLength(size) > kHeadLimit) {
      head.resize(kHeadLimit + 1);
      ReadExactly(fd, head.data(), head.size(), position + 4);
      if (std::memchr(head.data(), 0, head.size()) == nullptr)
        throw PackageDamaged("an item head at offset " + std::to_string(position) +
                             " is longer than 64 KiB");
    }
    // The extra 4 bytes are the size field.
    position += ItemLength(size) + 4;
    // After the last header string, items_start moves past it.
    if (items == strings) items_start = position;
  }
  return items_start;
}

// One package part, open, with its trailer and checked item layout.
struct Part {
  fs::path path;
  Descriptor fd;
  LocatedTrailer located;
  uint64_t items_start = 0;
};

// Header strings stand only in the first part.
Part OpenPart(const fs::path& path, bool first_part) {
  Part part{path, OpenPackage(path), {}, 0};
  part.located = ReadPackageTrailer(part.fd.get());
  // A part whose trailer lacks the package magic is not walked and keeps items_start at 0; Unpack
  // skips extracting it.
  if (part.located.trailer.magic == kPackageMagic)
    part.items_start = WalkPart(part.fd.get(), part.located, first_part);
  return part;
}

std::string PartName(const std::string& base, int k) {
  // For example, base "setup.exe" and k=2 give "setup.exe.002".
  return base + "." + PadLeft(std::to_string(k), 3, '0');
}

// The folder parts of an item name, or nothing when the name would leave the folder.
std::optional<std::vector<std::string>> SafeNameParts(std::string_view name) {
  // Empty names, names starting with either slash, and names with an embedded NUL are refused.
  if (name.empty() || name[0] == '\\' || name[0] == '/' ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  // A name such as "C:x" is refused.
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // a drive
  std::vector<std::string> parts;
  size_t start = 0;
  // The name is split at both slash kinds, and i reaching the size flushes the last piece.
  // "a\\.\\b" gives a and b, doubled slashes give empty pieces that are dropped, and each kept
  // piece is converted from Latin-1 to UTF-8.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '\\' && name[i] != '/') continue;
    const std::string_view part = name.substr(start, i - start);
    start = i + 1;
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(Latin1ToUtf8(part));
  }
  // A name such as "./" leaves no parts and is refused.
  if (parts.empty()) return std::nullopt;  // the folder itself
  return parts;
}

// What this call made in the folder, to be taken back when it fails.
class Journal {
 public:
  void FolderMade(fs::path path) { folders_.push_back(std::move(path)); }
  void FileMade(const fs::path& path) { created_.insert(path); }
  // A file that already existed is recorded once, with its size at the first touch; emplace keeps
  // that first size, and files this call created are never recorded here.
  void FileTouched(const fs::path& path, off_t size) {
    if (!created_.count(path)) touched_.emplace(path, size);
  }
  bool Made(const fs::path& path) const { return created_.count(path) > 0; }
  int FilesMade() const { return int(created_.size()); }

  // Created files are removed, and touched files are truncated to their earlier size, which drops
  // what was appended. Folders are removed newest first so children go before parents; rmdir
  // leaves non-empty folders, and errors are ignored. Clearing everything makes a second call do
  // nothing.
  void Rollback() {
    std::error_code ec;
    for (const fs::path& f : created_) fs::remove(f, ec);
    for (const auto& [f, size] : touched_) ::truncate(f.c_str(), size);
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
    created_.clear();
    touched_.clear();
    folders_.clear();
  }

 private:
  std::set<fs::path> created_;
  std::map<fs::path, off_t> touched_;
  std::vector<fs::path> folders_;
};

// Makes `folder` and its missing parents, noting each one made.
void MakeFolder(const fs::path& folder, Journal& journal) {
  std::vector<fs::path> missing;
  std::error_code ec;
  // The loop climbs from the folder while paths are missing; symlink_status makes even a dangling
  // link count as present. It stops at the root.
  for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // Missing folders are created from the top down: for "/a/b/c" with only /a present, b is made
  // and then c, each with mode 0700.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0)
      throw ExtractionFailed(it->string() + ": Unable to create Directory! " + ErrnoText());
    journal.FolderMade(*it);
  }
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  // Only ASCII A–Z are lowered, so bytes from 0x80 upward still tell names apart.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

// The entries of the folders written to, by their names without case, read once per folder and
// kept up to date as items add entries: names differing only in case are one file, as on Windows,
// without a directory scan per item.
class NameIndex {
 public:
  // The existing entry of `folder` (open as `fd`) named `name` without case; the exact name wins.
  std::optional<std::string> Find(const fs::path& folder, int fd, const std::string& name) {
    struct stat st {};
    // A name that exists exactly is returned without reading the folder.
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    // A folder is listed on its first miss, keyed by its path text.
    auto [it, fresh] = folders_.try_emplace(folder.string());
    if (fresh) Read(fd, it->second);
    const auto hit = it->second.find(AsciiLower(name));
    if (hit == it->second.end()) return std::nullopt;
    return hit->second;
  }
  // Only folders already listed are updated; a folder listed later picks the new entry up from
  // disk.
  void Added(const fs::path& folder, const std::string& name) {
    if (auto it = folders_.find(folder.string()); it != folders_.end())
      it->second.emplace(AsciiLower(name), name);
  }

 private:
  using Names = std::unordered_map<std::string, std::string>;
  static void Read(int fd, Names& names) {
    // The descriptor is duplicated because fdopendir takes over the one it is given and closedir
    // closes it, which leaves the caller's fd open.
    DIR* dir = fdopendir(::dup(fd));
    if (!dir) return;
    while (const dirent* entry = readdir(dir))
      names.emplace(AsciiLower(entry->d_name), entry->d_name);
    closedir(dir);
  }
  std::unordered_map<std::string, Names> folders_;
};

// Any outcome other than kOpened makes ExtractItem skip the item's content.
enum class OpenOutcome { kOpened, kRefused, kSaveFailure };

class Extraction {
 public:
  Extraction(const UnpackRequest& request, UnpackResult& result)
      : request_(request), result_(result), in_(kPiece), out_(kPiece) {}

  Journal& journal() { return journal_; }

  // Begin must run before ExtractItems; root_ is the base for every openat, and the free space is
  // measured once after the folder exists.
  void Begin() {
    MakeFolder(request_.folder, journal_);
    root_ = Descriptor(::open(request_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root_.get() < 0)
      throw ExtractionFailed("cannot open the folder " + request_.folder.string() + ": " +
                             ErrnoText());
    free_at_start_ = uint64_t(DiskFreeSpace(request_.folder));
  }

  void ExtractItems(const Part& part) {
    const PackageTrailer& t = part.located.trailer;
    uint32_t largest = 0;
    for (uint32_t s : t.space) largest = std::max(largest, s);
    // The limit is twice the largest announced space, capped by the free space at the start; with
    // no announced space it is the free space alone. Space values {1000, 5000} with 1e9 bytes free
    // give 10000. written_ keeps counting across parts while the limit is reset for each part.
    limit_ = largest ? std::min<uint64_t>(free_at_start_, 2ull * largest) : free_at_start_;
    const int fd = part.fd.get();
    uint64_t position = part.items_start;
    while (part.located.end - position >= kMinItemRoom) {
      Pump();
      const int32_t size = ReadItemSize(fd, position, part.located.end - t.length);
      // Adding 4 skips the size field.
      ExtractItem(fd, position + 4, size);
      position += ItemLength(size) + 4;
    }
  }

 private:
  // Feeds the item's bytes, inflated when compressed, to `sink` until it returns false.
  void DecodeItem(int fd, uint64_t position, int32_t size,
                  const std::function<bool(const char*, size_t)>& sink) {
    uint64_t left = ItemLength(size);
    // A size of zero or below is copied raw, and a size of 0 feeds nothing. When sink returns
    // false, the rest of the item is not read.
    if (size <= 0) {
      while (left > 0) {
        const size_t n = size_t(std::min<uint64_t>(kPiece, left));
        ReadExactly(fd, in_.data(), n, position);
        position += n;
        left -= n;
        Pump();
        if (!sink(in_.data(), n)) return;
      }
      return;
    }
    z_stream z{};
    if (int rc = inflateInit(&z); rc != Z_OK) throw EZLibError(zError(rc));
    // The guard calls inflateEnd on every exit, including throws.
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } end{&z};
    while (true) {
      if (z.avail_in == 0) {
        // Running out of input before Z_STREAM_END is an error.
        if (left == 0) throw EZLibError("unexpected end of file");
        const size_t n = size_t(std::min<uint64_t>(kPiece, left));
        ReadExactly(fd, in_.data(), n, position);
        position += n;
        left -= n;
        z.next_in = reinterpret_cast<Bytef*>(in_.data());
        z.avail_in = uInt(n);
      }
      z.next_out = reinterpret_cast<Bytef*>(out_.data());
      z.avail_out = uInt(out_.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR only means no progress was possible with the current buffers, so the loop
      // continues; Z_NEED_DICT is reported as a data error.
      if (rc == Z_NEED_DICT || (rc < 0 && rc != Z_BUF_ERROR))
        throw EZLibError(z.msg ? z.msg : zError(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc));
      const size_t produced = out_.size() - z.avail_out;
      if (produced > 0 && !sink(out_.data(), produced)) return;
      if (rc == Z_STREAM_END) return;
      Pump();
    }
  }

  void ExtractItem(int fd, uint64_t position, int32_t size) {
    std::string head;
    bool in_head = true;
    Descriptor target;
    bool skip = false;
    uint32_t date = 0;
    // This runs when the head's NUL arrives, or after decoding when there was none. A '*' anywhere
    // in the head sets program to the whole head, and a '*' in the name replaces that with the
    // name, which is then cut at the star: "tool.exe*" opens "tool.exe" with mode 0700.
    auto start_content = [&] {
      in_head = false;
      std::string name;
      if (!head.empty()) {
        if (head.find('*') != std::string::npos) result_.program = head;
        name = GetField(head, 0);
        // A missing or zero date field leaves the file's time untouched.
        date = uint32_t(ToInt64(GetField(head, 1), 0));
        if (const size_t star = name.find('*'); star != std::string::npos) {
          result_.program = name;
          name.resize(star);
        }
      }
      const bool program = head.find('*') != std::string::npos;
      skip = Open(name, program, ItemLength(size), target) != OpenOutcome::kOpened;
    };
    DecodeItem(fd, position, size, [&](const char* data, size_t n) {
      if (in_head) {
        const char* nul = static_cast<const char*>(std::memchr(data, 0, n));
        const size_t take = nul ? size_t(nul - data) : n;
        // The head limit counts across pieces, since a head can span several of them.
        if (head.size() + take > kHeadLimit)
          throw PackageDamaged("an item head is longer than 64 KiB");
        head.append(data, take);
        if (!nul) return true;
        start_content();
        // Content starts right after the NUL within the same piece, and what remains may be empty.
        data += take + 1;
        n -= take + 1;
      }
      // Returning false stops decoding the rest of a refused item.
      if (skip) return false;
      Write(target.get(), data, n);
      return true;
    });
    if (in_head) start_content();  // no separator: the head alone, no content
    // The time is set after all content has been written, so the writes do not move it again.
    if (!skip && date != 0) {
      const timespec t{time_t(UnixTimeFromDos(date)), 0};
      const timespec times[2] = {t, t};
      futimens(target.get(), times);
    }
  }

  void Write(int fd, const char* data, size_t n) {
    // The limit is checked before writing and counts every byte of the whole extraction.
    written_ += n;
    if (written_ > limit_)
      throw ExtractionFailed("the package inflates to more than " + std::to_string(limit_) +
                             " bytes (the space it announced or the free space)");
    // Partial writes are continued until every byte is written.
    while (n > 0) {
      const ssize_t w = ::write(fd, data, n);
      if (w <= 0) throw ExtractionFailed("cannot write an extracted file: " + ErrnoText());
      data += w;
      n -= size_t(w);
    }
  }

  OpenOutcome Refuse(std::string_view name, std::string_view why) {
    DebugOut("Refused item \"" + std::string(name) + "\": " + std::string(why));
    ++result_.refused;
    return OpenOutcome::kRefused;
  }

  OpenOutcome SaveFailure(const fs::path& path, uint64_t data_size) {
    // errno is captured first, before later calls can change it.
    const std::string error = ErrnoText();
    ++result_.save_failures;
    // The box appears only for the first failure in the process, and only when boxes were given.
    if (++g_process_save_failures == 1 && request_.boxes) {
      const std::string text =
          path.string() + "<P><P>Unable to save Extracted File!<P><P>" + error + "<P>" +
          "  Data Size: <T>" + std::to_string(data_size) + " Bytes<P>" + "  File Size:  <T>" +
          std::to_string(FileSizeByName(path)) + " Bytes<P>" + "  Bytes Free: <T>" +
          std::to_string(uint64_t(DiskFreeSpace(request_.folder))) + " Bytes";
      request_.boxes->ShowBox("Error", text, BoxButtons::kOk);
    }
    return OpenOutcome::kSaveFailure;
  }

  // Opens the item's file for appending, relative to the folder, following no link.
  OpenOutcome Open(const std::string& name, bool program, uint64_t data_size, Descriptor& out) {
    const auto parts = SafeNameParts(name);
    if (!parts) return Refuse(name, "the name leaves the extraction folder");
    // root_ is duplicated so that replacing dir while descending never closes it.
    Descriptor dir(::dup(root_.get()));
    fs::path path = request_.folder;
    for (size_t i = 0; i < parts->size(); ++i) {
      const bool last = i + 1 == parts->size();
      const fs::path folder = path;
      // Each part matches an existing entry without regard to case: "Data\\x.txt" writes into an
      // existing "data" folder.
      const std::string actual = names_.Find(folder, dir.get(), (*parts)[i]).value_or((*parts)[i]);
      path /= actual;
      struct stat st {};
      const bool exists = fstatat(dir.get(), actual.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (exists && S_ISLNK(st.st_mode)) return Refuse(name, "a link stands in its place");
      if (last) {
        if (exists && !S_ISREG(st.st_mode))
          return Refuse(name, "something other than a file stands in its place");
        // An existing file is opened for appending; a new one is created with O_EXCL, so creation
        // fails if the name appeared after the check.
        const int flags =
            O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL);
        out = Descriptor(::openat(dir.get(), actual.c_str(), flags, program ? 0700 : 0600));
        if (out.get() < 0) return SaveFailure(path, data_size);
        if (!exists) {
          names_.Added(folder, actual);
          journal_.FileMade(path);
          // Each newly created file reports one step of progress.
          if (request_.progress) request_.progress->Callback(1, 0, 0, 0);
        } else {
          // The size before appending is recorded so Rollback can cut the file back to it.
          journal_.FileTouched(path, st.st_size);
        }
        return OpenOutcome::kOpened;
      }
      if (!exists) {
        if (::mkdirat(dir.get(), actual.c_str(), 0700) != 0) return SaveFailure(path, data_size);
        names_.Added(folder, actual);
        journal_.FolderMade(path);
      }
      // O_NOFOLLOW keeps a link from being entered as a folder.
      Descriptor next(
          ::openat(dir.get(), actual.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) return SaveFailure(path, data_size);
      dir = std::move(next);
    }
    return OpenOutcome::kRefused;  // not reached: the last part returns
  }

  // Keeps the window alive between pieces; a close asked for meanwhile ends the extraction.
  void Pump() {
    PumpMessages();
    // An abort flag set during PumpMessages turns into ExtractionFailed, and the caller then rolls
    // back.
    if (request_.abort && *request_.abort) throw ExtractionFailed("Extraction cancelled");
  }

  const UnpackRequest& request_;
  UnpackResult& result_;
  Journal journal_;
  NameIndex names_;
  Descriptor root_;
  std::vector<char> in_, out_;
  uint64_t free_at_start_ = 0;
  uint64_t limit_ = 0;
  uint64_t written_ = 0;
};

// The stub program and its header strings, with the trailer of an auto-update agent.
void WriteAgentCopy(const Part& part, const UnpackRequest& request, UnpackResult& result,
                    Journal& journal) {
  const auto parts = SafeNameParts(request.agent_name);
  // The agent name must be a single plain name inside the folder.
  if (!parts || parts->size() != 1) {
    DebugOut("Refused agent name \"" + request.agent_name + "\"");
    ++result.refused;
    return;
  }
  const fs::path target = request.folder / parts->front();
  std::error_code ec;
  // The file is journaled only when it did not exist before, so Rollback never removes an earlier
  // file.
  const bool existed = fs::exists(fs::symlink_status(target, ec));
  {
    sky::AtomicFile file(target, 0700);
    const bool program_file = IsPortableExecutable(part.fd.get());
    std::vector<char> piece(kPiece);
    // Everything before the first file item is copied: the program bytes and, for the first part,
    // the header strings.
    for (uint64_t at = 0; at < part.items_start;) {
      const size_t n = size_t(std::min<uint64_t>(kPiece, part.items_start - at));
      ReadExactly(part.fd.get(), piece.data(), n, at);
      // For a PE file, bytes 252 to 255 are zeroed wherever they fall, including across a piece
      // boundary.
      for (uint64_t i = 252; program_file && i < 256; ++i)  // the stored length's low half
        if (i >= at && i < at + n) piece[size_t(i - at)] = 0;
      file.Write(std::string_view(piece.data(), n));
      at += n;
    }
    // The copy ends with the part's trailer, with auto_update set and the length reduced to the
    // trailer alone.
    PackageTrailer trailer = part.located.trailer;
    trailer.auto_update = 1;
    trailer.length = kTrailerSize;
    const auto bytes = trailer.Encode();
    file.Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    file.Commit();
  }
  if (!existed) journal.FileMade(target);
  struct stat st {};
  // The copy takes the package part's modification time.
  if (::stat(part.path.c_str(), &st) == 0) {
    const timespec times[2] = {st.st_mtim, st.st_mtim};
    utimensat(AT_FDCWD, target.c_str(), times, 0);
  }
  DebugOut(std::to_string(getpid()) + " New AU-Agent: " + target.string());
}

// Asks for the disk of part `k` until its file exists; false when the user did not press OK.
bool PromptForPart(const UnpackRequest& request, const fs::path& next, int k) {
  EjectCD(next);
  std::error_code ec;
  do {
    const std::string text =
        ReplaceAll(request.prompt_text, "<DISK_NUM>", std::to_string(k), false);
    const int answer = request.boxes
                           ? request.boxes->ShowBox(request.caption, text, BoxButtons::kOkCancel)
                           : int(kIdCancel);
    PumpWait(500);
    // Pressing OK while the file is still missing asks again.
    if (answer != kIdOk) return false;
  } while (!fs::exists(next, ec));
  return true;
}

}  // namespace

int ProcessSaveFailures() { return g_process_save_failures; }

UnpackResult Unpack(const UnpackRequest& request) {
  const auto started = std::chrono::steady_clock::now();
  std::string base = request.package.string();
  // The ".001" ending is stripped, so "setup.exe.001" names its later parts "setup.exe.002" and
  // onward.
  if (EndsWithText(base, ".001")) base.resize(base.size() - 4);
  UnpackResult result;
  if (request.progress) request.progress->Callback(0, 0, 1, 0);

  // Every part present now is walked before anything is written.
  std::error_code ec;
  // A throw during this walk comes before the folder is touched. The walk stops at the first
  // missing part or at a part without flag bit 2.
  for (int k = 1;; ++k) {
    const fs::path name = k == 1 ? request.package : fs::path(PartName(base, k));
    if (!fs::exists(name, ec)) break;
    if (!(OpenPart(name, k == 1).located.trailer.flags & 2)) break;
  }

  Extraction extraction(request, result);
  bool cancelled = false, folder_ready = false;
  try {
    fs::path name = request.package;
    for (int k = 1; fs::exists(name, ec);) {
      Part part = OpenPart(name, k == 1);
      const PackageTrailer& t = part.located.trailer;
      if (k == 1) DebugOut("FileInfo.FilesCount=" + std::to_string(t.item_count));
      // Each part's checksum is checked before extraction; a mismatch rolls back even the earlier
      // parts and returns a fresh UnpackResult.
      result.checksum_ok = ChecksumAccepted(PackageChecksum(name, t.length), t.checksum);
      if (!result.checksum_ok) {
        extraction.journal().Rollback();
        result = UnpackResult{};
        return result;
      }
      DebugOut("FileLen=" + std::to_string(part.located.end));
      if (t.magic == kPackageMagic) {
        if (k == 1 && request.progress) request.progress->Callback(0, int(t.item_count), 1, 0);
        // The folder is prepared once, at the first part carrying the package magic.
        if (!folder_ready) extraction.Begin();
        folder_ready = true;
        extraction.ExtractItems(part);
        // The agent copy is made only from the first part, and only when its name ends in ".exe"
        // or ".exe.001".
        if (k == 1 && !request.agent_name.empty() &&
            (EndsWithText(name.string(), ".exe") || EndsWithText(name.string(), ".exe.001")))
          WriteAgentCopy(part, request, result, extraction.journal());
      }
      if (!(t.flags & 2)) break;
      ++k;
      name = PartName(base, k);
      // The user is asked when forced or when the part is missing. A cancel keeps what was already
      // extracted but clears program.
      if ((request.force_prompt || !fs::exists(name, ec)) && !PromptForPart(request, name, k)) {
        cancelled = true;
        break;
      }
      if (request.progress) request.progress->Callback(1, 0, 0, 0);
    }
  } catch (...) {
    extraction.journal().Rollback();
    throw;
  }
  // Only newly created files are counted; appended files are not.
  result.files_created = extraction.journal().FilesMade();
  if (cancelled) result.program.clear();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  DebugOut("UnCompressTime: " + std::to_string(ms.count()) + " MS");
  DebugOut("");
  if (QCoreApplication::instance()) PumpWait(500);  // lets the window show the full bars
  return result;
}

}  // namespace stub

/*
 * Reads ZIP archives through libzip after finding the end record itself. ReadEndRecord scans the
 * file's tail for the record and works out how many bytes stand in front of the archive, and
 * OpenArchive gives libzip a file source that starts there. ListZipArchive and ZipArchiveIsWhole
 * each use that pair once. ExtractZip builds an Extractor whose Run selects entries by pattern and
 * checks their declared sizes against the limit and the free space before any callback, then
 * extracts the entries one by one through PathInside, MakeFoldersInside and an AtomicFile. A
 * callback answer of -1 throws Cancelled, which unwinds through every step back to Run.
 */
#include "common/zip_archive.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zip.h>

#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

#include "common/atomic_file.h"

namespace sky {
namespace {
namespace fs = std::filesystem;

// ---- The end record ----

constexpr uint32_t kEndSignature = 0x06054B50;
// The fixed part of the end record; a comment of up to 65535 bytes can follow it because its
// length is a 16-bit field, so the record lies within the last 22 + 65535 bytes.
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 65535;
// The ZIP64 locator's size is used to look for its signature directly in front of the end record.
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr size_t kZip64LocatorSize = 20;

// Little-endian readers: Le32 joins two Le16 values, so the bytes 50 4B 05 06 read as
// kEndSignature.
uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const unsigned char* p) { return Le16(p) | Le16(p + 2) << 16; }

struct EndRecord {
  uint64_t position = 0;  // of the record in the file [bytes]
  uint32_t this_disk = 0, directory_disk = 0, total_entries = 0;
  std::string comment;
  // Zero unless the stored directory offset shows data in front of the archive (see below).
  uint64_t archive_start = 0;  // bytes in front of the archive
};

[[noreturn]] void NotAnArchive(const fs::path& archive) {
  throw ZipFormatError(ZipFormatError::Kind::NotAnArchive, archive.string() + " is not a ZIP archive");
}

// The end record, searched backwards from the end of the file past an archive comment.
EndRecord ReadEndRecord(const fs::path& archive) {
  std::ifstream in(archive, std::ios::binary);
  std::error_code ec;
  uint64_t size = fs::file_size(archive, ec);
  if (!in || ec || size < kEndRecordSize) NotAnArchive(archive);
  // A file of 100 bytes gives a tail of 100; a file of 1 MB gives a tail of 65557.
  uint64_t tail_size = std::min<uint64_t>(size, kEndRecordSize + kMaxCommentSize);
  std::string tail(tail_size, '\0');
  in.seekg(std::streamoff(size - tail_size));
  if (!in.read(tail.data(), std::streamsize(tail_size))) NotAnArchive(archive);
  const auto* bytes = reinterpret_cast<const unsigned char*>(tail.data());

  // Scans from the last place a whole record fits back to the tail's start, so the record nearest
  // the end wins; for a 22-byte file only offset 0 is checked.
  for (uint64_t at = tail_size - kEndRecordSize + 1; at-- > 0;) {
    const unsigned char* p = bytes + at;
    if (Le32(p) != kEndSignature) continue;
    EndRecord end;
    end.position = size - tail_size + at;
    end.this_disk = Le16(p + 4);
    end.directory_disk = Le16(p + 6);
    end.total_entries = Le16(p + 10);
    uint32_t directory_size = Le32(p + 12), directory_offset = Le32(p + 16);
    // Disk numbers above 1000 are taken as a signature that happens to appear inside other data.
    if (end.this_disk > 1000 || end.directory_disk > 1000) NotAnArchive(archive);
    uint64_t comment_at = at + kEndRecordSize, comment_size = Le16(p + 20);
    // A comment length that runs past the end of the file leaves the comment empty but the record
    // valid.
    if (comment_at + comment_size <= tail_size) end.comment = tail.substr(comment_at, comment_size);
    // The directory ends where the end record starts, whatever its stored offset says; the
    // difference is data in front of the archive. ZIP64 keeps its numbers elsewhere (libzip's).
    // A ZIP64 locator right in front says so too, whatever real values the record holds.
    bool zip64 = directory_offset == 0xFFFFFFFF || directory_size == 0xFFFFFFFF ||
                 (at >= kZip64LocatorSize && Le32(p - kZip64LocatorSize) == kZip64LocatorSignature);
    // Example: a record at 1000 with a 200-byte directory stored at offset 700 gives archive_start
    // 1000 − 200 − 700 = 100. When the subtraction gives exactly the stored offset, archive_start
    // stays 0.
    if (end.this_disk == 0 && !zip64 && directory_size <= end.position &&
        end.position - directory_size > directory_offset)
      end.archive_start = end.position - directory_size - directory_offset;
    return end;
  }
  NotAnArchive(archive);
}

// ---- libzip ----

struct ZipCloser {
  // The archive is opened read-only, so it is discarded instead of closed and nothing is written
  // back.
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// The archive that starts `start` bytes into the file; null when libzip cannot read it.
ZipArchive OpenArchive(const fs::path& archive, uint64_t start) {
  zip_error_t error;
  zip_error_init(&error);
  // A length of -1 makes the source run from `start` to the end of the file.
  zip_source_t* source = zip_source_file_create(archive.c_str(), start, -1, &error);
  zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  // A source that zip_open_from_source did not accept stays the caller's, so it is freed here.
  if (source && !zip) zip_source_free(source);
  zip_error_fini(&error);
  return ZipArchive(zip);
}

// ---- Entry names ----

// The entry's path below `target`, or nothing when its name could lead out of it: a "..",
// an absolute path, a drive letter. "\" separates folders as on Windows.
std::optional<fs::path> PathInside(const fs::path& target, std::string_view name) {
  // A leading separator would make an absolute path.
  if (name.empty() || name[0] == '/' || name[0] == '\\') return std::nullopt;
  fs::path path = target;
  for (size_t begin = 0; begin <= name.size();) {
    size_t end = std::min(name.find_first_of("/\\", begin), name.size());
    std::string_view part = name.substr(begin, end - begin);
    // ".." is refused in any part; a colon only in the first part, where it would name a drive.
    if (part == ".." || (begin == 0 && part.find(':') != std::string_view::npos)) return std::nullopt;
    // Empty and "." parts are skipped, so "a//./b" becomes target/a/b.
    if (!part.empty() && part != ".") path /= std::string(part);
    begin = end + 1;
  }
  // A name made only of separators and dots (such as "./") would name the target itself.
  if (path == target) return std::nullopt;
  return path;
}

// Makes the folders from `target` down to `folder`. Each must be a real folder: a link there
// could lead anywhere. False when one cannot be made or is something else.
bool MakeFoldersInside(const fs::path& target, const fs::path& folder) {
  fs::path path = target;
  // `folder` comes from PathInside, so every part here is a plain name below `target`.
  for (const fs::path& part : folder.lexically_relative(target)) {
    if (part == ".") continue;
    path /= part;
    std::error_code ec;
    // symlink_status does not follow a link, so a link reports as a link and is refused below.
    fs::file_type type = fs::symlink_status(path, ec).type();
    if (type == fs::file_type::not_found) {
      // create_directory returning false without an error means the folder exists after all, which
      // is accepted.
      if (!fs::create_directory(path, ec) && ec) return false;
    } else if (type != fs::file_type::directory) {
      return false;
    }
  }
  return true;
}

bool MatchesPattern(const std::vector<std::string>& patterns, const char* name) {
  for (const std::string& pattern : patterns)  // "*.*" takes names without a dot too, as on Windows
    if (pattern == "*.*" || fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0) return true;
  return false;
}

bool IsSymbolicLink(zip_t* zip, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return false;
  // For entries made on Unix, the upper 16 bits of the external attributes hold the file mode.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

bool IsFailure(UnzipFileResult result) { return result >= 4 && result <= 9; }

// ---- The extractor ----

struct Cancelled {};  // the callback asked to stop

// Bytes that may still be written below `folder`; the largest number when unknown.
uint64_t FreeSpace(const fs::path& folder) {
  struct statvfs info;
  if (statvfs(folder.c_str(), &info) != 0) return UINT64_MAX;
  // f_bavail counts blocks free to an unprivileged process; each is f_frsize bytes.
  return uint64_t(info.f_bavail) * info.f_frsize;
}

class Extractor {
 public:
  explicit Extractor(const UnzipCommand& command) : command_(command) {}

  UnzipResult Run() {
    EndRecord end;
    try {
      // Both failures here return before any callback, as kUnzipCannotOpen promises.
      end = ReadEndRecord(command_.archive);
    } catch (const ZipFormatError&) {
      return kUnzipCannotOpen;
    }
    ZipArchive zip = OpenArchive(command_.archive, end.archive_start);
    if (!zip) return kUnzipCannotOpen;
    zip_ = zip.get();

    std::vector<zip_uint64_t> selected;
    uint64_t total = 0;
    // A free space that statvfs cannot report leaves max_total_bytes as the only bound.
    const uint64_t limit = std::min(command_.max_total_bytes, FreeSpace(command_.target));
    zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t stat;
      if (zip_stat_index(zip_, zip_uint64_t(i), 0, &stat) != 0) return kUnzipCannotOpen;
      if (!MatchesPattern(command_.file_patterns, stat.name)) continue;
      selected.push_back(zip_uint64_t(i));
      // Selection stops at the first entry that pushes the sum over the limit, before any
      // callback; an addition that overflows counts as too large.
      if (__builtin_add_overflow(total, stat.size, &total) || total > limit) return kUnzipTooLarge;
    }
    try {
      Report(UnzipAction::FileCount, int64_t(selected.size()));
      Report(UnzipAction::TotalSize, int64_t(total));
      bool all_ok = true;
      for (zip_uint64_t index : selected) {
        UnzipFileResult result = ExtractEntry(index);
        Report(UnzipAction::FileFinished, result);
        // A failed entry does not stop the ones after it; it only changes the final result.
        all_ok = all_ok && !IsFailure(result);
      }
      Report(UnzipAction::End, 0);
      return all_ok ? kUnzipOk : kUnzipSomeFilesFailed;
    } catch (const Cancelled&) {
      return kUnzipCancelled;
    }
  }

 private:
  void Call(UnzipCallbackRecord& record) {
    // The record is passed by reference so the caller's answers (flags, number, text) can be read
    // back.
    if (command_.callback(record) == -1) throw Cancelled();
  }
  void Report(UnzipAction action, int64_t number, std::string text = {}) {
    UnzipCallbackRecord record{action, 0, number, std::move(text)};
    Call(record);
  }

  UnzipFileResult ExtractEntry(zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_index(zip_, index, 0, &stat);
    std::string name = stat.name;
    // Item is reported before any check, so every selected entry gets Item and FileFinished.
    Report(UnzipAction::Item, 0, name);

    // PathInside refuses an empty name, which makes name.back() below well-defined.
    std::optional<fs::path> path = PathInside(command_.target, name);
    if (!path) return kUnzipFileUnsafeName;
    if (IsSymbolicLink(zip_, index)) return kUnzipFileUnsupported;
    bool folder_entry = name.back() == '/' || name.back() == '\\';
    // A folder entry makes its own folder; a file entry only its parent.
    if (!MakeFoldersInside(command_.target, folder_entry ? *path : path->parent_path()))
      return kUnzipFileUnsafeName;
    if (folder_entry) return kUnzipFileOk;

    struct stat existing;
    // lstat does not follow a link, so a link at the path counts as an existing file.
    if (lstat(path->c_str(), &existing) == 0) {
      if (S_ISDIR(existing.st_mode)) return kUnzipFileWriteFailed;
      UnzipCallbackRecord question{UnzipAction::Overwrite, 0, 0, name};
      // flags bit 0 tells the caller that the entry is newer than the file on disk.
      if ((stat.valid & ZIP_STAT_MTIME) && existing.st_mtime < stat.mtime) question.flags = 1;
      Call(question);
      // Only an answer of 1 overwrites; the default 0 keeps the file.
      if (question.number != 1) return kUnzipFileKept;
    }

    bool encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    ZipFile file(encrypted ? OpenEncrypted(index, name) : zip_fopen_index(zip_, index, 0));
    if (!file) {
      // The reason is read from libzip's archive error, which OpenEncrypted also sets when no
      // password is given.
      int code = zip_error_code_zip(zip_get_error(zip_));
      if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD) return kUnzipFileNoPassword;
      if (code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_ENCRNOTSUPP) return kUnzipFileUnsupported;
      return kUnzipFileDamaged;
    }
    return WriteEntry(file.get(), stat, *path);
  }

  // Opens an encrypted entry with the command's password, else with what the user gives on
  // up to three requests. Null without a right password (libzip's error says why).
  zip_file_t* OpenEncrypted(zip_uint64_t index, const std::string& name) {
    std::string password = command_.password;
    // With no command password, each wrong answer lowers `tries`, so the user is asked with 3, 2
    // and 1, and after the third wrong password libzip's wrong-password error is returned. Any
    // error other than a wrong password returns at once.
    for (int64_t tries = 3;;) {
      if (!password.empty()) {
        zip_file_t* file = zip_fopen_index_encrypted(zip_, index, 0, password.c_str());
        if (file || zip_error_code_zip(zip_get_error(zip_)) != ZIP_ER_WRONGPASSWD) return file;
      }
      if (tries <= 0) return nullptr;
      UnzipCallbackRecord request{UnzipAction::PasswordRequest, 0, tries, name};
      Call(request);
      // A refused request is recorded as "no password", which ExtractEntry turns into
      // kUnzipFileNoPassword.
      if (!(request.flags & 1) || request.text.empty()) {
        zip_error_set(zip_get_error(zip_), ZIP_ER_NOPASSWD, 0);
        return nullptr;
      }
      password = request.text;
      // The caller may lower the count of tries left, but never raise it.
      tries = std::min(request.number, tries - 1);
    }
  }

  UnzipFileResult WriteEntry(zip_file_t* file, const zip_stat_t& stat, const fs::path& path) {
    // Held in an optional so that a failing constructor is caught below like a failing write.
    std::optional<AtomicFile> out;
    try {
      out.emplace(path);
      std::array<char, 1 << 16> buffer;
      uint64_t size = 0;
      zip_int64_t n;
      while ((n = zip_fread(file, buffer.data(), buffer.size())) > 0) {
        size += uint64_t(n);
        // Declared sizes bound what is written (their sum was checked against the limit).
        if (size > stat.size) return kUnzipFileDamaged;
        out->Write(std::string_view(buffer.data(), size_t(n)));
        Report(UnzipAction::BytesDone, n);
      }
      if (n == 0 && size != stat.size) return kUnzipFileDamaged;  // ends short
      if (n < 0) {
        // libzip reports a checksum mismatch only after the last data is read, so the whole file
        // has been written by then.
        if (zip_error_code_zip(zip_file_get_error(file)) != ZIP_ER_CRC) return kUnzipFileDamaged;
        UnzipCallbackRecord question{UnzipAction::CrcError, 0, 0, stat.name};
        Call(question);
        if (!(question.flags & 1)) return kUnzipFileCrcRefused;
      }
      if (stat.valid & ZIP_STAT_MTIME) {  // the entry's age, for later overwrite questions
        // The access time is left as it is; only the modification time becomes the entry's.
        const timespec times[2] = {{0, UTIME_OMIT}, {stat.mtime, 0}};
        futimens(out->Descriptor(), times);
      }
      // Commit comes after futimens, so the committed file carries the entry's time.
      out->Commit();
      return kUnzipFileOk;
    } catch (const std::runtime_error&) {
      return kUnzipFileWriteFailed;
    }
  }

  // A reference: the Extractor must not outlive the command, as in ExtractZip's temporary.
  const UnzipCommand& command_;
  // Borrowed from the ZipArchive that Run owns; valid only during Run.
  zip_t* zip_ = nullptr;
};

}  // namespace

ZipListing ListZipArchive(const fs::path& archive) {
  // A ZipFormatError of kind NotAnArchive passes to the caller from here.
  EndRecord end = ReadEndRecord(archive);
  ZipListing listing;
  listing.comment = end.comment;
  // An archive whose end record counts no entries is listed without opening it in libzip.
  if (end.total_entries == 0) return listing;
  // For a multi-disk archive only the comment and the flag are returned.
  if (end.this_disk != end.directory_disk) {
    listing.multi_disk = true;
    return listing;
  }
  auto bad_directory = [&] {
    return ZipFormatError(ZipFormatError::Kind::BadDirectory,
                          "cannot read the directory of " + archive.string());
  };
  ZipArchive zip = OpenArchive(archive, end.archive_start);
  if (!zip) throw bad_directory();
  zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &stat) != 0) throw bad_directory();
    listing.entries.push_back({stat.name, stat.size, stat.comp_size,
                               stat.encryption_method != ZIP_EM_NONE});
  }
  return listing;
}

bool ZipArchiveIsWhole(const fs::path& archive) {
  try {
    // A file that is not an archive throws from ReadEndRecord and ends up as false below.
    ZipArchive zip = OpenArchive(archive, ReadEndRecord(archive).archive_start);
    if (!zip) return false;
    std::array<char, 1 << 16> buffer;
    zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t stat;
      if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &stat) != 0) return false;
      if (stat.encryption_method != ZIP_EM_NONE) continue;  // no password to check it with
      ZipFile file(zip_fopen_index(zip.get(), zip_uint64_t(i), 0));
      if (!file) return false;
      uint64_t total = 0;
      zip_int64_t n;
      while ((n = zip_fread(file.get(), buffer.data(), buffer.size())) > 0) total += uint64_t(n);
      if (n < 0 || total != stat.size) return false;
    }
    return true;
  } catch (const ZipFormatError&) {
    return false;
  }
}

std::string EmptyZipArchive() {
  std::string record(kEndRecordSize, '\0');
  // The disk, entry, size, offset and comment-length fields stay zero, so ReadEndRecord accepts
  // the record and ListZipArchive lists no entries.
  record[0] = 0x50, record[1] = 0x4B, record[2] = 0x05, record[3] = 0x06;
  return record;
}

// The Extractor holds a reference to `command`, which outlives this call.
UnzipResult ExtractZip(const UnzipCommand& command) { return Extractor(command).Run(); }

}  // namespace sky

#pragma once
// ZIP archives over libzip: listing, and an extractor that reports through a callback of
// numbered actions (the protocol of the unzip libraries desktop programs used to load).
//
// Nothing is ever written outside the target folder: entry names that climb out of it ("..",
// absolute paths, drive letters), symbolic-link entries and links already in the folder are
// refused. Every file is written to a temporary name and renamed when complete. Data in front
// of the archive (a self-extractor's stub) is skipped. The process's current folder is never
// changed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sky {

// ---- Listing ----

struct ZipEntry {
  std::string name;              // as stored, "/" between folders
  uint64_t size = 0;             // uncompressed [bytes]
  uint64_t compressed_size = 0;  // [bytes]
  bool encrypted = false;
};

struct ZipListing {
  std::vector<ZipEntry> entries;  // empty for a multi-disk archive
  std::string comment;
  bool multi_disk = false;
};

struct ZipFormatError : std::runtime_error {
  enum class Kind {
    NotAnArchive,    // no end record, or implausible disk numbers
    BadDirectory,    // the central directory cannot be read
  };
  ZipFormatError(Kind k, const std::string& text) : std::runtime_error(text), kind(k) {}
  Kind kind;
};

// Throws ZipFormatError.
ZipListing ListZipArchive(const std::filesystem::path& archive);

// Whether `archive` is complete: its end record and directory read, and every entry's data
// inflates to its declared size with its checksum.
bool ZipArchiveIsWhole(const std::filesystem::path& archive);

// The 22 bytes of an archive without entries.
std::string EmptyZipArchive();

// ---- Extraction ----

enum class UnzipAction : int32_t {
  Item = 1,             // text: the entry about to be extracted
  BytesDone = 2,        // number: bytes written since the last report
  End = 3,              // all entries handled
  Trace = 4,            // text: a trace line (this extractor writes none)
  FileCount = 5,        // number: entries selected
  TotalSize = 6,        // number: their uncompressed size [bytes]
  PasswordRequest = 8,  // text: entry; number: tries left (3 on the first request).
                        //   Answer: flags bit 0 set, the password in text, number lowered.
  CrcError = 9,         // text: entry. Answer: flags bit 0 = keep the file anyway.
  Overwrite = 10,       // text: entry; flags bit 0: the existing file is older than the entry.
                        //   Answer in number: 1 overwrite, 0 keep.
  FileFinished = 11,    // number: low byte an UnzipFileResult
};

// Outcome of one entry, in the low byte of the FileFinished number; 4..9 are failures.
enum UnzipFileResult : int32_t {
  kUnzipFileOk = 0,
  kUnzipFileKept = 1,         // the existing file was kept (overwrite answered 0)
  kUnzipFileUnsafeName = 4,   // the entry would land outside the target folder
  kUnzipFileDamaged = 5,      // unreadable or undecodable data
  kUnzipFileCrcRefused = 6,   // CRC error and the file was not kept
  kUnzipFileNoPassword = 7,   // encrypted, and no right password was given
  kUnzipFileWriteFailed = 8,  // the file could not be written
  kUnzipFileUnsupported = 9,  // a symbolic link, or a method the extractor cannot decode
};

enum UnzipResult : int32_t {
  kUnzipOk = 0,
  kUnzipSomeFilesFailed = 1,
  kUnzipCannotOpen = 2,  // not an archive or a damaged directory; no callback was made
  kUnzipCancelled = 3,   // the callback asked to stop
  kUnzipTooLarge = 4,    // the entries declare more than the limit or the free space; no
                         // callback was made
};

struct UnzipCallbackRecord {
  UnzipAction action;
  uint32_t flags = 0;
  int64_t number = 0;
  std::string text;
};

// Returns -1 to stop the extraction, else 0.
using UnzipCallback = std::function<int32_t(UnzipCallbackRecord&)>;

struct UnzipCommand {
  std::filesystem::path archive;
  std::vector<std::string> file_patterns;  // wildcards, ASCII case ignored; "*.*" takes all
  std::filesystem::path target;         // an existing folder
  std::string password;                 // tried first on encrypted entries, when not empty
  UnzipCallback callback;
  uint64_t max_total_bytes = 2ull << 30;  // of all entries selected; free space bounds it too
};

// Extracts the entries that match a file pattern, in archive order. The callback hears
// FileCount and TotalSize, then per entry Item, [Overwrite], [PasswordRequest...],
// BytesDone..., [CrcError], FileFinished, and last End. An entry whose data inflates past its
// declared size or ends short of it is damaged; declared sizes are never trusted further.
UnzipResult ExtractZip(const UnzipCommand& command);

}  // namespace sky

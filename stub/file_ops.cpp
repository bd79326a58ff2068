/*
 * POSIX file helpers for the stub: positional and whole-file reads, and chunked writes with a
 * progress callback and optional DOS timestamp. It also provides free-space queries and recursive
 * name searches that do not enter linked folders. Files are deleted by wildcard or by tree, and
 * the stub itself can be removed at process exit. Descriptor owns one file descriptor and closes
 * it on reset or move-assignment. Failures come back as false, an empty path, 0 or nullopt; the
 * filesystem calls use their error_code forms.
 */
#include "stub/file_ops.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <utility>

#include "common/folders.h"
#include "stub/field_list.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kMiB = 1048576;

bool SetDosDate(const fs::path& path, uint32_t dos_date) {
  // Access and modification times are both set to the DOS time, with zero nanoseconds.
  const timespec t{time_t(UnixTimeFromDos(dos_date)), 0};
  const timespec times[2] = {t, t};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A return of 0 or -1, including an interrupted call, ends the write as a failure.
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

fs::path NearestExisting(fs::path path) {
  std::error_code ec;
  // Climbs toward the root until something exists; the parent test stops at "/", whose parent is
  // itself. A relative path that runs out yields ".".
  while (!path.empty() && !fs::exists(path, ec) && path != path.parent_path())
    path = path.parent_path();
  return path.empty() ? fs::path(".") : path;
}

}  // namespace

// The moved-from object holds -1, so its reset or destructor closes nothing.
Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this guard a self-move would close the very descriptor being kept.
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Descriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ReadAt(int fd, void* buffer, size_t n, uint64_t position) {
  for (size_t got = 0; got < n;) {
    // pread leaves the file offset untouched. A return of 0 (end of file before n bytes) counts as
    // failure.
    const ssize_t r = pread(fd, static_cast<char*>(buffer) + got, n - got, off_t(position + got));
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

uint64_t FileSizeByName(const fs::path& path) {
  struct stat st {};
  // lstat does not follow a final link, so a link, folder or missing file gives 0.
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
}

std::optional<std::string> ReadFileRange(const fs::path& path, uint64_t n, uint64_t offset) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> result;
  // An offset at or past the end gives nullopt, so an empty file never yields data.
  if (fstat(fd, &st) == 0 && offset < uint64_t(st.st_size)) {
    const uint64_t available = uint64_t(st.st_size) - offset;
    // n == 0 means up to the end; a request past the end gives nothing rather than a short read.
    // For a 100-byte file at offset 40, n 0 gives 60 bytes and n 70 gives nullopt.
    if (n == 0 || n <= available) {
      std::string bytes(n == 0 ? available : n, '\0');
      if (ReadAt(fd, bytes.data(), bytes.size(), offset)) result = std::move(bytes);
    }
  }
  ::close(fd);
  return result;
}

uint64_t WriteChunkSize(uint64_t size) {
  const uint64_t tenth = size / 10;
  // Aims at about ten progress steps, at least 1 KiB and at most 1 MiB: 5 MiB gives 524288, 5000
  // bytes gives 1024, 500 gives 500, and 0 gives 0 (raised to 1 by the caller).
  if (tenth <= 1024) return std::min<uint64_t>(1024, size);
  return std::min(tenth, kMiB);
}

bool WriteFileData(const fs::path& path, std::string_view bytes, uint32_t dos_date, bool append,
                   const WriteProgress& progress) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) return false;
  bool complete;
  // Pieces are used when there is a callback or more than 1 MiB of data; otherwise one WriteAll
  // does it.
  if (progress || bytes.size() > kMiB) {
    const uint64_t chunk = std::max<uint64_t>(1, WriteChunkSize(bytes.size()));
    bool cancel = false;
    uint64_t written = 0;
    // The callback runs with 0 written before the first piece and after each one; setting cancel
    // stops the loop, and a partial write is reported as incomplete.
    if (progress) progress(bytes.size(), 0, cancel);
    while (written < bytes.size() && !cancel) {
      const std::string_view piece = bytes.substr(written, chunk);
      if (!WriteAll(fd, piece)) break;
      written += piece.size();
      if (progress) progress(bytes.size(), written, cancel);
    }
    complete = written == bytes.size();
  } else {
    complete = WriteAll(fd, bytes);
  }
  // Close always runs, and a failed close also counts as failure.
  complete = ::close(fd) == 0 && complete;
  // The timestamp is applied only to complete writes, and its own failure is ignored.
  if (complete && dos_date != 0) SetDosDate(path, dos_date);
  return complete;
}

bool AppendText(const fs::path& path, std::string_view text, uint32_t dos_date) {
  return WriteFileData(path, text, dos_date, true);
}

std::string BareFileName(std::string_view path, bool all) {
  std::string name(path.substr(
      path.find_last_of("\\/") == std::string_view::npos ? 0 : path.find_last_of("\\/") + 1));
  // With all=true, cuts at the first dot ("a.tar.gz" gives "a"); otherwise at the last ("a.tar").
  const size_t dot = all ? name.find('.') : name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

double DiskFreeSpace(const fs::path& path) {
  struct statvfs vfs {};
  if (statvfs(NearestExisting(path).c_str(), &vfs) != 0) return 0;
  // f_bavail counts the blocks open to unprivileged users, times the fragment size in bytes. The
  // path need not exist yet, because its nearest existing ancestor is queried.
  return double(vfs.f_bavail) * double(vfs.f_frsize);
}

uint32_t ClusterSize(const fs::path& path) {
  struct statvfs vfs {};
  if (statvfs(NearestExisting(path).c_str(), &vfs) != 0) return 0;
  return uint32_t(vfs.f_bsize);
}

fs::path FindFileInTree(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  // symlink_status lets a link, even a dangling one, count as found. The exact name is tried at
  // this level first, then subfolders depth-first, without entering linked folders, so link loops
  // cannot recurse.
  if (fs::exists(fs::symlink_status(folder / name, ec))) return folder / name;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_directory(ec) && !entry.is_symlink(ec))
      if (fs::path hit = FindFileInTree(entry.path(), name); !hit.empty()) return hit;
  return {};
}

fs::path FindDirInTree(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  // Unlike FindFileInTree, folder names are compared without ASCII case, and the starting folder
  // itself can match.
  if (SameText(folder.filename().string(), name)) return folder;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_directory(ec) && !entry.is_symlink(ec))
      if (fs::path hit = FindDirInTree(entry.path(), name); !hit.empty()) return hit;
  return {};
}

bool DeleteFiles(const fs::path& mask) {
  // "*.*" is taken as every file, since fnmatch would otherwise require a dot in the name.
  const std::string pattern = mask.filename().string() == "*.*" ? "*" : mask.filename().string();
  bool tried = false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(mask.parent_path(), ec)) {
    // Real subfolders are skipped; a link to a folder is matched and removed as a link.
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) continue;
    if (fnmatch(pattern.c_str(), entry.path().filename().c_str(), FNM_CASEFOLD) != 0) continue;
    tried = true;
    fs::remove(entry.path(), ec);  // errors of single files are ignored
  }
  // Reports whether any entry matched, not whether every removal succeeded.
  return tried;
}

bool DeleteTree(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || !fs::exists(fs::symlink_status(folder, ec))) return false;
  fs::remove_all(folder, ec);  // removes links themselves, never their targets
  // Success means nothing of that name remains, link or not.
  return !fs::exists(fs::symlink_status(folder, ec));
}

void DeleteMySelf(const fs::path& self, bool remove_folder) {
  // Statics are shared with the atexit handler, which cannot capture. A later call replaces the
  // file, and it can only turn folder removal on, never off.
  static fs::path file;
  static bool folder_too = false;
  static bool registered = false;
  file = self;
  folder_too = folder_too || remove_folder;
  if (registered) return;
  registered = true;
  // Registered once, so the handler runs once at normal process exit.
  std::atexit([] {
    std::error_code ec;
    fs::remove(file, ec);
    if (folder_too) fs::remove(file.parent_path(), ec);  // only when nothing else is left in it
  });
}

bool EjectCD(const fs::path&) { return false; }

}  // namespace stub

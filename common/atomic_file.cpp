/*
 * Replaces files so that a reader sees either the old content or the whole new content. AtomicFile
 * writes into a temporary in the target's folder, named after the target plus this process's id,
 * and Commit syncs, closes and renames it over the target. Its destructor unlinks the temporary
 * unless Commit finished. Write may run any number of times before Commit, and WriteFileAtomically
 * runs that sequence for one buffer. FileLock holds an exclusive flock for its lifetime, and
 * ReadWholeFile returns a file's bytes or throws.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace sky {
namespace {

constexpr std::string_view kTemporaryMark = ".partial-";

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// The owner of a temporary name "<name>.partial-<pid>-XXXXXX", or 0 when `name` is none.
pid_t TemporaryOwner(std::string_view name) {
  // For "a.partial-123-Ab9xQz", rest is "123-Ab9xQz", the dash is at 3 and the suffix has six
  // characters, so the owner is 123; a non-numeric or zero id gives 0.
  size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos) return 0;
  std::string_view rest = name.substr(mark + kTemporaryMark.size());
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos || rest.size() - dash - 1 != 6) return 0;
  pid_t pid = 0;
  auto r = std::from_chars(rest.data(), rest.data() + dash, pid);
  return r.ec == std::errc() && r.ptr == rest.data() + dash && pid > 0 ? pid : 0;
}

}  // namespace

std::string TemporaryPattern(const std::filesystem::path& target) {
  return target.string() + std::string(kTemporaryMark) + std::to_string(getpid()) + "-XXXXXX";
}

void RemoveStaleTemporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    pid_t owner = TemporaryOwner(it->path().filename().string());
    // Signal 0 only probes. A temporary is removed only when its owner is gone (ESRCH), so one
    // owned by a live process, or by another user's process (EPERM), stays.
    if (owner != 0 && kill(owner, 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      std::filesystem::remove_all(it->path(), ignored);
    }
  }
}

std::filesystem::path FollowLinks(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  std::error_code ec;
  // At most 40 hops, so a loop of links ends. A relative link resolves against the link's own
  // folder, and the last path reached is returned.
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
    std::filesystem::path next = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

AtomicFile::AtomicFile(std::filesystem::path target, unsigned mode)
    : target_(FollowLinks(target)) {
  std::filesystem::path folder = target_.parent_path();
  RemoveStaleTemporaries(folder.empty() ? "." : folder);
  std::string pattern = TemporaryPattern(target_);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) Fail("Cannot create", pattern);
  temp_ = name.data();
  // mkstemp creates the file as 0600, and fchmod then gives it `mode`.
  fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(temp_.c_str());
}

void AtomicFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", target_);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void AtomicFile::Commit() {
  if (fsync(fd_) != 0) Fail("Cannot write", target_);
  // fd_ is cleared before close, so the destructor never closes it a second time. On any failure
  // committed_ stays false, the destructor unlinks the temporary, and the target is left as it
  // was.
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) Fail("Cannot write", target_);
  if (rename(temp_.c_str(), target_.c_str()) != 0) Fail("Cannot replace", target_);
  committed_ = true;
}

void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         unsigned mode) {
  AtomicFile file(target, mode);
  file.Write(bytes);
  file.Commit();
}

FileLock::FileLock(const std::filesystem::path& path) {
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) Fail("Cannot open", path);
  // Retries when interrupted. For other errors it restores errno after closing, so the message
  // reports flock's error.
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    close(fd_);
    errno = error;
    Fail("Cannot lock", path);
  }
}

FileLock::~FileLock() { close(fd_); }  // closing releases the lock

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end sets eof and fail, which is normal; only bad() marks a read error.
  if (in.bad()) throw std::runtime_error("Cannot read " + path.string());
  return bytes;
}

}  // namespace sky

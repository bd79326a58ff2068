#pragma once
// Files that are replaced whole or not at all: the bytes go to a temporary file beside the
// target, are flushed, and only then renamed over it. A crash, a full disk or a failed
// transfer never leaves a half-written file under the target's name. A target that is a symbolic
// link stays one: its final target is replaced. Temporary names are "<target>.partial-<pid>-XXXXXX",
// so the next save into the folder can remove those that killed processes left behind.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sky {

class AtomicFile {
 public:
  // Creates the temporary file beside `target` with `mode` (e.g. 0600 for private files).
  // Throws std::runtime_error when it cannot be created.
  explicit AtomicFile(std::filesystem::path target, unsigned mode = 0644);
  ~AtomicFile();  // removes the temporary file unless Commit succeeded
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(std::string_view bytes);  // throws on a write error
  // Flushes to disk and renames over the target. Throws on failure (the target stays as it was).
  void Commit();

  const std::filesystem::path& TemporaryPath() const { return temp_; }
  int Descriptor() const { return fd_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// The mkstemp/mkdtemp pattern of a temporary file or folder beside `target` owned by this process.
std::string TemporaryPattern(const std::filesystem::path& target);

// Removes the temporary files and folders in `folder` whose owning process no longer runs.
void RemoveStaleTemporaries(const std::filesystem::path& folder);

// `path`, or the final target of the symbolic links it names (a dangling one included).
std::filesystem::path FollowLinks(const std::filesystem::path& path);

// Writes `bytes` to `target` through an AtomicFile.
void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         unsigned mode = 0644);

// An exclusive advisory lock (flock) on the lock file `path`, created when missing, held for the
// object's lifetime. Programs that read, change and replace a shared file hold it around all three.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);  // waits; throws when it cannot lock
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// Reads a whole file; throws std::runtime_error naming the file when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace sky

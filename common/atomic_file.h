#pragma once
// Files that are replaced whole or not at all: the bytes go to a temporary file beside the
// target, are flushed, and only then renamed over it. A crash, a full disk or a failed
// transfer never leaves a half-written file under the target's name.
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

// Writes `bytes` to `target` through an AtomicFile.
void WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         unsigned mode = 0644);

// Reads a whole file; throws std::runtime_error naming the file when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace sky

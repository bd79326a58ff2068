#pragma once
// The stub's file layer: 64-bit sizes, whole-file reads and writes with DOS dates, chunked
// writing with progress and cancel, free space, tree search and delete. Failures are results
// (false, 0, empty), never exceptions. Tree walks never follow symbolic links.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace stub {

// An open file descriptor, closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  int get() const { return fd_; }
  void reset();

 private:
  int fd_;
};

// Reads exactly `n` bytes at `position`; false on an error or a short file.
bool ReadAt(int fd, void* buffer, size_t n, uint64_t position);

// Called before and after each chunk with (size, written so far); setting `cancel` stops.
using WriteProgress = std::function<void(uint64_t size, uint64_t written, bool& cancel)>;

uint64_t FileSizeByName(const std::filesystem::path& path);  // 0 when missing
// The bytes from `offset`, at most `n` (0 = all); nothing when the file is missing, the offset
// lies outside it or fewer bytes than asked could be read.
std::optional<std::string> ReadFileRange(const std::filesystem::path& path, uint64_t n,
                                         uint64_t offset);
// Writes (or appends) `bytes`; a non-zero DOS date becomes the modification time. Over 1 MiB,
// or with a progress routine, in chunks of WriteChunkSize. True when all was written.
bool WriteFileData(const std::filesystem::path& path, std::string_view bytes, uint32_t dos_date,
                   bool append, const WriteProgress& progress = {});
uint64_t WriteChunkSize(uint64_t size);
bool AppendText(const std::filesystem::path& path, std::string_view text, uint32_t dos_date = 0);
// The file name without its last extension, or without every extension.
std::string BareFileName(std::string_view path, bool all);
// Bytes free to the caller on the file system holding `path` (or its nearest existing parent).
double DiskFreeSpace(const std::filesystem::path& path);
// Block size of that file system (the cluster size); 0 when it cannot be asked.
uint32_t ClusterSize(const std::filesystem::path& path);
// folder/name when it exists, else the first hit in the subfolders, depth first; empty when none.
std::filesystem::path FindFileInTree(const std::filesystem::path& folder, std::string_view name);
// The folder itself when its name is `name`, else the first such subfolder, depth first.
std::filesystem::path FindDirInTree(const std::filesystem::path& folder, std::string_view name);
// Removes every file of the mask's folder whose name matches its pattern ("*", "?", without
// case, "*.*" matching all); links are removed, not followed. True when any delete was tried.
bool DeleteFiles(const std::filesystem::path& mask);
// Removes the tree (links are removed, not followed); true when it existed and is gone.
bool DeleteTree(const std::filesystem::path& folder);
// Removes the running stub's file `self` (and its folder when asked and then empty) when the
// program exits.
void DeleteMySelf(const std::filesystem::path& self, bool remove_folder);
// There is no medium to eject between the parts of a span set here: always false.
bool EjectCD(const std::filesystem::path& path);

}  // namespace stub

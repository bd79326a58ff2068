/*
 * Opens the file, reads its size, maps it read-only and closes the descriptor, which the mapping
 * does not need to stay valid; the destructor unmaps it.
 */
#include "quillmere/core/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qm {

MappedFile::MappedFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    // errno is saved before close can overwrite it.
    const int code = errno;
    if (fd >= 0) close(fd);
    throw std::runtime_error("Cannot open " + path + ": " + std::strerror(code));
  }
  size_ = size_t(st.st_size);
  // An empty file is not mapped, since mmap rejects length 0, so Data() stays null.
  if (size_ > 0) {
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;  // one pass through the page cache instead of a fault per page
#endif
    void* p = mmap(nullptr, size_, PROT_READ, flags, fd, 0);
    if (p == MAP_FAILED) {
      const int code = errno;
      close(fd);
      throw std::runtime_error("Cannot read " + path + ": " + std::strerror(code));
    }
    data_ = static_cast<const uint8_t*>(p);
  }
  close(fd);
}

MappedFile::~MappedFile() {
  if (data_) munmap(const_cast<uint8_t*>(data_), size_);
}

}  // namespace qm

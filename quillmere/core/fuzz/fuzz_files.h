/*
 * Gives the fuzz targets a scratch folder for each process under the system temporary folder,
 * created on first use. It also writes an input file as a text prefix followed by raw bytes, and
 * reads a file back whole.
 */
#pragma once
// Files of the fuzz targets: a private scratch folder per process and whole-file helpers.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qm::fuzz {

inline const std::string& ScratchFolder() {
  // Built once per process on the first call. The process id in the name keeps fuzzing processes
  // that run side by side apart.
  static const std::string folder = [] {
    auto dir = std::filesystem::temp_directory_path() / ("qm-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
  }();
  return folder;
}

inline void WriteInput(const std::string& path, const std::string& prefix, const uint8_t* data,
                       size_t size) {
  // Truncating means a short input leaves no tail from the previous, longer one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << prefix;
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

inline std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qm::fuzz

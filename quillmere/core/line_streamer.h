#pragma once
// Reads a large text stream line by line in chunks of 65537 bytes (a few hundred reads for an
// orbit file of several hundred thousand lines).
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace qm {

class TLineStreamer {
 public:
  // Reads the first chunk. With `owns`, the streamer deletes the stream when destroyed.
  TLineStreamer(std::istream* stream, bool owns);
  ~TLineStreamer();
  TLineStreamer(const TLineStreamer&) = delete;
  TLineStreamer& operator=(const TLineStreamer&) = delete;

  // The next line including its line feed (and the CR before it). Text after the last line
  // feed comes as a last line without one. NUL bytes are kept as data. Throws
  // std::out_of_range "TLineStreamer.GetLine: EOF Out-of-range" past the end.
  const std::string& GetLine();
  bool Eof() const;  // every line delivered and the stream at its end (EOF is a C macro)
  int64_t Position() const;
  int64_t Size() const;

 private:
  void ReadChunk();
  std::istream* stream_;
  bool owns_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  int32_t delivered_ = 0;
  int32_t available_ = 0;
  size_t index_ = 0;
  std::string tail_;
  std::vector<std::string> lines_;
};

}  // namespace qm

/*
 * Splits a stream into lines chunk by chunk. ReadChunk appends 65537-byte pieces to tail_, moves
 * every complete line into lines_, and keeps the unfinished rest in tail_. GetLine hands out
 * lines_ in order and refills when all of them are delivered. delivered_ and available_ count
 * lines over the whole stream, so Eof holds once they match and the read position has reached the
 * size measured in the constructor.
 */
#include "quillmere/core/line_streamer.h"

#include <stdexcept>

namespace qm {
namespace {
constexpr size_t kChunkBytes = 0x10001;
}

TLineStreamer::TLineStreamer(std::istream* stream, bool owns) : stream_(stream), owns_(owns) {
  // Reading starts where the stream already stands; a failed tellg gives -1, which is taken as 0.
  position_ = stream_->tellg();
  if (position_ < 0) position_ = 0;
  stream_->seekg(0, std::ios::end);
  size_ = stream_->tellg();
  stream_->seekg(position_);
  ReadChunk();
}

TLineStreamer::~TLineStreamer() {
  if (owns_) delete stream_;
}

void TLineStreamer::ReadChunk() {
  lines_.clear();
  index_ = 0;
  // A line longer than a chunk waits in the tail until its line feed (or the end) arrives.
  while (lines_.empty() && position_ < size_) {
    size_t old = tail_.size();
    tail_.resize(old + kChunkBytes);
    stream_->read(tail_.data() + old, std::streamsize(kChunkBytes));
    std::streamsize got = stream_->gcount();
    if (got <= 0 && stream_->bad()) throw std::runtime_error("TLineStreamer: read error");
    tail_.resize(old + size_t(got));
    position_ += got;
    // Setting the position to size_ ends the loop and lets the leftover tail become the last line.
    if (got <= 0) position_ = size_;  // the stream ended early (e.g. it shrank)
    size_t start = 0;
    for (size_t lf = tail_.find('\n'); lf != std::string::npos; lf = tail_.find('\n', start)) {
      lines_.emplace_back(tail_, start, lf + 1 - start);
      start = lf + 1;
    }
    tail_.erase(0, start);
  }
  // An unterminated rest becomes a line only once the end is reached.
  if (position_ >= size_ && !tail_.empty()) {
    lines_.push_back(std::move(tail_));
    tail_.clear();
  }
  available_ += int32_t(lines_.size());
}

const std::string& TLineStreamer::GetLine() {
  if (delivered_ == available_) {
    if (Eof()) throw std::out_of_range("TLineStreamer.GetLine: EOF Out-of-range");
    ReadChunk();
    // This catches a refill that found no text at all, for example a stream that ended exactly
    // here.
    if (index_ >= lines_.size()) throw std::out_of_range("TLineStreamer.GetLine: EOF Out-of-range");
  }
  ++delivered_;
  return lines_[index_++];
}

bool TLineStreamer::Eof() const { return delivered_ == available_ && position_ >= size_; }

int64_t TLineStreamer::Position() const { return position_; }
int64_t TLineStreamer::Size() const { return size_; }

}  // namespace qm

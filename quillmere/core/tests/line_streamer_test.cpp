/*
 * Tests that TLineStreamer returns a stream's bytes as a series of lines, each keeping its own
 * "\r\n" or "\n" ending. The cases cover NUL bytes inside a line, a line far longer than 64 KiB,
 * and a final piece with no line end, which still comes back as a line. Reading after Eof throws
 * std::out_of_range. The second constructor argument is true for a heap stream and false for one
 * the test borrows.
 */
#include "quillmere/core/line_streamer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qm {
namespace {

// Collects lines until Eof, so an empty input gives an empty list.
std::vector<std::string> AllLines(const std::string& bytes) {
  TLineStreamer reader(new std::istringstream(bytes), true);
  std::vector<std::string> lines;
  while (!reader.Eof()) lines.push_back(reader.GetLine());
  return lines;
}

TEST(LineStreamer, DeliversEveryByteInLines) {
  const std::string long_line = std::string(200000, 'x') + "\n";
  const std::string straddle = std::string(65530, 'y') + "\r\nshort\n";
  struct Case { std::string bytes; std::vector<std::string> lines; };
  const Case cases[] = {
      {"a\r\nb\r\n", {"a\r\n", "b\r\n"}},
      {"", {}},
      {"last line without end", {"last line without end"}},
      {std::string("nul\0inside\nnext\n", 16), {std::string("nul\0inside\n", 11), "next\n"}},
      {long_line + "z\n", {long_line, "z\n"}},
      {straddle, {std::string(65530, 'y') + "\r\n", "short\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(AllLines(c.bytes), c.lines);
}

TEST(LineStreamer, ReadingPastTheEndThrows) {
  TLineStreamer reader(new std::istringstream(""), true);
  EXPECT_TRUE(reader.Eof());
  EXPECT_THROW(reader.GetLine(), std::out_of_range);
  std::istringstream stream("one\n");
  TLineStreamer borrowed(&stream, false);
  EXPECT_EQ(borrowed.GetLine(), "one\n");
  // After the single line, Position and Size both equal the four bytes read.
  EXPECT_EQ(borrowed.Position(), 4);
  EXPECT_EQ(borrowed.Size(), 4);
  EXPECT_THROW(borrowed.GetLine(), std::out_of_range);
}

}  // namespace
}  // namespace qm

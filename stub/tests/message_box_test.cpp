// The message box's text, sizes, buttons and time-out choice.
#include "stub/window/message_box.h"

#include <gtest/gtest.h>

namespace stub {
namespace {

using Runs = std::vector<std::pair<int, int>>;

TEST(BoxText, BoldRunsAndMarkup) {
  struct Case {
    const char* raw;
    const char* text;
    Runs bold;
  };
  // Each bold run is a start offset and a length in the cleaned text. In "a <b>word</b> b", "word"
  // starts at 2 and is 4 long.
  const Case cases[] = {
      {"a <b>word</b> b", "a word b", {{2, 4}}},
      {"<<b>ERROR</b><P><P>x<P>", "ERROR\r\n\r\nx\r\n", {{0, 5}}},
      {"a </B> b", "a  b", {}},
      {"<B>x</B> and <b>yz</b>", "x and yz", {{0, 1}, {6, 2}}},
      {"</b>a<b>b", "ab", {}},
      {"t<T>u", "t\tu", {}},
  };
  for (const Case& c : cases) {
    const BoxText t = CleanBoxText(c.raw);
    EXPECT_EQ(t.text, c.text) << c.raw;
    EXPECT_EQ(t.bold, c.bold) << c.raw;
  }
}

TEST(BoxText, MeasuredLinesWrapEvery600Pixels) {
  struct Case {
    const char* text;
    int width, height;
  };
  const auto ten_per_char = [](std::string_view line) { return int(line.size()) * 10; };
  const std::string wide(120, 'w');  // a line of 1200 pixels
  // Each line is measured at 10 pixels per character, and the expected widths are the widest line
  // plus 10. Heights are 13 per line, and the 1200-pixel line is capped at 600 wide and takes
  // three lines.
  const Case cases[] = {
      {"abc", 40, 13},
      {"", 20, 13},                  // counts as one blank
      {"ab\r\nabcdef\r\n", 70, 26},  // a final empty line is not counted
      {wide.c_str(), 600, 39},
  };
  for (const Case& c : cases) {
    const TextExtent e = MeasureBoxText(c.text, ten_per_char, 13);
    EXPECT_EQ(e.width, c.width) << c.text;
    EXPECT_EQ(e.height, c.height) << c.text;
  }
}

TEST(BoxSizes, MarginsAndTheNarrowestBox) {
  struct Case {
    int w, h, width, height;
  };
  // Width is the text width plus 8, 54 and a margin of 128 or 64, and the 50-pixel case is raised
  // to the 360 minimum. Its height also uses 90 where the wider cases use 64.
  const Case cases[] = {
      {50, 13, 360, 8 + 13 + 90 + 19 + 36},  // narrow: at least 360
      {199, 39, 199 + 8 + 128 + 54, 8 + 39 + 64 + 19 + 36},
      {610, 39, 610 + 8 + 64 + 54, 8 + 39 + 64 + 19 + 36},
  };
  for (const Case& c : cases) {
    const TextExtent e = BoxSize(c.w, c.h);
    EXPECT_EQ(e.width, c.width) << c.w;
    EXPECT_EQ(e.height, c.height) << c.h;
  }
}

TEST(BoxButtons, SetsAndTheTimeOutChoice) {
  const std::string list = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
  struct Case {
    unsigned style;
    std::vector<int> codes;
    int timeout;
  };
  // Codes follow the standard message-box results (OK 1, Cancel 2, Abort 3, Retry 4, Ignore 5, Yes
  // 6, No 7). The time-out picks Cancel where the set has one; otherwise it picks OK alone, Abort
  // for style 0x2 and No for style 0x4.
  const Case cases[] = {
      {0x0, {1}, 1},       {0x1, {1, 2}, 2}, {0x2, {3, 4, 5}, 3},
      {0x3, {6, 7, 2}, 2}, {0x4, {6, 7}, 7}, {0x5, {4, 2}, 2},
  };
  for (const Case& c : cases) {
    const auto buttons = BoxButtonSet(c.style, list);
    std::vector<int> codes;
    for (const auto& b : buttons) codes.push_back(b.second);
    EXPECT_EQ(codes, c.codes) << c.style;
    EXPECT_EQ(TimeoutChoice(buttons), c.timeout) << c.style;
  }
  // Style 0x24 still gives the Yes/No set, and with this shorter list the Yes button takes the
  // text "J&a" rather than the plain "Ja".
  EXPECT_EQ(BoxButtonSet(0x24, "|Ja|Abbrechen|J&a|&Nein|").front().first, "J&a");
}

}  // namespace
}  // namespace stub

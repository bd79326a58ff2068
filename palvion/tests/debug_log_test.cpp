/*
 * Tests DebugLog by logging to files in the scratch folder and reading them back line by line. The
 * cases cover filtering by category mask, the prefix from the callback given to Start, and host
 * text written without format expansion. They also cover line order under concurrent producers,
 * the cutting of long lines, and behaviour after Stop or a failed Start. A last case checks that
 * emuWaitMs ends early on its predicate.
 */
#include "palvion/engine/debug_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware_runner.h"

namespace pv {
namespace {

std::string LogPath(const std::string& name) { return (test::ScratchFolder() / name).string(); }

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DebugLog, FiltersByCategoryAndKeepsHostTextVerbatim) {
  const std::string path = LogPath("filter.txt");
  DebugLog log;
  ASSERT_TRUE(log.Start(path, [](char* out, size_t size) {
    return size_t(std::snprintf(out, size, "P>"));
  }));
  // The callback's prefix is joined to the text with no separator, giving "P>>>>start 7".
  log.emuLog(kLogStartup, ">>>start %d", 7);
  log.emuLog(kLogSerial, "serial %d", 1);  // masked out: mask 1 holds category 0 only
  log.SetMask(log.Mask() | 1u << kLogHostText | 1u << kLogSerial);
  // The format specifiers in the text are written as they stand.
  log.LogVerbatim(kLogHostText, "host says %d%s");
  log.emuLog(kLogSerial + 32, "serial %d", 2);  // category 38 is bit 6
  log.Stop();
  const std::vector<std::string> expected = {"P>>>>start 7", "P>host says %d%s", "P>serial 2"};
  EXPECT_EQ(Lines(path), expected);
}

TEST(DebugLog, NeverDropsLinesWhenTheRingOverflows) {
  const std::string path = LogPath("many.txt");
  DebugLog log;
  ASSERT_TRUE(log.Start(path));
  constexpr int kThreads = 3, kLinesEach = 2000;  // far more than the ring holds
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&log, t] {
      for (int i = 0; i < kLinesEach; ++i) log.emuLog(kLogStartup, "%d %d", t, i);
    });
  }
  for (std::thread& p : producers) p.join();
  log.Stop();
  std::vector<int> next(kThreads, 0);
  const std::vector<std::string> lines = Lines(path);
  // The exact count shows no line is lost, though three producers outrun the ring.
  ASSERT_EQ(lines.size(), size_t(kThreads * kLinesEach));
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    // A line reads as producer index, then sequence number; lines of different producers may
    // interleave.
    std::istringstream(line) >> t >> i;
    ASSERT_GE(t, 0);
    EXPECT_EQ(i, next[t]++) << "lines of one producer keep their order";
  }
}

TEST(DebugLog, CutsLongLinesAndDropsLinesOnceStopped) {
  const std::string path = LogPath("cut.txt");
  DebugLog log;
  ASSERT_TRUE(log.Start(path, [](char* out, size_t size) {
    return size_t(std::snprintf(out, size, "0x%08x>>>", 1u));
  }));
  const std::string long_text(5000, 'x');
  log.LogVerbatim(kLogStartup, long_text);
  log.emuLog(kLogStartup, "%s", long_text.c_str());
  log.Stop();
  // A stopped writer must not leave producers waiting on a ring that never drains.
  const auto start = std::chrono::steady_clock::now();
  // Three times the slot count would fill the ring; the bound below fails if emuLog waits after
  // Stop.
  for (size_t i = 0; i < 3 * DebugLog::kSlots; ++i) log.emuLog(kLogStartup, "late %zu", i);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  const std::vector<std::string> lines = Lines(path);
  // Only the two lines logged before Stop reach the file.
  ASSERT_EQ(lines.size(), 2u);
  // Each 5000-character text is cut to kSlotChars - 1 characters, and the prefix counts toward
  // that length.
  EXPECT_EQ(lines[0].size(), DebugLog::kSlotChars - 1);
  EXPECT_EQ(lines[1].size(), DebugLog::kSlotChars - 1);
  EXPECT_EQ(lines[0].substr(0, 13), "0x00000001>>>");
}

TEST(DebugLog, UnwritablePathLeavesLoggingOff) {
  DebugLog log;
  EXPECT_FALSE(log.Start(LogPath("no/such/folder/debug.txt")));
  log.emuLog(kLogStartup, "nowhere");  // returns at once
}

TEST(DebugLog, WaitEndsEarlyOnTheStopPredicate) {
  // Without a predicate the wait lasts at least the time asked; with one that turns true on its
  // third call, it returns under 1000.
  EXPECT_GE(emuWaitMs(20), 20);
  int calls = 0;
  EXPECT_LT(emuWaitMs(10000, [&calls] { return ++calls >= 3; }), 1000);
}

}  // namespace
}  // namespace pv

// The harness from outside: `pvtool run` output, RAM dump, log mask and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "firmware_runner.h"

namespace pv {
namespace {

// Outcome of one pvtool run: the decoded exit status, all of stdout, and stderr read back from its
// file.
struct Result {
  int status;
  std::string out, err;
};

// Runs pvtool in `folder` (where it writes "debug.txt").
Result Pvtool(const std::string& arguments, const std::filesystem::path& folder) {
  // Stderr goes to a file in the folder, so the pipe carries stdout alone, and the cd makes
  // pvtool's relative "debug.txt" land in the same folder.
  const std::filesystem::path err = folder / "stderr.txt";
  const std::string command = "cd '" + folder.string() + "' && '" + PALVION_PVTOOL + "' " +
                              arguments + " 2>'" + err.string() + "'";
  Result r;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  // Stdout is drained to its end before pclose, so the child is never left blocked on a full pipe.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  // WEXITSTATUS takes the exit code out of pclose's wait status; a pvtool that returns 1 yields 1.
  r.status = WEXITSTATUS(pclose(pipe));
  std::ifstream e(err);
  // Stderr is read only after pclose, once the child has finished writing the file.
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  return r;
}

// Splits each line at its first '=', so "a=b=c" gives key "a" and value "b=c"; lines without '='
// are dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// The built crc firmware's image and fwinfo share one stem and differ only in the ".img" and
// ".fwinfo" endings.
std::string CrcArguments() {
  const std::string stem = test::BuiltFirmware("crc").string();
  return "run '" + stem + ".img' --fwinfo '" + stem + ".fwinfo'";
}

TEST(Pvtool, RunPrintsTheProcessorStateAndDumpsRam) {
  const std::filesystem::path folder = test::ScratchFolder() / "pvtool_run";
  std::filesystem::create_directories(folder);
  const Result r = Pvtool(CrcArguments() + " --cycles 100000 --dump-ram", folder);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto values = KeyValues(r.out);
  // Five processor keys (pc, w, alusta, cycles, instructions) plus 4 banks of 224 addresses, 0x20
  // to 0xFF, from --dump-ram.
  EXPECT_EQ(values.size(), 5u + 4 * 224);
  EXPECT_EQ(values.at("0:22"), "a5");  // finished
  EXPECT_EQ(values.at("1:40"), "00");
  EXPECT_EQ(values.at("1:41"), "5a");
  EXPECT_EQ(values.at("3:ff"), "00");
  EXPECT_EQ(values.at("w"), "0xa5");
  EXPECT_EQ(values.at("pc").substr(0, 2), "0x");
  EXPECT_EQ(values.at("alusta").size(), 4u);
  const long cycles = std::stol(values.at("cycles"));
  EXPECT_GE(cycles, 100000);
  // The bound 2 * 3 * 64 is 384 cycles past the requested 100000.
  EXPECT_LT(cycles, 100000 + 2 * 3 * 64);  // stops at the end of a batch
  // This requires fewer than three cycles per instruction on average.
  EXPECT_GT(std::stol(values.at("instructions")), 100000 / 3);
  // The log file is created even when no category writes to it.
  const auto log = std::filesystem::path(folder) / "debug.txt";
  EXPECT_TRUE(std::filesystem::exists(log));
  EXPECT_EQ(std::filesystem::file_size(log), 0u);  // category 0 only, and the engine logs none
}

TEST(Pvtool, LogMaskEnablesCategories) {
  const std::filesystem::path folder = test::ScratchFolder() / "pvtool_log";
  std::filesystem::create_directories(folder);
  // Mask 0x0c enables bits 2 and 3, the categories that give the timer interrupt and table-read
  // lines counted below.
  const Result r = Pvtool(CrcArguments() + " --cycles 5000 --log-mask 0x0c", folder);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream log(folder / "debug.txt");
  std::string line;
  int interrupts = 0, table_reads = 0;
  while (std::getline(log, line)) {
    EXPECT_EQ(line.substr(0, 2), "0x") << line;  // cycle/counter prefix
    if (line.find(">>>timer0 int") != std::string::npos) ++interrupts;
    if (line.find(">>>table reading 0x") != std::string::npos) ++table_reads;
  }
  EXPECT_GT(interrupts, 0);
  EXPECT_EQ(table_reads, 49);  // the priming read and one per word
}

TEST(Pvtool, FailuresExitNonZeroWithOneLine) {
  const std::filesystem::path folder = test::ScratchFolder() / "pvtool_fail";
  std::filesystem::create_directories(folder);
  // A hand-written fwinfo file for the second case, which pairs it with the crc image; pvtool must
  // fail there.
  std::ofstream(folder / "other.fwinfo") << "1\n--\n0x1\nv\n" << std::string(12 * 11, ' ') << "\n";
  const std::string crc = test::BuiltFirmware("crc").string();
  // Four failures in turn: a missing image, an fwinfo file without the image's record, a
  // non-numeric cycle count, and no --fwinfo at all.
  const std::string cases[] = {
      "run '" + (folder / "missing.img").string() + "' --fwinfo '" + crc + ".fwinfo' --cycles 10",
      "run '" + crc + ".img' --fwinfo '" + (folder / "other.fwinfo").string() + "' --cycles 10",
      "run '" + crc + ".img' --fwinfo '" + crc + ".fwinfo' --cycles ten",
      "run '" + crc + ".img' --cycles 10",
  };
  for (const std::string& arguments : cases) {
    const Result r = Pvtool(arguments, folder);
    EXPECT_NE(r.status, 0) << arguments;
    EXPECT_TRUE(r.out.empty()) << arguments;
    // Exactly one newline means the error is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace pv

// The stub's start-up pieces without a window: command lines, the engine's line, switches
// taken out, window scores, the progress line, window classes and atoms, and processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "common/tests/loopback_server.h"
#include "stub/engine_start.h"
#include "stub/http_download.h"
#include "stub/process_analyser.h"
#include "stub/process_start.h"
#include "stub/runtime_folder.h"

namespace stub {
namespace {
namespace fs = std::filesystem;
using Words = std::vector<std::string>;

TEST(CommandLine, SplitsByTheWindowsQuotingRules) {
  struct Case {
    const char* line;
    Words words;
  };
  const Case cases[] = {
      {R"(prog a b)", {"prog", "a", "b"}},
      {R"("C:\Program Files\x.exe" /y)", {R"(C:\Program Files\x.exe)", "/y"}},
      {R"(p "a b" c)", {"p", "a b", "c"}},
      {R"(p /OriginExe="/tmp/dir with blanks/setup")",
       {"p", "/OriginExe=/tmp/dir with blanks/setup"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {R"(p a\b)", {"p", R"(a\b)"}},
      {R"(p "a""b")", {"p", R"(a"b)"}},
      {"  p\t x  ", {"p", "x"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(EngineLine, HasTheSwitchesOnceAndNoSpanSwitches) {
  struct Case {
    const char* program;
    const char* extra;
    bool agent;
    Words words;
  };
  const fs::path folder = "/tmp/dir with blanks/SETUP_1";
  // The program path is placed under the folder with '\' turned to '/', followed by the program's
  // own arguments after '*' and the extra text. Then come /TH_ID=_ with the thread id, and
  // /OriginExe or, for the agent, /AutoUpdateProg. A given /OriginExe is not repeated, and span
  // switches are dropped.
  const Case cases[] = {
      {"Engine.exe*/x",
       "/y",
       false,
       {"/tmp/dir with blanks/SETUP_1/Engine.exe", "/x", "/y", "/TH_ID=_42",
        "/OriginExe=/s p/setup"}},
      {"Engine.exe",
       R"(/OriginExe="C:\a b\s.exe" /z)",
       true,
       {"/tmp/dir with blanks/SETUP_1/Engine.exe", R"(/OriginExe=C:\a b\s.exe)", "/z", "/TH_ID=_42",
        "/AutoUpdateProg"}},
      {"bin\\Engine.exe * /x ",
       R"(/SpanCdLvl=2 /SpanDiskFName1="/d/setup.001" /q)",
       false,
       {"/tmp/dir with blanks/SETUP_1/bin/Engine.exe", "/x", "/q", "/TH_ID=_42",
        "/OriginExe=/s p/setup"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        SplitCommandLine(EngineCommandLine(folder, c.program, c.extra, 42, "/s p/setup", c.agent)),
        c.words)
        << c.program << " " << c.extra;
}

TEST(EngineLine, RemoveSwitchTakesItsValue) {
  struct Case {
    const char* line;
    const char* name;
    const char* out;
  };
  // The name matches without regard to case, and a quoted value goes up to its closing quote. The
  // blank after a removed switch goes with it, but a switch at the end leaves the blank before it.
  const Case cases[] = {
      {"a /SpanCdLvl=2 /b", "/SpanCdLvl=", "a /b"},
      {R"(a /spandiskfname1="/x/y z.001" /b)", "/SpanDiskFName1=", "a /b"},
      {"a /SpanCdLvl=2", "/SpanCdLvl=", "a "},
      {"a /b", "/SpanCdLvl=", "a /b"},
  };
  for (const Case& c : cases) EXPECT_EQ(RemoveSwitch(c.line, c.name), c.out) << c.line;
}

TEST(Windows, TheBestWindowRepresentsTheProgram) {
  struct Case {
    const char* name;
    std::vector<WindowFacts> windows;
    int best;
  };
  // Following the case names, the first field ties a window to its owner by index (-1 for none):
  // window 1 names window 2, which wins even though it is hidden and untitled. A title outweighs
  // visibility.
  const Case cases[] = {
      {"visible titled beats hidden untitled", {{-1, false, false}, {-1, true, true}}, 1},
      {"hidden titled beats visible untitled", {{-1, false, true}, {-1, true, false}}, 1},
      {"an owner beats its dialogs", {{-1, true, true}, {2, true, true}, {-1, false, false}}, 2},
      {"equal scores: the first", {{-1, true, false}, {-1, true, false}}, 0},
      {"all zero: none", {{-1, false, false}, {-1, false, false}}, -1},
      {"none", {}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(BestWindow(c.windows), c.best) << c.name;
}

TEST(Progress, SpeedOverMillisecondsOnceTheSpanIsPositive) {
  uint32_t now = 1000;
  // The clock reads `now`, so the test steps time by hand.
  SpeedText speed([&] { return now; });
  speed.Start();
  EXPECT_EQ(speed.Next(50000, 0, 0), "0/50000 Bytes   ");
  now += 250;  // a quarter second: no division by a zero second count
  // 5120 bytes in 250 ms gives 20.00 KB/Sec, so the rate is taken over milliseconds rather than
  // over the whole seconds passed, which are 0 here.
  EXPECT_EQ(speed.Next(50000, 5120, 5120), "5120/50000 Bytes   20.00 KB/Sec");
  for (int i = 0; i < 5; ++i) now += 100, speed.Next(50000, 0, 1024);
  now += 100;  // the last five chunks: 5 KiB over the 400 ms that their ticks span
  EXPECT_EQ(speed.Next(50000, 0, 1024), "0/50000 Bytes   12.50 KB/Sec");
}

TEST(SharedNames, ClassLocksAndAtoms) {
  // The process id in the name keeps concurrent test runs from sharing a lock.
  const std::string name = "test class " + std::to_string(getpid());
  EXPECT_FALSE(ClassExists(name));
  {
    ClassLock first(name);
    EXPECT_TRUE(first.Held());
    EXPECT_TRUE(ClassExists(name));
    // A second lock in the same process also fails, because flock is held per open file, not per
    // process.
    ClassLock second(name);
    EXPECT_FALSE(second.Held());
  }
  // Leaving the block closes both locks; with the holder gone, the class no longer exists.
  EXPECT_FALSE(ClassExists(name));
  const std::string atom = HandshakeAtom(GuiThreadId());
  EXPECT_TRUE(AddAtom(atom));
  EXPECT_FALSE(AddAtom(atom)) << "made exclusively";
  EXPECT_EQ(fs::status(RuntimeFolder() / atom).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  DeleteAtom(atom);
  EXPECT_FALSE(AtomExists(atom));
  EXPECT_EQ(fs::status(RuntimeFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(SharedNames, MessagesReachAMainWindowAndItsAnswerComesBack) {
  MessagePort port;
  ASSERT_GE(port.Fd(), 0);
  EXPECT_TRUE(HasMessagePort(getpid()));
  // The child sends message 1125 with 7 and 9 and exits 0 only if the answer is 16, while the
  // parent serves until a message arrives.
  const pid_t child = fork();
  if (child == 0) {
    int64_t reply = 0;
    _exit(SendWindowMessage(getppid(), {1125, 7, 9}, &reply) && reply == 16 ? 0 : 1);
  }
  WindowMessage got;
  // Up to 500 tries 10 ms apart, about 5 s in all, since ServeOne handles only a connection that
  // is already waiting.
  for (int i = 0; i < 500 && got.message == 0; ++i) {
    port.ServeOne([&](const WindowMessage& m) {
      got = m;
      return m.wparam + m.lparam;
    });
    usleep(10000);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(got.message, 1125u);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // 999999 is taken to be a process id with no socket in the runtime folder.
  EXPECT_FALSE(SendWindowMessage(999999, {1123, 0, 0}));
}

class Processes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = sky::MakePrivateTempFolder("processes");
    for (const char* sub : {"a", "b c"}) {
      fs::create_directories(dir_ / sub);
      // Two copies of sleep sit in different folders, one with a blank in its path, so lookups
      // must tell them apart by full path.
      fs::copy_file("/bin/sleep", dir_ / sub / "waiter");
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Processes, FoundByFullPathInIdOrderAndEnded) {
  const std::string a = (dir_ / "a" / "waiter").string(), b = (dir_ / "b c" / "waiter").string();
  const pid_t first = RunProgram(Quoted(a) + " 30");
  const pid_t second = RunProgram(Quoted(b) + " 30");
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  // Waits up to about 2 s for the second process to become visible before checking both.
  for (int i = 0; i < 100 && FindProcess(b, true, true) == 0; ++i) usleep(20000);
  EXPECT_EQ(FindProcess(a, true, true), first);
  EXPECT_EQ(FindProcess(b, true, true), second);
  EXPECT_EQ(FindProcess("waiter", true, true), 0) << "full paths only";
  // The two name-only lookups return the lower and the higher id respectively, and the upper-case
  // name still matches.
  EXPECT_EQ(FindProcess("WAITER", false, true), std::min(first, second));
  EXPECT_EQ(FindProcess("waiter", false, false), std::max(first, second));
  EXPECT_EQ(FindMainWindowOfExe(a, true), 0) << "no stub window";
  EXPECT_TRUE(TerminateProcessByExe(a, true));
  // The exit result is 128 plus the signal: TerminateProcessByExe kills the process, and
  // CloseProcessWindow without a window sends SIGTERM.
  EXPECT_EQ(WaitProcessExit(first), 128 + SIGKILL);
  EXPECT_TRUE(CloseProcessWindow(b, true)) << "no window: SIGTERM";
  EXPECT_EQ(WaitProcessExit(second), 128 + SIGTERM);
  EXPECT_FALSE(IsProcessRunning(a));
  // A missing program gives 0 instead of a process id.
  EXPECT_EQ(RunProgram(Quoted((dir_ / "missing").string())), 0);
}

TEST(Download, FilesMemoryAndFailures) {
  const fs::path dir = sky::MakePrivateTempFolder("download");
  const std::string payload(30000, 'x');
  fs::create_directories(dir / "www");
  sky::WriteFileAtomically(dir / "www" / "f.bin", payload);
  sky::testing::LoopbackServer server(
      "http_server.py", {"--root", (dir / "www").string(), "--log", (dir / "log").string()});
  struct Case {
    const char* path;
    bool to_file;
    const char* error;  // a part of it; "" for none
  };
  const Case cases[] = {
      {"/f.bin", true, ""},
      {"/f.bin", false, ""},
      {"/__status/404/f.bin", true, "File Not Found !"},
      {"/__cut/f.bin", true, "Download Aborted"},
  };
  for (const Case& c : cases) {
    HttpDownloadRequest request;
    request.url = "http://" + server.Address() + c.path;
    if (c.to_file) request.target = dir / "got.bin";
    int steps = 0;
    request.progress = [&](int kind, int, int, const std::string&) { steps += kind; };
    // The abort flag is shared, so it is reset before every case to keep one case's abort from
    // reaching the next.
    DownloadAbortFlag() = false;
    const HttpDownloadResult r = HTTP_DownloadFile_Incremental(request);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.path << ": " << r.error;
    // The failure cases check only the error text.
    if (*c.error) continue;
    EXPECT_EQ(r.error, "") << c.path;
    EXPECT_EQ(steps, 10) << c.path;  // chunks of a tenth
    EXPECT_EQ(c.to_file ? sky::ReadWholeFile(dir / "got.bin") : r.content, payload) << c.path;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace stub

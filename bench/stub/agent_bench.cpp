// stub_agent_bench [--dir DIR] [--ticks N] [--idle-seconds S]: the auto-update agent's costs.
// 1. N ticks (default 10,000) of the agent back to back, each a check that fetches the .info file
//    from a loopback web server (web_server.py) and stops on the ladder; the resident memory and
//    the open descriptors (/proc/self/status, /proc/self/fd) after the first tenth and at the
//    end. Goal: both flat.
// 2. The program's X_ agent left idle for S seconds (default 600); its CPU time from
//    /proc/<pid>/stat. Goal: under 1 s.
// Not a pass/fail test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/bench_options.h"
#include "bench/loopback_server.h"
#include "stub/agent.h"
#include "stub/debug_log.h"
#include "stub/profile.h"
#include "stub/pump.h"
#include "stub/switches.h"

namespace {
namespace fs = std::filesystem;

constexpr int64_t kClock = 3980000000;  // seconds since 30 Dec 1899, in 2026

// Reads the VmRSS line of /proc/self/status: stol skips the spaces after the six-character label
// and stops at " kB", so the result is in kB, or -1 when no such line exists.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

long OpenDescriptors() {
  long n = 0;
  // Each entry of /proc/self/fd is one descriptor open at that moment.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Every display call does nothing and every box answers 0, so the agent can tick with nothing
// shown.
class QuietWindow : public stub::StubWindow {
 public:
  void SetVisible(bool) override {}
  void SetLabelText(std::string_view, std::string_view, int, int) override {}
  void ShowSecondBar() override {}
  stub::ProgressBars& Progress() override { return bars_; }
  stub::MessageBoxes& Boxes() override { return boxes_; }

 private:
  class NoBoxes : public stub::MessageBoxes {
    int ShowBox(std::string_view, std::string_view, stub::BoxButtons) override { return 0; }
  } boxes_;
  stub::ProgressBars bars_;
};

void Run(const std::string& command) {
  // Any non-zero status from the shell ends the whole benchmark with exit code 1.
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// An agent whose .info is published at `base`, with a record that stops the ladder at level 2.
fs::path MakeAgent(const fs::path& app, const fs::path& www, const std::string& base,
                   int64_t interval) {
  fs::create_directories(app);
  const fs::path agent = app / "agent.exe";
  Run(std::string("'") + STUB_TOOL + "' pack --host '" + STUB_HOST + "' --out '" + agent.string() +
      "' --auto-update --h2 '|" + base + "|app.info|agent.exe|token:bench|||' '" +
      www.string() + "' > /dev/null");
  // Sets the packed file's mode to read, write and execute for the owner, which Idle needs to
  // start it directly.
  fs::permissions(agent, fs::perms::owner_all);
  std::ofstream(app / "app.original")
      << "[OriginalSetup]\nVersionOriginal=3\nStamp=2\nProbeSecondsInterval=" << interval
      << "\nProbeSecondsLast=0\n";
  // www is the loopback server's root, so this text is what a fetch of base/app.info returns;
  // Ticks and Idle each rewrite it with the same text.
  std::ofstream(www / "app.info") << "[NewSetup]\nVersionNew=4\nStamp=2\n";
  return agent;
}

void Ticks(const fs::path& dir, const std::string& base, uint64_t ticks) {
  const fs::path agent = MakeAgent(dir / "ticks", dir / "www", base, 1);
  // The agent works from the process-wide stub state, so that state is pointed here at the freshly
  // packed agent.
  stub::StubProcess& s = stub::Stub();
  s.own_path = fs::absolute(agent);
  s.package = stub::TGFileInfo(s.own_path);
  s.auto_update = true;
  // Zero delay and zero pump pace keep the ticks from waiting between steps.
  s.agent.delay = 0;
  stub::SetPumpPace(0);
  QuietWindow window;
  int64_t now = kClock;
  stub::AgentHooks hooks;
  // The agent's clock is `now`, which the loop raises by one with each tick; with the interval of
  // 1 given to MakeAgent, each tick sees one second gone since the one before.
  hooks.now = [&now] { return now; };
  stub::Agent a(window, hooks);
  long rss_early = 0, fds_early = 0;
  uint64_t shots = 0;
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t tick = 1; tick <= ticks; ++tick, ++now) {
    a.AgentTimerStep();
    // Sums each tick's shot value, which the printout reports as the number of checks.
    shots += a.LastTick().shot;
    // The early sample comes at tick 1000 of the default 10,000. With fewer than 10 ticks, ticks /
    // 10 is 0 and is never reached, so both early figures print as 0.
    if (tick == ticks / 10) {
      rss_early = ResidentKb();
      fds_early = OpenDescriptors();
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%llu ticks, %llu checks in %.1f s: resident %ld kB after a tenth, %ld kB at the end; "
      "descriptors %ld, %ld (goal: flat)\n",
      static_cast<unsigned long long>(ticks), static_cast<unsigned long long>(shots), seconds,
      rss_early, ResidentKb(), fds_early, OpenDescriptors());
}

double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces or ')', so parsing starts two characters after
  // the last ')', at field 3.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    // Fields 14 and 15 are user and system time in clock ticks; dividing their sum by _SC_CLK_TCK
    // gives seconds.
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

pid_t FindProgram(const fs::path& exe) {
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    // Non-process entries and unreadable links fail into ec and give an empty path, so only a
    // process whose exe link equals `exe` matches; `exe` must be absolute for that, which is why
    // Idle uses fs::absolute.
    if (fs::read_symlink(e.path() / "exe", ec) == exe) return pid_t(std::stol(e.path().filename()));
  }
  return 0;
}

void Idle(const fs::path& dir, const std::string& base, int seconds) {
  const fs::path app = fs::absolute(dir / "idle");
  const fs::path agent = MakeAgent(app, dir / "www", base, -1);
  // std::system returns once this process ends. The X_ agent is then looked for as a process of
  // its own, polled every 100 ms for up to 100 tries, about 10 s.
  Run("'" + agent.string() + "' /DELAY=0");
  pid_t x = 0;
  for (int i = 0; i < 100 && x == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    x = FindProgram(app / "X_agent.exe");
  }
  if (x == 0) {
    std::fprintf(stderr, "the X_ agent did not start\n");
    std::exit(1);
  }
  const double before = CpuSeconds(x);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // The CPU time that process used during the idle wait alone, taken as the difference of two
  // samples.
  const double used = CpuSeconds(x) - before;
  kill(x, SIGKILL);
  std::printf("idle agent: %.2f s of CPU in %d s (goal < 1 s in 600 s)\n", used, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "stub_agent_bench [--dir DIR] [--ticks N] [--idle-seconds S]",
                               {"--dir", "--ticks", "--idle-seconds"});
  const fs::path dir = options.Text("--dir", "stub-agent-bench");
  const auto ticks = uint64_t(options.Number("--ticks", 10000));
  const int idle = int(options.Number("--idle-seconds", 600));
  // Removes the previous run's folder, so both phases start from freshly packed agents and no
  // earlier request log.
  fs::remove_all(dir);
  fs::create_directories(dir / "www");
  int port = 0;
  // StartServer sets `port`, which both phases use through the base URL.
  const pid_t server = bench::StartServer({STUB_WEB_SERVER, "--root", (dir / "www").string(), "--log", (dir / "requests.log").string()}, port);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  Ticks(dir, base, ticks);
  Idle(dir, base, idle);
  kill(server, SIGKILL);
  // Reaps the killed server.
  waitpid(server, nullptr, 0);
  return 0;
}

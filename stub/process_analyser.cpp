/*
 * Finds the current user's processes by their program file, read through /proc, and acts on the
 * first match: it tests for it, waits for it to end, posts a window message, or sends a signal.
 * Every lookup rescans /proc, so each result reflects only the moment of the call. A match
 * compares the full program path or, unless full_path_only is set, just its file name. Close and
 * quit fall back to SIGTERM when no main window is found.
 */
#include "stub/process_analyser.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "stub/field_list.h"
#include "stub/pump.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

// Only the first 2001 windows are scored by BestWindow.
constexpr size_t kMaxWindows = 2001;

// The program file of a process; a deleted one still names its old path.
fs::path ProgramOf(pid_t pid) {
  std::error_code ec;
  // On a read error, exe is empty, and UserProcesses skips such processes.
  std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  return exe;
}

}  // namespace

// Only all-digit entries of /proc count as processes, and only those whose /proc folder belongs to
// the real user ID. The list is sorted by ascending PID, so the "first match" is the lowest PID.
std::vector<ProcessEntry> UserProcesses() {
  std::vector<ProcessEntry> list;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size()) continue;
    struct stat st {};
    if (::stat(e.path().c_str(), &st) != 0 || st.st_uid != getuid()) continue;
    fs::path exe = ProgramOf(pid);
    if (!exe.empty()) list.push_back({pid, std::move(exe)});
  }
  std::sort(list.begin(), list.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return list;
}

bool ExeMatches(const fs::path& process_exe, std::string_view exe, bool full_path_only) {
  if (SameText(process_exe.string(), exe)) return true;
  return !full_path_only && SameText(process_exe.filename().string(), exe);
}

// Returns 0 when nothing matches. With first_match it returns the lowest matching PID; otherwise
// it returns the highest.
pid_t FindProcess(std::string_view exe, bool full_path_only, bool first_match) {
  pid_t found = 0;
  for (const ProcessEntry& p : UserProcesses()) {
    if (!ExeMatches(p.exe, exe, full_path_only)) continue;
    found = p.pid;
    if (first_match) break;
  }
  return found;
}

bool IsProcessRunning(std::string_view exe) { return FindProcess(exe, false, true) != 0; }

// Two PumpWait(1000) calls run before the first check. A timeout of 0 or less waits without limit,
// and the process ending is checked before the deadline, so a late end still returns true.
bool WaitProcessEnd(std::string_view exe, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  PumpWait(1000);
  while (true) {
    PumpWait(1000);
    if (!IsProcessRunning(exe)) return true;
    if (timeout_ms > 0 && Clock::now() >= until) return false;
  }
}

// Each window counts the others whose top_owner points at it, ignoring self and out-of-range
// links. Score = count*4 + 2 if titled + 1 if visible. For example, window 0 (titled, owner of 1
// and 2) scores 2*4+2 = 10 and beats window 1 (visible, 1). Ties keep the lower index, and -1 is
// returned when every score is 0.
int BestWindow(const std::vector<WindowFacts>& windows) {
  const size_t n = std::min(windows.size(), kMaxWindows);
  std::vector<unsigned> score(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const int owner = windows[i].top_owner;
    if (owner >= 0 && size_t(owner) < n && size_t(owner) != i) ++score[size_t(owner)];
  }
  int best = -1;
  for (size_t i = 0; i < n; ++i) {
    score[i] = (score[i] << 2) + (windows[i].titled ? 2 : 0) + (windows[i].visible ? 1 : 0);
    if (score[i] > 0 && (best < 0 || score[i] > score[size_t(best)])) best = int(i);
  }
  return best;
}

pid_t FindMainWindowOfExe(std::string_view exe, bool full_path_only) {
  const pid_t pid = FindProcess(exe, full_path_only, true);
  if (pid == 0 || !HasMessagePort(pid)) return 0;
  // A stub's only top-level window is its hidden, titled main window.
  const std::vector<WindowFacts> windows{{-1, true, false}};
  // The single window scores 2, so the check passes, and the PID itself stands for the window.
  return BestWindow(windows) == 0 ? pid : 0;
}

bool PostProcessMessage(std::string_view exe, bool full_path_only, const WindowMessage& message) {
  if (const pid_t window = FindMainWindowOfExe(exe, full_path_only))
    return SendWindowMessage(window, message);
  // If no window is found, only close and quit fall back to SIGTERM; a failed send returns false
  // without falling back.
  if (message.message != kWmClose && message.message != kWmQuit) return false;
  const pid_t pid = FindProcess(exe, full_path_only, true);
  return pid != 0 && ::kill(pid, SIGTERM) == 0;
}

bool CloseProcessWindow(std::string_view exe, bool full_path_only) {
  return PostProcessMessage(exe, full_path_only, {kWmClose, 15, 255});
}

bool QuitProcessWindow(std::string_view exe, bool full_path_only) {
  return PostProcessMessage(exe, full_path_only, {kWmQuit, 15, 255});
}

bool TerminateProcessByExe(std::string_view exe, bool full_path_only) {
  const pid_t pid = FindProcess(exe, full_path_only, true);
  // SIGKILL cannot be caught, so the process gets no chance to clean up.
  return pid != 0 && ::kill(pid, SIGKILL) == 0;
}

// Polls every 100 with no time limit until the class is gone.
void WaitWindowGone(std::string_view class_name) {
  while (ClassExists(class_name)) PumpWait(100);
}

}  // namespace stub

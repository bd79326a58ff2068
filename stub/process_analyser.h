#pragma once
// Finds the user's running programs by their executable path and reaches their main window:
// processes come from /proc (ascending id), a process's main window is its message socket.
#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

#include "stub/runtime_folder.h"

namespace stub {

// Window messages that stand for a request to close or to quit.
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmQuit = 0x0012;

struct ProcessEntry {
  pid_t pid;
  std::filesystem::path exe;  // the program file's full path
};
// The user's own processes whose program file can be read, in ascending id order.
std::vector<ProcessEntry> UserProcesses();
// Full path equal (ignoring case), or, unless `full_path_only`, the file name equal.
bool ExeMatches(const std::filesystem::path& process_exe, std::string_view exe,
                bool full_path_only);
// The first match with `first_match`, else the last; 0 when none.
pid_t FindProcess(std::string_view exe, bool full_path_only, bool first_match);
bool IsProcessRunning(std::string_view exe);
// Waits pumping events, 1000 ms at a time, until no process of `exe` runs or `timeout_ms` (0 or
// less: none) has passed since the call; true when it is gone.
bool WaitProcessEnd(std::string_view exe, int timeout_ms);

// The top-level windows of one process, as the scoring sees them.
struct WindowFacts {
  int top_owner = -1;  // index of its top owner among the collected windows; -1: none
  bool titled = false;
  bool visible = false;
};
// The window that best stands for the program: owners of other windows first, then titled,
// then visible; the first on equal scores; -1 when every score is 0. At most 2001 count.
int BestWindow(const std::vector<WindowFacts>& windows);

// The process id whose main window (message socket) represents `exe`; 0 when none.
pid_t FindMainWindowOfExe(std::string_view exe, bool full_path_only);
// Sends the message to that window; a close or quit request to a process without one becomes
// SIGTERM. False when there is nothing to send it to.
bool PostProcessMessage(std::string_view exe, bool full_path_only, const WindowMessage& message);
bool CloseProcessWindow(std::string_view exe, bool full_path_only);
bool QuitProcessWindow(std::string_view exe, bool full_path_only);
// SIGKILL to the first matching process.
bool TerminateProcessByExe(std::string_view exe, bool full_path_only);
// Waits pumping events, 100 ms at a time, while a window of the class exists.
void WaitWindowGone(std::string_view class_name);

}  // namespace stub

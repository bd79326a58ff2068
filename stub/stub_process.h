#pragma once
// The running stub: its own file and package, the role it plays, and the state its window,
// its job and other processes share. One instance per process.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "stub/package_info.h"
#include "stub/runtime_folder.h"
#include "stub/user_interface.h"

namespace stub {

// The private messages of the main window.
constexpr uint32_t kWmShutDown = 1123;  // WM_USER+99
constexpr uint32_t kWmLocalMsg = 1124;  // WM_USER+100
constexpr uint32_t kWmAgentMsg = 1125;  // WM_USER+101

// What the setup job needs of the main window; the program implements it with Qt, the tests
// without a screen.
class StubWindow {
 public:
  virtual ~StubWindow() = default;
  virtual void SetVisible(bool visible) = 0;
  // Right-to-left and right-aligned for charsets 177 and 178.
  virtual void SetLabelText(std::string_view text, std::string_view font, int charset,
                            int size) = 0;
  virtual void ShowSecondBar() = 0;
  virtual ProgressBars& Progress() = 0;
  virtual MessageBoxes& Boxes() = 0;
};

// The auto-update agent's state that other processes query and steer; its timer step comes
// with the agent.
struct AgentState {
  int stage = 0;         // 0 idle, 1 checking, 2 downloading, 3 installing
  int mode = 0;          // 0 timed, 2 manual check asked, 1 manual check running
  bool run_now = false;  // the forced shot
  bool stop = false;     // ends a wait for the product
  int64_t delay = -3;    // the tick counter: the start delay, negative while counting up
  int64_t countdown = -1;  // ticks until the agent quits; -1: none
  bool enabled = true;     // cleared after a one-shot check
  bool in_tick = false;
};

struct StubProcess {
  std::filesystem::path own_path;
  TGFileInfo package;
  bool auto_update = false;   // trailer +69
  std::string class_name;     // the single-instance key
  std::string own_arguments;  // the command line without the own path
  std::string ca_file;        // certificates for downloads; set by the harness only

  int64_t shutdown_request = -1;  // ticks until the agent quits; -1: none asked
  pid_t report_window = 0;
  uint32_t report_message = 0;
  AgentState agent;

  bool end_of_loop = false;  // the window is gone

  // What the run did (the harness prints it).
  bool engine_started = false;
  bool engine_success = false;
  int last_exit_code = 0;
  bool folder_removed = false;

  // The own file name and folder.
  std::string OwnName() const { return own_path.filename().string(); }
  std::filesystem::path OwnFolder() const { return own_path.parent_path(); }
  // Header field 2.2, the setup executable's name.
  std::string SetupExeName() const { return package.Field(2, 2); }
  bool IsPlainAgent() const;  // auto-update role and own name = field 2.2
  bool IsXAgent() const;      // auto-update role and own name = "X_" + field 2.2
};

// The process's instance; made by RunStub.
StubProcess& Stub();

// Sends a report to the window that `wm_LocalMsg` named, when one was named.
void PostReport(int64_t wparam, int64_t lparam);
// The effect and result of an `wm_AgentMsg` command.
int64_t AgentQuery(int64_t command, int64_t value);
// The main window's handling of the three private messages; the result of `wm_AgentMsg`, else 0.
int64_t HandlePrivateMessage(const WindowMessage& message);

}  // namespace stub

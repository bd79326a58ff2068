/*
 * Holds the process's single StubProcess and answers its main window's private messages.
 * HandlePrivateMessage picks on the message number: it stores a shutdown request, records a report
 * target and announces itself to it, or passes an agent command to AgentQuery. AgentQuery reads or
 * changes the agent fields of that shared instance, and the settings opened from the own folder
 * and header field 2.1. PostReport sends nothing until a wm_LocalMsg has named both a window and a
 * message number.
 */
#include "stub/stub_process.h"

#include <algorithm>

#include "stub/extract_folder.h"
#include "stub/field_list.h"

namespace stub {

bool StubProcess::IsPlainAgent() const {
  return auto_update && SameText(OwnName(), SetupExeName());
}

bool StubProcess::IsXAgent() const {
  return auto_update && SameText(OwnName(), "X_" + SetupExeName());
}

// A function-local static: it is built on the first call and stays the same object for the rest of
// the process.
StubProcess& Stub() {
  static StubProcess process;
  return process;
}

void PostReport(int64_t wparam, int64_t lparam) {
  const StubProcess& s = Stub();
  if (s.report_window != 0 && s.report_message != 0)
    SendWindowMessage(s.report_window, {s.report_message, wparam, lparam});
}

int64_t AgentQuery(int64_t command, int64_t value) {
  StubProcess& s = Stub();
  // The settings object is built anew on every query from the own folder and header field 2.1.
  const StubSettings settings(s.OwnFolder(), s.package.Field(2, 1));
  // Paired commands index these arrays by offset. Commands 8 and 12 give ProbeSecondsInterval and
  // 9 and 13 give ReAskSecondsInterval; 10 and 14 give ProbeSecondsLast and 11 and 15 give
  // ReAskSecondsLast.
  static constexpr const char* kIntervals[] = {"ProbeSecondsInterval", "ReAskSecondsInterval"};
  static constexpr const char* kLast[] = {"ProbeSecondsLast", "ReAskSecondsLast"};
  switch (command) {
    case 4:
      return settings.RecordInt("VersionOriginal");
    case 5:
      return settings.InfoInt("VersionNew");
    case 7:
      return s.agent.stage;
    case 8:
    case 9:
      return settings.RecordInt(kIntervals[command - 8]);
    case 10:
    case 11:
      return settings.RecordInt(kLast[command - 10]);
    case 12:
    case 13:
      settings.SetRecordInt(kIntervals[command - 12], value);
      return 0;
    case 14:
    case 15:
      settings.SetRecordInt(kLast[command - 14], value);
      return 0;
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
      // Commands 20 to 25 set transient bytes 0 to 5. The value is cut to its low byte, so a value
      // of 300 stores 44.
      Transients()[size_t(command - 20)] = uint8_t(value);
      return 0;
    case 30:
      s.shutdown_request = value;
      return 0;
    case 31:
      s.agent.run_now = true;
      // A forced run needs a delay of at least 1. A counter still at its negative start delay,
      // such as -3, jumps to 1, while a larger delay is kept.
      s.agent.delay = std::max<int64_t>(s.agent.delay, 1);
      // Only value 2 asks for a manual check; any other value leaves the mode as it was.
      if (value == 2) s.agent.mode = 2;
      return 0;
    case 32:
      s.agent.stop = true;
      return 0;
    default:
      return 0;
  }
}

int64_t HandlePrivateMessage(const WindowMessage& m) {
  StubProcess& s = Stub();
  switch (m.message) {
    case kWmShutDown:
      s.shutdown_request = m.wparam;
      return 0;
    case kWmLocalMsg:
      // The sender names its own main window by process id in wParam, and in lParam the message
      // number it wants reports under.
      s.report_window = pid_t(m.wparam);
      s.report_message = uint32_t(m.lparam);
      // The first two reports give the new target this window's handle (report 50) and the message
      // number for agent commands (report 51).
      PostReport(50, GuiThreadId());  // the own window handle is the process id
      PostReport(51, kWmAgentMsg);
      return 0;
    case kWmAgentMsg:
      return AgentQuery(m.wparam, m.lparam);
    default:
      return 0;
  }
}

}  // namespace stub

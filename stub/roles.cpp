/*
 * RunStub records the stub's own path and arguments and reads its package trailer to learn whether
 * it is an auto-update build. It then takes one path: a plain agent copies itself to an X_ file
 * and starts that copy, the X_ agent runs the main window and deletes itself, a flag-2 package at
 * span level 1 starts a Y_ copy, and anything else runs the main window. Single-instance checks go
 * through class locks, and the plain agent finally forwards its switches to the X_ copy as socket
 * messages.
 */
#include "stub/roles.h"

#include <unistd.h>

#include "stub/debug_log.h"
#include "stub/extract_folder.h"
#include "stub/field_list.h"
#include "stub/file_ops.h"
#include "stub/process_analyser.h"
#include "stub/process_start.h"
#include "stub/pump.h"
#include "stub/stub_process.h"
#include "stub/switches.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

std::string Pid() { return std::to_string(getpid()); }
const char* Truth(bool b) { return b ? "TRUE" : "FALSE"; }

// A copy of the own file that runs as a program: mode 0700.
bool CopyOwnFile(const fs::path& copy) {
  std::error_code ec;
  // An existing copy is overwritten. On a copy error the permission step is skipped, and the error
  // is logged and returned as false.
  fs::copy_file(Stub().own_path, copy, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(copy, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec)
    DebugOut("Cannot copy " + Stub().own_path.string() + " to " + copy.string() + ": " +
             ec.message());
  return !ec;
}

fs::path XCopyPath() { return Stub().OwnFolder() / ("X_" + Stub().OwnName()); }

}  // namespace

std::string MainWindowClass() {
  const StubProcess& s = Stub();
  return s.auto_update ? ".AutoUpdate." + BareFileName(s.OwnName(), true) : s.own_path.string();
}

bool X_ExeIsRunning() {
  // The X_ copy's class comes from the setup name, not the own name, so any agent detects the same
  // copy.
  return ClassExists(".AutoUpdate.X_" + BareFileName(Stub().SetupExeName(), true));
}

bool CreateAndRun_X_Exe(bool running) {
  const StubProcess& s = Stub();
  LogLine("CreateAndRun_X_Exe() --- Start");
  DebugOut(Pid() + " CreateAndRun_X_Exe-1 " + GetSwitch("/_ZZ="));
  // An agent whose X_ copy already runs stops here, unless /_ZZ=99 forces a new copy.
  if (s.auto_update && running && GetSwitch("/_ZZ=") != "99") {
    LogLine("CreateAndRun_X_Exe() --- End");
    return running;
  }
  // Only a stub whose own name equals the setup name makes a copy; otherwise `running` is returned
  // unchanged.
  if (SameText(s.OwnName(), s.SetupExeName())) {
    DebugOut(Pid() + " CreateAndRun_X_Exe-2");
    const int64_t wait = GetSwitchInt("/WAIT=", 0);
    LogLine("Wait " + std::to_string(wait) + " SEC");
    // /WAIT= is in seconds: 3 waits 3000 ms, times the pace.
    PumpWait(int(wait * 1000));
    const fs::path copy = XCopyPath();
    if (CopyOwnFile(copy)) {
      LogLine("Create X_ File ");
      std::string arguments;
      // The copy receives /TRANSIENT= as /TRANSIENTx= and /DELAY= as /SleepX=.
      if (const std::string v = GetSwitch("/TRANSIENT="); !v.empty())
        arguments += " /TRANSIENTx=" + Quoted(v);
      if (const std::string v = GetSwitch("/DELAY="); !v.empty()) arguments += " /SleepX=" + v;
      LogLine("WinExec: " + copy.string() + arguments);
      StartDetached(Quoted(copy.string()) + arguments);
      // The switches are posted to its window next: wait until it is there.
      if (!CommandTail().empty())
        for (int waited = 0; waited < 3000 && !FindMainWindowOfExe(copy.string(), true);
             waited += 200)
          PumpWait(200);
    }
  }
  LogLine("CreateAndRun_X_Exe() --- End");
  return running;
}

bool HandleParamOK(bool running) {
  const std::string x = XCopyPath().string();
  std::error_code ec;
  // Messages go only to an existing X_ file; a failed existence check counts as missing.
  const bool exists = fs::exists(x, ec);
  bool posted = false;
  LogLine("HandleParamOK() --- Start");
  if (const int64_t n = GetSwitchInt("/STOP=", -1); n >= 0 && exists) {
    LogLine("PostProcessMessage(wm_ShutDown) to: " + x);
    // The send comes before `|| posted`, so every message is tried and posted stays true once any
    // send succeeds.
    posted = PostProcessMessage(x, true, {kWmShutDown, n, 0}) || posted;
  }
  if (const std::string v = GetSwitch("/WM_MSG="); !v.empty() && exists) {
    const std::string framed = ":" + v + ":";
    LogLine("PostProcessMessage(wm_LocalMsg) to: " + x + " - " + framed);
    // Fields 0 and 1 of the colon-framed value become wparam and lparam.
    posted = PostProcessMessage(
                 x, true,
                 {kWmLocalMsg, ToInt64(GetField(framed, 0), 0), ToInt64(GetField(framed, 1), 0)}) ||
             posted;
  }
  if (const int64_t n = GetSwitchInt("/TEST=", -1); n >= 0 && exists) {
    LogLine("PostProcessMessage(wm_AgentMsg) to: " + x + " - AU_PerformUpdateCycle (" +
            std::to_string(n) + ")");
    posted = PostProcessMessage(x, true, {kWmAgentMsg, 31, n}) || posted;
    // When no X_ copy was running and n is above 0, the copy is also told to shut down, with
    // wparam 2.
    if (!running && n > 0) posted = PostProcessMessage(x, true, {kWmShutDown, 2, 0}) || posted;
  }
  if (const std::string v = GetSwitch("/TRANSIENTx="); !v.empty()) ApplyTransientList(v);
  LogLine("HandleParamOK() --- End");
  return posted;
}

void RunSpanCopy() {
  const StubProcess& s = Stub();
  // The Y_ copy in the extract folder gets span level 2, so it runs the main window and then
  // deletes its own file instead of copying again.
  const fs::path copy = GetExtractDir(s.own_path) / ("Y_" + s.OwnName());
  if (!CopyOwnFile(copy)) return;
  const std::string own = s.own_path.string();
  const std::string arguments =
      Trim(s.own_arguments + " /SpanCdLvl=2 /SpanDiskFName1=" + Quoted(own + ".001") +
           " /OriginExe=" + Quoted(own));
  StartDetached(Quoted(copy.string()) + " " + arguments);
}

void RunStub(const fs::path& own_path, const std::vector<std::string>& arguments,
             const MainWindowLoop& win_main) {
  StubProcess& s = Stub();
  s.own_path = own_path;
  s.own_arguments = BuildCommandTail(arguments);
  SetCommandTail(s.own_arguments);
  DebugOut(Pid() + " ==== STUB START ====> " + Quoted(own_path.string()) + " " + s.own_arguments +
           "<");
  s.package = TGFileInfo(own_path);
  s.auto_update = s.package.Trailer().auto_update != 0;
  SetLogging(s.auto_update && s.package.Flag(4));
  if (s.IsXAgent()) SetLogPrefix(" X ");
  LogLine("");
  LogLine("");
  LogLine("=== START === " + own_path.string());
  LogLine("CommandLine=" + s.own_arguments);
  DebugOut(Pid() + " ==== ThisIs_AutoUpdateProg=" + Truth(s.auto_update));

  LogLine("DoRunStubWin() --- Start");
  s.class_name = MainWindowClass();
  bool running = X_ExeIsRunning();
  LogLine(std::string("X_ExeIsRunning=") + Truth(running));
  LogLine(std::string("ThisIs_Plain_AutoUpdate_Exe=") + Truth(s.IsPlainAgent()));
  LogLine(std::string("ThisIs_X_AutoUpdate_Exe=") + Truth(s.IsXAgent()));
  const int64_t span_level = GetSwitchInt("/SpanCdLvl=", 1);
  // Nothing is started while another process holds this class, but the plain agent still forwards
  // its switches below.
  if (!ClassExists(s.class_name)) {
    if (s.IsPlainAgent()) {
      running = CreateAndRun_X_Exe(running);
    } else if (s.IsXAgent()) {
      LogLine("CheckTestMode");
      LogLine("WinMain");
      win_main();
      LogLine("DeleteMySelf");
      DeleteMySelf(s.own_path, false);
    } else if (s.package.Flag(2) && span_level == 1) {
      RunSpanCopy();
    } else {
      win_main();
      // Only level-2 runs, the Y_ copies, delete their own file after the window ends.
      if (span_level == 2) DeleteMySelf(s.own_path, true);
    }
  }
  if (s.IsPlainAgent()) HandleParamOK(running);
  LogLine("DoRunStubWin() --- End");

  DebugOut(Pid() + " ==== STUB END ====> " + s.own_arguments + "<");
  DebugOut("");
  LogLine("=== EXIT === " + own_path.string());
  LogLine("");
}

}  // namespace stub

/*
 * Runs the stub's periodic update check. Each timer step decides whether a probe is due and
 * downloads the .info file. It then climbs a ladder of six conditions, and if all pass it either
 * downloads, verifies and installs an update package or shows an inform message. State shared
 * through Stub().agent (mode, stage, countdown, stop, run_now) links AgentTimerStep to the perform
 * methods. The Agent itself keeps settings_, the cached test mode, last_ (the outcome of the
 * current step) and info_over_verified_https_. The info download (kind 1) must run before any
 * package download, because VerifyUpdate judges the package by the transport and hash of that info
 * file.
 */
#include "stub/agent.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/folders.h"
#include "stub/debug_log.h"
#include "stub/engine_start.h"
#include "stub/field_list.h"
#include "stub/file_ops.h"
#include "stub/http_download.h"
#include "stub/placeholders.h"
#include "stub/process_analyser.h"
#include "stub/process_start.h"
#include "stub/profile.h"
#include "stub/pump.h"
#include "stub/switches.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

// Test mode and its URL are read from this key, at most every kTestModeLifetimeMs (30 s) unless a
// read is forced.
constexpr std::string_view kTestModeKey = "HKEY_CURRENT_USER\\Software\\Wintrope\\Orlisk\\AutoUpdate";
constexpr int64_t kTestModeLifetimeMs = 30000;
// Serves as refusal text and also as a marker: DownloadFileAU compares the refusal with it to
// choose an error box over an attention box.
constexpr std::string_view kBadToken = "Bad Secret Token!";

const char* Truth(bool b) { return b ? "TRUE" : "FALSE"; }

// "scheme://...": never read as a local path.
bool IsUrl(std::string_view base) {
  const size_t colon = base.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  return std::all_of(base.begin(), base.begin() + std::ptrdiff_t(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::string FileNamePart(std::string_view name) {
  // Both separators count, so "dir\sub/pkg.exe" gives "pkg.exe". Names taken from the info file
  // therefore lose any folder part and land in the own folder.
  const size_t slash = name.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// A local base folder and a file in it ("\" in the text maps to "/").
fs::path LocalFile(const std::string& base, const std::string& name) {
  return fs::path(PosixPath(base)) / name;
}

bool IsRegularFile(const fs::path& path) {
  // The error_code overload turns a missing or unreadable path into false instead of an exception,
  // and an empty path is also false.
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string WithName(std::string text, const std::string& name) {
  // Puts the program name in place of the PROG_NAME marker in message texts.
  return ReplaceAll(text, "PROG_NAME", name, false);
}

// The token field of an inform file ("|" token "|" field "|" field "|" text) and its text.
struct InformFile {
  std::string token, text;
};
InformFile ParseInformFile(const std::string& content) {
  // The content is descrambled before the bars are read; empty text, or text not starting with
  // '|', gives an empty token and text.
  const std::string plain = ScrambleText(content, false);
  InformFile file;
  if (plain.empty() || plain[0] != '|') return file;
  size_t bar = 0;
  // Walks three bars past the first, keeping only the first field as the token. For "|T|a|b|hello"
  // the bars sit at 0, 2, 4 and 6, so token = "T" and text = "hello". A missing bar leaves bar at
  // npos and the text empty.
  for (int n = 0; n < 3 && bar != std::string::npos; ++n) {
    const size_t next = plain.find('|', bar + 1);
    if (n == 0) file.token = plain.substr(1, next == std::string::npos ? next : next - 1);
    bar = next;
  }
  if (bar != std::string::npos) file.text = plain.substr(bar + 1);
  return file;
}

bool SameToken(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && *a == *b;  // a failed decode equals nothing
}

}  // namespace

bool IsWebAddress(std::string_view url) {
  const std::string t = Trim(url);
  return StartsWithText(t, "http://") || StartsWithText(t, "https://");
}

// The seven fields line up with the ladder levels 0 to 6 reached in GetOkToPerformAU, from a
// failed info download up to "OK".
std::string LadderReason(int level) {
  return GetField(
      "|Error downloading .INFO file|Error reading .ORIGINAL file|Too early for retesting|"
      "New version is not higher then old version|\"Valid for version\" mismatch|"
      "Download file size error|OK|",
      level);
}

Agent::Agent(StubWindow& window, AgentHooks hooks)
    : window_(window),
      hooks_(std::move(hooks)),
      settings_(Stub().OwnFolder(), Stub().package.Field(2, 1)) {
  // A transient list given on the command line is applied before any step reads the transients,
  // for example kAskBeforeCheck.
  if (const std::string v = GetSwitch("/TRANSIENTx="); !v.empty()) ApplyTransientList(v);
  // A forced read, so test_mode_ and test_url_ hold values from the first step on.
  CheckTestMode(true);
}

// A now hook replaces the clock for every ProbeSeconds and ReAskSeconds comparison.
int64_t Agent::Now() const { return hooks_.now ? hooks_.now() : SecondsNow(); }

std::string Agent::Text(const std::string& key) const {
  static const std::pair<std::string_view, std::string_view> kDefaults[] = {
      {"s3", "File Download Aborted!"},
      {"s4", "File not Found!"},
      {"s5", "Unable to Download File!"},
      {"s31", "Downloading INFO File..."},
      {"s32", "Downloading UPDATE File..."},
      {"s33", "Downloading INFORM File..."},
      {"s34", "New Version"},
      {"s35", "Download"},
      {"s36", "Unverified Download!<P>The update could not be checked: nothing was installed."}};
  // Settings text wins over the built-in defaults. Keys with no default, such as "s21", give an
  // empty string when the settings lack them.
  const std::string text = settings_.AutoUpdateText(key);
  if (!text.empty()) return text;
  for (const auto& [name, value] : kDefaults)
    if (name == key) return std::string(value);
  return {};
}

std::string Agent::BaseLocation() const {
  // In test mode every download base is replaced by test_url_.
  return test_mode_ ? test_url_ : Stub().package.Field(2, 0);
}

void Agent::AttentionBox(const std::string& text) {
  window_.Boxes().ShowBox(settings_.MsgBoxText("Attention"), text, BoxButtons::kOk);
}

void Agent::ErrorBox(const std::string& text) {
  window_.Boxes().ShowBox(settings_.MsgBoxText("Error"), text, BoxButtons::kOk);
}

bool Agent::ConfirmYesNo(const std::string& text) {
  return window_.Boxes().ShowBox(settings_.MsgBoxText("Confirm"), text, BoxButtons::kYesNo) ==
         kIdYes;
}

bool Agent::Stopping() const {
  const StubProcess& s = Stub();
  // A pending shutdown request counts as stopping as soon as it is set (any value of 0 or more).
  return s.agent.stop || s.shutdown_request >= 0 || s.end_of_loop;
}

bool Agent::CheckTestMode(bool force) {
  const int64_t now =
      hooks_.tick_ms ? hooks_.tick_ms()
                     : std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
  const bool stale = !test_mode_known_ || now - test_mode_read_ms_ > kTestModeLifetimeMs;
  test_mode_read_ms_ = now;
  if (force || stale) {
    // Only the exact text "1" turns test mode on; a missing value reads as "0".
    test_mode_ = ReadRegString(kTestModeKey, "TestMode", "0") == "1";
    test_url_ = ReadRegString(kTestModeKey, "TestModeURL", "");
    test_mode_known_ = true;
  }
  return test_mode_;
}

void Agent::AgentTimerStep() {
  StubProcess& s = Stub();
  AgentState& a = s.agent;
  // A nested call returns at once, while a step is still busy in a box or in PumpWait.
  if (a.in_tick) return;
  a.in_tick = true;
  // Cleared so last_ describes only this step.
  last_ = {};
  if (hooks_.box_look)
    hooks_.box_look({settings_.MsgBoxText("FontName"),
                     int(ToInt64(settings_.MsgBoxText("FontSize"), 8)),
                     int(ToInt64(settings_.MsgBoxText("CharSet"), 0)),
                     settings_.MsgBoxText("BtnText")});
  a.stage = 0;
  // Mode 2 becomes mode 1 (run by hand) for one step. Mode 1 zeroes delay, and the ++ below makes
  // it 1, so the check runs on this very step.
  if (a.mode == 2) a.mode = 1;
  if (a.mode == 1) a.delay = 0;
  // A pending shutdown request is moved into countdown and consumed; -1 means none.
  if (s.shutdown_request >= 0) {
    a.countdown = s.shutdown_request;
    s.shutdown_request = -1;
  }
  // With a request of 2, the countdown goes 2→1 and then 1→0 on the next step, and the third step
  // quits. A request of 0 quits on the same step, and -1 never quits.
  const bool quitting = a.countdown == 0;
  if (quitting && hooks_.quit) hooks_.quit();
  if (a.countdown >= 0) --a.countdown;
  ++a.delay;
  if (a.delay >= 1 && !quitting) {
    CheckTestMode(false);
    int due = ShotDue();
    // Due 2 comes from interval 0: the probe runs this once and the agent is then disabled.
    if (due == 2) a.enabled = false;
    // The user is asked first when the step runs by hand or when the kAskBeforeCheck transient is
    // 1, and a "No" cancels the probe.
    if (due >= 1 && (a.mode == 1 || Transients()[kAskBeforeCheck] == 1) && !ConfirmTestShot())
      due = 0;
    if (due >= 1) PerformShot();
    // Mode 1 lasts for a single step.
    if (a.mode == 1) a.mode = 0;
  }
  a.stage = 0;
  a.in_tick = false;
}

int Agent::ShotDue() {
  AgentState& a = Stub().agent;
  if (!a.enabled && !a.run_now) return 0;
  // Test mode probes every 5 s. With a last probe at 1000, an interval of 3600 and now = 4600, the
  // probe is due.
  const int64_t interval = test_mode_ ? 5 : settings_.RecordInt("ProbeSecondsInterval");
  int due = Now() >= settings_.RecordInt("ProbeSecondsLast") + interval ? 1 : 0;
  if (interval == 0 && due) due = 2;
  if (interval == -1) due = 0;
  // run_now overrides a disabled agent and interval -1, and is consumed after one use.
  if (a.run_now) {
    due = 1;
    a.run_now = false;
  }
  return due;
}

bool Agent::ConfirmTestShot() {
  const std::string base = BaseLocation();
  std::string text = Text("s22");
  // Extra text for a URL or a UNC ("\\server") base, that is, a network location.
  if (base.size() >= 2 && (IsUrl(base) || base.starts_with("\\\\"))) text += Text("s23");
  text += Text("s24");
  if (test_mode_)
    text += "<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!";
  return ConfirmYesNo(WithName(text, settings_.RecordText("OriginalSetup", "ProgramName")));
}

void Agent::PerformShot() {
  StubProcess& s = Stub();
  // Forced, so a test mode switched on since the last read takes effect before the download.
  CheckTestMode(true);
  s.agent.stage = 1;
  s.agent.stop = false;
  last_.shot = true;
  PostReport(40, 1);
  std::string error;
  const bool info = DownloadFileAU(s.package.Field(2, 0), s.package.Field(2, 1), 1, error);
  PostReport(40, 2);
  // Stamped whether or not the info download worked, so a failing server is tried again only after
  // the next interval.
  settings_.SetRecordInt("ProbeSecondsLast", Now());
  int level = 0;
  std::string reason;
  const bool ok = GetOkToPerformAU(info, level, reason);
  last_.level = level;
  last_.reason = reason;
  if (ok) {
    // Recording ReAskSecondsLast and the info Stamp means the same info file passes ladder level 3
    // again only when re-ask is due or the step runs by hand.
    settings_.SetRecordInt("ReAskSecondsLast", Now());
    WriteIniInt(settings_.RecordFile(), "OriginalSetup", "Stamp", settings_.InfoInt("Stamp"));
    if (settings_.AutoInform()) {
      last_.step = std::string("inform:") + (PerformAutoInform() ? "1" : "0");
    } else {
      const bool updated = PerformAutoUpdate();
      last_.step = std::string("update:") + (updated ? "1" : "0");
      if (updated) ReStartAutoUpdateExe();
    }
  }
  // Boxes are shown only for runs by hand (mode 1); scheduled runs end here.
  if (s.agent.mode != 1) return;
  PumpWait(1000);
  window_.SetVisible(false);
  if (ok) return;
  std::string offline;
  // Online or in test mode, a ladder refusal gives text s21 and a download error gives an error
  // box. Offline, s2 is shown with the offline reason.
  if (test_mode_ || IsInternetConnected(offline)) {
    if (test_mode_ || error.empty()) {
      std::string text = Text("s21");
      if (DeveloperMode())
        text += "<P><P>(" + std::to_string(level) + " - " + reason + ")   ";
      AttentionBox(text);
    } else {
      ErrorBox(error);
    }
  } else {
    ErrorBox(Text("s2") + (offline.empty() ? "" : "<P><P>" + offline));
  }
}

bool Agent::GetOkToPerformAU(bool info_loaded, int& level, std::string& reason) {
  const AgentState& a = Stub().agent;
  level = 0;
  const int64_t original = settings_.RecordInt("VersionOriginal");
  const int64_t version_new = settings_.InfoInt("VersionNew");
  const int64_t now = Now();
  const auto re_ask_due = [&] {
    const int64_t interval = settings_.RecordInt("ReAskSecondsInterval");
    // An interval of 0 or less never makes re-ask due.
    return interval > 0 && settings_.RecordInt("ReAskSecondsLast") + interval < now;
  };
  const auto valid_version = [&] {
    const std::string valid = settings_.InfoText("ValidVersions");
    // Commas on both sides stop "12" from matching "112". For valid "11,12" and original 12,
    // ",11,12," contains ",12,". An empty list accepts any version.
    return valid.empty() ||
           ("," + valid + ",").find("," + std::to_string(original) + ",") != std::string::npos;
  };
  const auto size_ok = [&] {
    const bool inform = settings_.AutoInform();
    const int64_t expected = inform ? settings_.InfoInt("SizeOfInformFile", "AutoInform")
                                    : settings_.InfoInt("SizeOfUpdateFile");
    const std::string name = FileNamePart(inform ? settings_.InfoText("NameOfInformFile", "AutoInform")
                                                 : settings_.InfoText("NameOfUpdateFile"));
    const std::string base = test_mode_ ? test_url_ : settings_.InfoText("DownloadURL_UPDATE");
    // Stays -1 when there is neither a local file nor a reachable URL. This includes test mode
    // with a URL base, where the remote size is never asked.
    int64_t actual = -1;
    std::string offline, url;
    if (!IsUrl(base) && !name.empty() && IsRegularFile(LocalFile(base, name))) {
      url = LocalFile(base, name).string();
      actual = int64_t(FileSizeByName(url));
    } else if (!test_mode_ && IsUrl(base) && IsInternetConnected(offline)) {
      url = base + "/" + name;
      actual = RemoteFileSize(url, Stub().ca_file);
    }
    // With expected 50000, an actual size of 50080 passes (difference 80) and 50100 fails.
    const bool ok = std::llabs(actual - expected) < 100;
    if (!ok) {
      LogLine("  InfoSize=" + std::to_string(expected));
      LogLine("  HttpSize=" + std::to_string(actual));
      LogLine("  URL=" + url);
    }
    return ok;
  };
  // Each level is reached only after all lower ones: 1 info loaded, 2 original version known, 3
  // new stamp or re-ask due or run by hand, 4 newer version, 5 original listed as valid, 6 size
  // matches.
  if (info_loaded) {
    level = 1;
    if (original > 0) {
      level = 2;
      if (settings_.InfoInt("Stamp") != settings_.RecordInt("Stamp") || re_ask_due() ||
          a.mode == 1) {
        level = 3;
        if (original < version_new) {
          level = 4;
          if (valid_version()) {
            level = 5;
            if (size_ok()) level = 6;
          }
        }
      }
    }
  }
  reason = LadderReason(level);
  LogLine("GetOkToPerformAU = " + std::to_string(level) + " - " + reason);
  return level == 6;
}

// The refusal of a downloaded update package, or empty when it may run.
std::string Agent::VerifyUpdate(const std::string& file, bool over_http) const {
  const std::string expected = Trim(settings_.InfoText("SHA256OfUpdateFile"));
  // When the info gives a hash, the package must match it whatever the transport.
  if (!expected.empty() && !SameText(FileSha256Hex(file), expected)) return Text("s36");
  // A hash beside the package proves nothing unless its .info came over verified https.
  if (over_http && (expected.empty() || !info_over_verified_https_)) return Text("s36");
  // Local copies leave over_http false and pass here without a hash.
  return {};
}

bool Agent::DownloadFileAU(const std::string& base_in, const std::string& file_name, int kind,
                           std::string& error) {
  const StubProcess& s = Stub();
  const AgentState& a = s.agent;
  const std::string name = FileNamePart(file_name);
  // Test mode replaces the base passed in, for every kind.
  const std::string base = test_mode_ ? test_url_ : base_in;
  const bool is_url = IsUrl(base);
  const fs::path local = is_url ? fs::path() : LocalFile(base, name);
  const std::string location = is_url ? base + "/" + name : local.string();
  // Every copy or download lands in the own folder under the bare file name.
  const fs::path target = s.OwnFolder() / name;
  error.clear();
  LogLine(std::string("TestMode=") + Truth(test_mode_));
  LogLine("Download START: " + location);
  const bool confirm_download = settings_.InfoYes("RequestConfirmationBeforeDownload");
  // The progress window is shown only for an update package that needs confirmation, and never in
  // mode 1.
  const bool shown = kind == 2 && confirm_download && a.mode != 1;
  if (shown) window_.SetVisible(true);
  const std::string font = settings_.MsgBoxText("FontName");
  const int size = int(ToInt64(settings_.MsgBoxText("FontSize"), 8));
  const int charset = int(ToInt64(settings_.MsgBoxText("CharSet"), 0));
  // "s3" plus the kind gives the label texts s31, s32 and s33 for info, update and inform.
  window_.SetLabelText(Text("s3" + std::to_string(kind)), font, charset, size);

  std::string content;
  bool over_http = false, over_https = false;
  std::string offline;
  if (name.empty()) {
    error = Text("s4");
  } else if (!is_url && IsRegularFile(local)) {
    if (auto data = ReadFileRange(local, 0, 0)) {
      content = std::move(*data);
      // The info file (kind 1) stays in memory; the other kinds are copied to target.
      if (kind != 1) {
        if (shown) {
          // When shown, progress is paced in ten steps of 300 ms, about 3 s.
          window_.Progress().Callback(0, 10, 1, 0);
          for (int step = 0; step < 10; ++step) {
            PumpWait(300);
            window_.Progress().Callback(1, 10, 1, step + 1);
          }
        }
        std::error_code ec;
        fs::remove(target, ec);  // a link left there is removed, never written through
        if (!WriteFileData(target, content, 0, false)) error = "Cannot write " + target.string();
      }
    } else {
      error = Text("s4");
    }
  } else if (!test_mode_ && is_url && IsInternetConnected(offline)) {
    PumpWait(500);
    // Cleared before each download so an earlier abort cannot cancel this one; it is read again
    // below to pick the s3 message.
    DownloadAbortFlag() = false;
    HttpDownloadRequest request;
    request.url = location;
    // Without a target, as for kind 1, the body comes back in content.
    if (kind != 1) request.target = target;
    request.ca_file = s.ca_file;
    if (a.mode == 1) request.show_owner = [this] { window_.SetVisible(true); };
    request.progress = [&](int k, int maximum, int position, const std::string& text) {
      window_.Progress().Callback(k, maximum, 1, position);
      window_.SetLabelText(text, font, charset, size);
    };
    HttpDownloadResult result = HTTP_DownloadFile_Incremental(request);
    error = result.error;
    content = std::move(result.content);
    over_https = StartsWithText(location, "https://");
    over_http = !over_https;
    PumpWait(500);
  } else {
    // The offline reason is used for URLs, otherwise s4, and s5 when that is empty.
    error = is_url && !test_mode_ ? offline : Text("s4");
    if (error.empty()) error = Text("s5");
  }
  window_.SetVisible(false);
  LogLine("Download END:   " + location);

  if (kind == 1) {
    if (error.empty()) error = MakeNotFoundText(nullptr, content, location, true, "");
    if (error.starts_with('3')) error.clear();
    if (!error.empty()) return false;
    // Set only when the info download succeeded, so VerifyUpdate sees the transport of the last
    // accepted info file.
    info_over_verified_https_ = over_https;
    return WriteFileData(settings_.InfoFile(), content, 0, false);
  }
  if (error.empty()) {
    std::string refusal;
    if (kind == 2) {
      // The package's setup token must equal the stub's own; a failed read on either side counts
      // as a mismatch.
      if (!SameToken(TGFileInfo(target).SetupToken(2), s.package.SetupToken(2)))
        refusal = kBadToken;
      else if (std::string unverified = VerifyUpdate(target.string(), over_http);
               !unverified.empty())
        refusal = unverified;
    } else {
      const auto data = ReadFileRange(target, 0, 0);
      // An inform file carries its token scrambled in the first field, so it is descrambled before
      // the comparison.
      if (!data || !SameToken(DescrambleToken(ParseInformFile(*data).token),
                              s.package.SetupToken(2)))
        refusal = kBadToken;
    }
    if (refusal.empty()) return true;
    std::error_code ec;
    // A refused file is deleted so nothing unverified stays in the own folder.
    fs::remove(target, ec);
    error = refusal;
    LogLine("ERROR: " + error);
    if (refusal == kBadToken)
      ErrorBox(error);
    else
      AttentionBox(error);
    return false;
  }
  // Download failures are reported only when the info asks for confirmation before download and a
  // location is known.
  if (location.size() > 2 && confirm_download) {
    const std::string message = DownloadAbortFlag() ? Text("s3")
                                : is_url            ? location + "<P><P>" + Text("s5")
                                                    : location + "<P><P>" + Text("s4");
    LogLine("ATTENTION: " + message);
    AttentionBox(message);
  }
  return false;
}

// `running` when it names a program inside the install folders of the record, else empty.
std::string Agent::AllowedProgram(const std::string& running) const {
  // Only absolute POSIX paths are considered; relative or empty text is refused.
  if (running.empty() || running[0] != '/') return {};
  const fs::path program = fs::path(running).lexically_normal();
  for (const char* key : {"TargetDir", "SharedDir", "AuxiliaryDir"}) {
    const std::string folder = PosixPath(Trim(settings_.RecordText("Directories", key)));
    if (folder.empty() || folder[0] != '/') continue;
    const fs::path root = fs::path(folder).lexically_normal();
    const fs::path inside = program.lexically_relative(root);
    // Root "/opt/app" accepts "/opt/app/bin/x" ("bin/x"). It refuses "/opt/other/x" ("../other/x")
    // and the root itself (".").
    if (!inside.empty() && *inside.begin() != ".." && inside != ".") return program.string();
  }
  return {};
}

bool Agent::ShutDownProduct(const std::string& program, const std::string& method) {
  const auto running = [&] { return FindProcess(program, true, true) != 0; };
  // Methods are matched by exact text. An unknown method sends nothing and only waits below.
  if (method == "Don't Shut Down") return true;
  if (method == "Issue a Message Box") {
    const std::string text = WithName(Text("s15"), fs::path(program).filename().string());
    // The box repeats every second until the program is gone or the agent is stopping.
    while (running() && !Stopping()) {
      AttentionBox(text);
      PumpWait(1000);
    }
  } else if (method == "Using WM_CLOSE") {
    CloseProcessWindow(program, true);
  } else if (method == "Using WM_QUIT") {
    QuitProcessWindow(program, true);
  } else if (method == "Using Terminate Process") {
    TerminateProcessByExe(program, true);
  }
  // A product that ignores the request must not hold the agent for ever.
  while (running()) {
    // False is returned only on Stopping(); otherwise the loop waits in 1 s steps until the
    // process has ended.
    if (Stopping()) return false;
    PumpWait(1000);
  }
  return true;
}

bool Agent::PerformAutoUpdate() {
  StubProcess& s = Stub();
  LogLine("PerformAutoUpdate() - START");
  const std::string base = settings_.InfoText("DownloadURL_UPDATE");
  const std::string package_name = FileNamePart(settings_.InfoText("NameOfUpdateFile"));
  bool result = false;
  const auto end = [&] {
    LogLine(std::string("PerformAutoUpdate() - END    Result=") + Truth(result));
    return result;
  };
  // Without a base or a package name nothing is downloaded and the result stays false.
  if (base.empty() || package_name.empty()) return end();
  const std::string program_name = settings_.InfoText("ProgramName");
  const bool confirm_install = settings_.InfoYes("RequestConfirmationBeforeInstall");
  std::string question = Text("s11") + Text(confirm_install ? "s13" : "s12");
  // The Force variants replace the question and are later shown as a plain box that offers no
  // choice.
  if (settings_.InfoYes("RequestConfirmationBeforeDownloadForce"))
    question = Text("s11") + Text(confirm_install ? "s19" : "s18");
  question = WithName(question, program_name);
  // Runs by hand (mode 1) skip all asking.
  if (settings_.InfoYes("RequestConfirmationBeforeDownload") && s.agent.mode != 1) {
    if (settings_.InfoYes("RequestConfirmationBeforeDownloadForce"))
      AttentionBox(question);
    else if (!ConfirmYesNo(question))
      return end();
    PumpWait(500);
  }
  s.agent.stage = 2;
  PostReport(41, 1);
  std::string error;
  const bool downloaded = DownloadFileAU(base, package_name, 2, error);
  PostReport(41, 2);
  bool accepted = downloaded;
  if (downloaded && confirm_install && s.agent.mode != 1) {
    if (settings_.InfoYes("RequestConfirmationBeforeInstallForce"))
      AttentionBox(WithName(Text("s20"), program_name));
    else
      accepted = ConfirmYesNo(WithName(Text("s14"), program_name));
    PumpWait(100);
  }
  const fs::path package = s.OwnFolder() / package_name;
  std::error_code ec;
  // A declined package is deleted before returning.
  if (!accepted) {
    if (downloaded) fs::remove(package, ec);
    return end();
  }

  // The install folders are set first so the placeholders in RunningProcess expand to the record's
  // folders.
  SetInstallFolders(settings_.RecordText("Directories", "TargetDir"),
                    settings_.RecordText("Directories", "SharedDir"),
                    settings_.RecordText("Directories", "AuxiliaryDir"));
  const std::string expanded =
      PosixPath(ExpandPlaceholders(settings_.InfoText("RunningProcess"), "\\", true, true));
  const std::string program = AllowedProgram(expanded);
  if (program.empty() && !expanded.empty())
    LogLine("RunningProcess outside the install folders, not shut down: " + expanded);
  // Measured before the shutdown, because a restart is offered only for a program that was
  // running.
  const bool was_running = !program.empty() && FindProcess(program, true, true) != 0;
  const std::string method = settings_.InfoText("ShutDownMethod");
  LogLine("Shut Down Process() - START  (" + expanded + ")  Method: " + method);
  // With no allowed program there is nothing to shut down, and the install goes on.
  const bool shut_down = program.empty() || ShutDownProduct(program, method);
  LogLine("Shut Down Process() - END");
  if (!shut_down) {
    LogLine("The product is still running: nothing was installed");
    fs::remove(package, ec);
    return end();
  }
  // A restart needs the info setting, a program that was running, and that program gone now.
  const bool restart = settings_.InfoYes("RestartProcess") && was_running &&
                       FindProcess(program, true, true) == 0;

  s.agent.stage = 3;
  PostReport(42, 1);
  try {
    const fs::path folder = sky::MakePrivateTempFolder("SETUP_");
    const std::string info_path = (s.OwnFolder() / settings_.InfoFile().filename()).string();
    // The engine gets the info file in the own folder through the /OriginalInfoFile switch.
    result = ExtractAndRunEngine(window_, folder, package, "",
                                 !settings_.InfoYes("BackgroundUpdate"),
                                 "/OriginalInfoFile=" + Quoted(info_path));
    DeleteTree(folder);
  } catch (const std::exception& e) {
    LogLine(std::string("ERROR: ") + e.what());
  }
  PostReport(42, 2);
  // The new version is recorded only on success, so ladder level 4 stops offering the same
  // version.
  if (result) WriteIniInt(settings_.RecordFile(), "OriginalSetup", "VersionOriginal",
                          settings_.InfoInt("VersionNew"));
  // The package is removed whether or not the install worked.
  fs::remove(package, ec);

  if (result) {
    bool confirmed = true;
    // When no report box is shown, confirmed stays true and a due restart happens silently.
    if (settings_.InfoYes("InformFinish") || s.agent.mode == 1) {
      const std::string report = WithName(Text("s16"), program_name);
      if (restart)
        confirmed = ConfirmYesNo(report + WithName(Text("s17"), program_name));
      else
        AttentionBox(report);
    }
    if (restart && confirmed) StartDetached(Quoted(program));
  }
  return end();
}

bool Agent::PerformAutoInform() {
  StubProcess& s = Stub();
  LogLine("PerformAutoInform() - START ");
  const std::string base = settings_.InfoText("DownloadURL_UPDATE");
  const std::string name = FileNamePart(settings_.InfoText("NameOfInformFile", "AutoInform"));
  bool result = false;
  if (!base.empty() && !name.empty()) {
    s.agent.stage = 2;
    PostReport(41, 1);
    std::string error;
    const bool downloaded = DownloadFileAU(base, name, 3, error);
    PostReport(41, 2);
    if (downloaded) {
      // Reads back the copy that DownloadFileAU already checked for its token; the dialog text is
      // whatever follows the fourth bar.
      const auto data = ReadFileRange(s.OwnFolder() / name, 0, 0);
      InformDialogRequest request;
      request.title = Text("s34");
      request.button_text = Text("s35");
      request.font = settings_.MsgBoxText("FontName");
      request.font_size = int(ToInt64(settings_.MsgBoxText("FontSize"), 8));
      request.charset = int(ToInt64(settings_.MsgBoxText("CharSet"), 0));
      request.width = int(settings_.InfoInt("AutoInformW", "AutoInform"));
      request.height = int(settings_.InfoInt("AutoInformH", "AutoInform"));
      request.url = Trim(settings_.InfoText("DownloadURL_INFORM", "AutoInform"));
      request.text = data ? ParseInformFile(*data).text : std::string();
      // Without a show_inform hook the result is false. When the dialog succeeds the version is
      // recorded so the message is not offered again.
      result = hooks_.show_inform && hooks_.show_inform(request);
      if (result)
        WriteIniInt(settings_.RecordFile(), "OriginalSetup", "VersionOriginal",
                    settings_.InfoInt("VersionNew"));
    }
  }
  LogLine(std::string("PerformAutoInform() - END ") + Truth(result));
  return result;
}

void Agent::ReStartAutoUpdateExe() {
  const StubProcess& s = Stub();
  // Skipped while a shutdown countdown is still running.
  if (s.agent.countdown > 0) return;
  LogLine(".. ReStartAutoUpdateExe() - Start");
  // Starts a fresh instance that carries the current transients, then quits this one after about
  // one second.
  const std::string command = Quoted((s.OwnFolder() / s.SetupExeName()).string()) +
                              " /_ZZ=99 /WAIT=10 /TRANSIENT=" + TransientList();
  LogLine(".. WinExec - " + command);
  StartDetached(command);
  PumpWait(1000);
  LogLine(".. PostMessage(WM_DESTROY)");
  if (hooks_.quit) hooks_.quit();
  LogLine(".. ReStartAutoUpdateExe() - End");
}

}  // namespace stub

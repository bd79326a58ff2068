/*
 * Runs the setup job from the stub's first timer tick, either from the package inside the stub or
 * span file, or, for a web stub, from a setup file beside it or downloaded into a private per-user
 * folder. The package is unpacked into an extraction folder, and the engine it names is started
 * with a command line that carries the GUI thread id. Success is signalled when the engine deletes
 * the atom created just before its start. A fetched setup file runs only after its token, its
 * SHA-256 (when the package gives one) and, over plain http, the presence of that SHA-256 are
 * checked.
 */
#include "stub/engine_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include "stub/debug_log.h"
#include "stub/extract_folder.h"
#include "stub/field_list.h"
#include "stub/file_ops.h"
#include "stub/http_download.h"
#include "stub/process_analyser.h"
#include "stub/process_start.h"
#include "stub/profile.h"
#include "stub/pump.h"
#include "stub/switches.h"
#include "stub/unpack.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBadCrc =
    "Bad CRC!<P>This indicates that your setup file might be corrupted...";

std::string Pid() { return std::to_string(getpid()); }

// Either the "/hide" switch or the package's own flag keeps the engine and its boxes hidden.
bool Hidden(const TGFileInfo& own) { return HasSwitch("/hide") || own.HideEngine(); }

void ErrorBox(StubWindow& window, std::string_view text) {
  window.Boxes().ShowBox("Error", text, BoxButtons::kOk);
}

void SetLabel(StubWindow& window, const TGFileInfo& package, std::string_view key,
              std::string_view fallback) {
  const PackageLook look = PackageLook::Of(package);
  window.SetLabelText(package.GetLangString(key, fallback), look.font, look.charset, look.size);
}

// A name that stays in its folder: no separators, not "." or "..".
bool PlainName(std::string_view name) {
  // Guards every name joined to a folder: "../x" or "a/b" would leave the folder, so such names
  // are refused before any file is written.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

// The per-user folder downloads land in; refused when it is a link or not the user's.
fs::path DownloadFolder() {
  // The mkdir result is ignored; lstat then decides. A symlink, a non-directory or a folder owned
  // by another user gives an empty path, which callers treat as unusable.
  const fs::path folder = RuntimeFolder() / "downloads";
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  return folder;
}

// The web stub's agent copy: the own file with the auto-update byte set.
void WriteWebAgentCopy(const fs::path& folder, const std::string& agent_name) {
  const StubProcess& s = Stub();
  if (!PlainName(agent_name)) {
    DebugOut("Refused agent name \"" + agent_name + "\"");
    return;
  }
  auto data = ReadFileRange(s.own_path, 0, 0);
  // The byte five from the end is set to 1, so the copy starts in the auto-update role; files of
  // five bytes or fewer are skipped.
  if (!data || data->size() <= 5) return;
  (*data)[data->size() - 5] = 1;  // trailer +69: the auto-update program
  struct stat st {};
  // The copy keeps the source's modification time as a DOS date, or 0 when stat fails, and it is
  // made owner-only only when the write succeeded.
  const uint32_t date = ::stat(s.own_path.c_str(), &st) == 0 ? DosFromUnixTime(st.st_mtime) : 0;
  const fs::path copy = folder / agent_name;
  if (WriteFileData(copy, *data, date, false)) ::chmod(copy.c_str(), 0700);
}

// The refusal of a downloaded setup file, or empty when it may run.
std::string CheckDownloadedSetup(const fs::path& file, const std::string& url, bool downloaded) {
  const StubProcess& s = Stub();
  const TGFileInfo fetched(file);
  // Checks in order, with the first failure returned: the secret token, then the SHA-256 from
  // field (3,5) when present, then plain http without a SHA-256. For example, https with no
  // SHA-256 passes, and http with a matching SHA-256 passes.
  if (!SameSetupToken(fetched, s.package))
    return MakeNotFoundText(&file, "", url, false, "Bad Secret Token!");
  const std::string expected = Trim(s.package.Field(3, 5));
  if (!expected.empty() && !SameText(FileSha256Hex(file), expected))
    return s.package.GetLangString("s7", kBadCrc);
  const bool plain_http = downloaded && StartsWithText(url, "http://");
  if (plain_http && expected.empty())
    return s.package.GetLangString("s14",
                                   "Unverified Download!<P>The setup file came over plain http "
                                   "without a SHA-256 to check it.");
  return {};
}

}  // namespace

PackageLook PackageLook::Of(const TGFileInfo& package) {
  PackageLook look;
  look.font = package.GetLangString("FontName", look.font);
  // Unparsable size or charset texts fall back to 8 and 0.
  look.size = int(ToInt64(package.GetLangString("FontSize", "8"), 8));
  look.charset = int(ToInt64(package.GetLangString("Charset", "0"), 0));
  look.buttons = package.GetLangString("BtnText", look.buttons);
  return look;
}

std::string RemoveSwitch(std::string_view line, std::string_view name) {
  const size_t start = FindText(line, name);
  if (start == std::string_view::npos) return std::string(line);
  size_t end = start + name.size();
  // A quoted value is skipped to its closing quote first, so a slash inside it does not end the
  // switch.
  if (end < line.size() && line[end] == '"') {
    const size_t close = line.find('"', end + 1);
    end = close == std::string_view::npos ? line.size() : close + 1;
  }
  // The switch ends at the next '/', so `a /SpanCdLvl=2 /X` becomes `a /X`; with no later switch
  // the rest of the line is dropped.
  end = std::min(line.find('/', end), line.size());
  return std::string(line.substr(0, start)) + std::string(line.substr(end));
}

std::string EngineCommandLine(const fs::path& folder, std::string_view program,
                              std::string_view extra_in, uint32_t thread_id,
                              const fs::path& stub_path, bool auto_update) {
  std::string cmd(program), extra(extra_in);
  if (const size_t star = cmd.find('*'); star != std::string::npos) {
    extra = Trim(Trim(cmd.substr(star + 1)) + " " + extra);
    cmd = Trim(cmd.substr(0, star));
  }
  std::replace(cmd.begin(), cmd.end(), '\\', '/');
  std::string line = Quoted((folder / cmd).string());
  if (!Trim(extra).empty()) line += " " + Trim(extra);
  line += " /TH_ID=_" + std::to_string(thread_id);
  // The search covers the whole line, including any /OriginExe= already passed in `extra`, so that
  // one is kept and no second is added.
  if (FindText(line, "/OriginExe=") == std::string::npos)
    line += " /OriginExe=" + Quoted(stub_path.string());
  if (auto_update) line += " /AutoUpdateProg";
  return RemoveSwitch(RemoveSwitch(line, "/SpanCdLvl="), "/SpanDiskFName1=");
}

std::string HandshakeAtom(uint32_t thread_id) {
  return "AutoUpdateAtomTokenByOrlisk_" + std::to_string(thread_id);
}

std::string EngineDialogClass(uint32_t thread_id) {
  return ".SDialog_Class_Name._" + std::to_string(thread_id);
}

bool ForcePromptSet() {
  return ReadRegString("HKEY_CURRENT_USER\\Software\\Wintrope\\Orlisk\\SpanDisk", "ForcePrompt",
                       "0") == "1";
}

bool HasTempSpace(const fs::path& folder, const TGFileInfo& package) {
  std::error_code ec;
  // Free space must be strictly greater than the package's requirement, and the folder must
  // already exist as a directory.
  return package.RequiredTempSpace(folder) < DiskFreeSpace(folder) && fs::is_directory(folder, ec);
}

bool ExtractAndRunEngine(StubWindow& window, const fs::path& folder_in,
                         const fs::path& package_path, const std::string& agent_name,
                         bool foreground, const std::string& extra) {
  StubProcess& s = Stub();
  LogLine("ExtractAndRunEngine() --- Start");
  const TGFileInfo package(package_path);
  if (package.Flag(3)) window.ShowSecondBar();
  SetLabel(window, package, "s1", "Extracting Files...");
  fs::path folder = folder_in;
  // Falls back to the alternate extraction folder only when space is short and an alternate drive
  // is found; otherwise it keeps the first folder.
  if (!HasTempSpace(folder, package) && FindAltTempDrive()) folder = GetAltExtractDir();
  DebugOut(std::string("========= ForegroundOp=") + (foreground ? "TRUE" : "FALSE") +
           " ==========");
  bool success = false;
  // Background runs skip the free-space confirmation box.
  if (!foreground || ConfirmTempSpace(folder, package, window.Boxes())) {
    UnpackRequest request;
    request.package = package_path;
    request.folder = folder;
    request.agent_name = agent_name;
    request.force_prompt = ForcePromptSet();
    request.caption = "Attention";
    request.prompt_text = package.GetLangString(
        "s8", "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue");
    request.boxes = &window.Boxes();
    request.progress = &window.Progress();
    request.abort = &DownloadAbortFlag();
    if (foreground) window.SetVisible(true);
    PumpWait(1000);
    UnpackResult result;
    // Both catch branches show their own box and then mark the checksum as fine, so the generic
    // bad-CRC box further down is not shown a second time.
    try {
      if (!DownloadAbortFlag()) result = Unpack(request);
    } catch (const PackageDamaged& e) {
      DebugOut(std::string("Damaged package: ") + e.what());
      ErrorBox(window, package.GetLangString("s7", kBadCrc));
      result.checksum_ok = true;  // said already
    } catch (const std::exception& e) {
      if (!DownloadAbortFlag()) ErrorBox(window, e.what());
      result.checksum_ok = true;
    }
    PumpWait(1000);
    // Files that could not be written or items that were refused leave an incomplete setup:
    // the box has said why, and the engine does not start. Neither after a close.
    const bool complete = result.save_failures == 0 && result.refused == 0;
    if (!result.program.empty() && result.checksum_ok && complete && !DownloadAbortFlag()) {
      const uint32_t id = GuiThreadId();
      const std::string line =
          EngineCommandLine(folder, result.program, extra, id, s.own_path, s.auto_update);
      // The shortcut paths are read before the engine runs, so the paths removed afterwards are
      // the ones recorded before the install changed the settings.
      const StubSettings settings(s.OwnFolder(), s.package.Field(2, 1));
      const std::string startup_link = settings.RecordText("UnInstall", "StartUpLink");
      const std::string check_link = settings.RecordText("UnInstall", "CheckforNewUpdateLink");
      DebugOut(Pid() + " ==== WinExec(Engine.exe) >>" + line + "<<");
      const std::string atom = HandshakeAtom(id);
      // The engine reports success by deleting this atom. A stale atom of the same id would
      // otherwise be taken for a failure, and a missing one for a success.
      DeleteAtom(atom);  // one left by an earlier process of the same id
      AddAtom(atom);
      const pid_t engine = RunProgram(line);
      window.SetVisible(false);
      if (engine != 0) {
        s.engine_started = true;
        PumpWait(1000);
        // Waits for the process to exit and then for its dialog window to close before reading the
        // atom, so a late delete by the engine is not missed.
        s.last_exit_code = WaitProcessExit(engine);
        WaitWindowGone(EngineDialogClass(id));
        PumpWait(1000);
        success = !AtomExists(atom);
      }
      // The atom is removed in every case, including when the program failed to start, so nothing
      // is left behind for the next process with this id.
      DeleteAtom(atom);
      if (success) {
        std::error_code ec;
        if (settings.InfoYes("RemoveStartUpShortcut") && !startup_link.empty())
          fs::remove(startup_link, ec);
        if (settings.InfoYes("RemoveCheckForNewUpdateShortcut") && !check_link.empty())
          fs::remove(check_link, ec);
      }
      s.engine_success = success;
    } else if (!result.checksum_ok && !DownloadAbortFlag()) {
      ErrorBox(window, package.GetLangString("s7", kBadCrc));
    }
  }
  // The alternate folder is cleaned up on every path, including a refused temp-space confirmation.
  RemoveAltExtractDir();
  LogLine("ExtractAndRunEngine() --- End");
  return success;
}

void WebSetupDownload(StubWindow& window, const fs::path& folder, const std::string& source,
                      const std::string& name) {
  const StubProcess& s = Stub();
  const TGFileInfo& own = s.package;
  std::string error;
  bool delete_after = false, downloaded = false;
  const bool hide = Hidden(own);
  const bool is_url = StartsWithText(source, "http://") || StartsWithText(source, "https://");
  fs::path file = fs::path(source) / name;
  std::error_code ec;
  if (!PlainName(name)) {
    // A name that is not plain is reported as a token failure, and no path is built from it.
    error = "Bad Secret Token!";
    DebugOut("Refused setup file name \"" + name + "\"");
  } else if (!is_url && fs::is_regular_file(file, ec)) {
    // the neighbouring file, no download
  } else {
    SetLabel(window, own, "s10", "Downloading File...");
    if (own.Trailer().ask && !hide) {
      std::string text = own.GetLangString("s11",
                                           "<b>INTERNET DOWNLOAD</b><p><p>Orlisk will download the "
                                           "Setup File from the Internet...<p>"
                                           "Please make sure your Internet connection is properly "
                                           "set.<p><p>Continue with Setup?<p><P>"
                                           "Size: <SIZE> MB<P>");
      text =
          ReplaceAll(text, "<SIZE>", FormatMegabytes(double(ToInt64(own.Field(3, 4), 0))), false);
      if (window.Boxes().ShowBox(own.GetLangString("Confirm", "Confirm"), text,
                                 BoxButtons::kOkCancel) != kIdOk)
        error = "!";
    }
    std::string offline;
    if (error.empty() && !IsInternetConnected(offline))
      error = (offline.empty() ? "" : offline + "<P><P>") +
              own.GetLangString("s12", "No valid Internet Connection.<p>Can not Download File!");
    // The abort flag is cleared before downloading, so a close during an earlier step does not
    // cancel this download at once.
    DownloadAbortFlag() = false;
    const fs::path downloads = DownloadFolder();
    if (error.empty() && downloads.empty()) error = "The private download folder cannot be used.";
    file = downloads / name;
    if (error.empty()) {
      HttpDownloadRequest request;
      request.url = source + "/" + name;
      request.target = file;
      request.ca_file = s.ca_file;
      if (!hide) request.show_owner = [&window] { window.SetVisible(true); };
      const PackageLook look = PackageLook::Of(own);
      request.progress = [&](int kind, int maximum, int position, const std::string& text) {
        window.Progress().Callback(kind, maximum, 1, position);
        window.SetLabelText(text, look.font, look.charset, look.size);
      };
      error = HTTP_DownloadFile_Incremental(request).error;
      downloaded = error.empty();
      // Only a file that this call downloaded is deleted afterwards; a neighbouring file is never
      // removed.
      delete_after = downloaded;
    }
    PumpWait(300);
    window.Progress().Callback(0, 10, 1, 0);
    PumpWait(700);
  }
  // The text shown in messages is the full URL for a web source, and the local path otherwise.
  const std::string url = is_url ? source + "/" + name : file.string();
  if (error.empty()) error = CheckDownloadedSetup(file, url, downloaded);
  if (error.empty()) ExtractAndRunEngine(window, folder, file, "", !hide, s.own_arguments);
  // The downloaded file is removed whether the checks refused it or the engine ran.
  if (delete_after) fs::remove(file, ec);
  if (!error.empty() && error != "!") {
    DebugOut("Web setup refused: " + error);
    ErrorBox(window, error);
  }
}

void SetupTimerStep(StubWindow& window) {
  StubProcess& s = Stub();
  const fs::path folder = GetExtractDir(s.own_path);
  // An agent copy is written or unpacked only when the trailer asks for one; field (2,2) names it.
  const std::string agent_name = s.package.Trailer().agent_copy ? s.package.Field(2, 2) : "";
  if (s.package.Trailer().web) {
    if (!agent_name.empty()) WriteWebAgentCopy(folder, agent_name);
    std::string url = s.package.Field(3, 0);
    std::error_code ec;
    const std::string name = s.package.Field(3, 1);
    // A plain-named setup file beside the stub takes the place of the URL unless the package
    // always downloads.
    if (!s.package.AlwaysDownload() && PlainName(name) &&
        fs::is_regular_file(s.OwnFolder() / name, ec))
      url = s.OwnFolder().string();
    WebSetupDownload(window, folder, url, name);
  } else {
    const std::string span = GetSwitch("/SpanDiskFName1=");
    // A span-disk switch names the first package file; without it the stub's own file is the
    // package.
    const fs::path package = span.empty() ? s.own_path : fs::path(span);
    ExtractAndRunEngine(window, folder, package, agent_name, !Hidden(s.package), s.own_arguments);
  }
  DeleteTree(folder);
  std::error_code ec;
  // Records whether the extraction folder is really gone, so the window's end can retry when it is
  // not.
  s.folder_removed = !fs::exists(folder, ec);
}

}  // namespace stub

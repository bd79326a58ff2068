/*
 * Expands placeholders in texts by a fixed sequence of text replacements and maps Windows-style
 * folder names onto this system's folders. The install folders, the engine value source and the
 * date clock live in function-local statics: the Set functions fill them and expansion reads them.
 * ExpandPlaceholders first applies named values, then the first "<Date=c>", user and machine names
 * and engine values. With all_folders it also replaces folder placeholders through
 * ReplacePlaceholder and ShellFolder, and finally it can turn paths holding ".." into full paths.
 * Special folders come from QStandardPaths, the home folder and registry values, each with a
 * fallback built under fixed folders.
 */
#include "stub/placeholders.h"

#include <QDir>
#include <QStandardPaths>
#include <cctype>
#include <filesystem>

#include "common/folders.h"
#include "stub/field_list.h"
#include "stub/profile.h"
#include "stub/stub_process.h"
#include "stub/switches.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

struct InstallFolders {
  std::string application, common, auxiliary;
};
// These statics are created on first use and shared by every expansion in the process.
InstallFolders& Installed() {
  static InstallFolders folders;
  return folders;
}
EngineValueSource& EngineSource() {
  static EngineValueSource source;
  return source;
}
std::function<std::time_t()>& DateClock() {
  static std::function<std::time_t()> clock;
  return clock;
}

constexpr std::string_view kWindowsFolder = "/usr";
constexpr std::string_view kSystemFolder = "/usr/lib";

// Empty text is never a folder, and a filesystem error counts as "not a folder" instead of
// throwing.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}
// Returns empty for a missing folder, so Or can switch to a fallback.
std::string Existing(const std::string& path) { return IsFolder(path) ? path : std::string(); }
// Adds '/' only when the folder does not already end in one: "/" + "x" gives "/x", and "/usr" +
// "x" gives "/usr/x".
std::string Join(std::string_view folder, std::string_view sub) {
  return folder.ends_with('/') ? std::string(folder) + std::string(sub)
                               : std::string(folder) + "/" + std::string(sub);
}
std::string Parent(const std::string& path) {
  return path.empty() ? path : fs::path(path).parent_path().string();
}

std::string UserLocation(QStandardPaths::StandardLocation where) {
  return QStandardPaths::writableLocation(where).toStdString();
}
// The first location that is not the user's own.
std::string SystemLocation(QStandardPaths::StandardLocation where) {
  // Index 0 is the user's writable location, so index 1 is the first shared one. A list with one
  // entry gives empty text.
  const QStringList all = QStandardPaths::standardLocations(where);
  return all.size() > 1 ? all[1].toStdString() : std::string();
}

// Returns empty when the home path is not an existing folder.
std::string Home() { return Existing(QDir::homePath().toStdString()); }

// The "<UserDir>" fall-back: the Windows folder's "Profiles" + owner, else the Windows folder.
std::string ProfileFallback() {
  // For example, owner "Admin" gives "/usr/Profiles/Admin" when that folder exists; otherwise
  // "/usr" is used.
  const std::string profile = Join(Join(kWindowsFolder, "Profiles"), RegisteredOwnerName());
  return IsFolder(profile) ? profile : std::string(kWindowsFolder);
}
std::string Or(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

// Reads the per-user Shell Folders value; a missing value gives empty text.
std::string ShellFoldersValue(std::string_view name) {
  return ReadRegString(
      "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
      name, "");
}
std::string CurrentVersionValue(std::string_view name) {
  return ReadRegString("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", name,
                       "");
}

// Drops the last "32" from the system folder path if the result exists. "/usr/lib" holds no "32",
// so the result is "/usr/System" when that folder exists, else "/usr/lib".
std::string System16Folder() {
  const std::string system(kSystemFolder);
  if (const size_t at = system.rfind("32"); at != std::string::npos) {
    const std::string without = system.substr(0, at) + system.substr(at + 2);
    if (IsFolder(without)) return without;
  }
  return Or(Existing(Join(kWindowsFolder, "System")), system);
}

// Pads to at least two digits: 7 gives "07".
std::string TwoDigits(int v) { return PadLeft(std::to_string(v), 2, '0'); }

// "<Date=c>" for c in "#01234567"; nullopt-like empty for any other character.
std::string DateValue(char c, std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  static constexpr const char* kMonths[] = {"January", "February", "March",     "April",
                                            "May",     "June",     "July",      "August",
                                            "September", "October", "November", "December"};
  const std::string dd = TwoDigits(tm.tm_mday), mm = TwoDigits(tm.tm_mon + 1),
                    yy = TwoDigits(tm.tm_year % 100), yyyy = std::to_string(tm.tm_year + 1900);
  switch (c) {
    case '#': return dd + "/" + kMonths[tm.tm_mon] + "/" + yyyy;
    case '1': return dd + "-" + mm + "-" + yy;
    case '2': return mm + "-" + dd + "-" + yy;
    case '3': return yy + "-" + mm + "-" + dd;
    case '4': return dd + "-" + mm + "-" + yyyy;
    case '5': return mm + "-" + dd + "-" + yyyy;
    case '6': return yyyy + "-" + mm + "-" + dd;
    case '7':
      return yyyy + "-" + mm + "-" + dd + " " + TwoDigits(tm.tm_hour) + ":" + TwoDigits(tm.tm_min) +
             ":" + TwoDigits(tm.tm_sec);
    case '0': {
      std::tm start{};
      start.tm_year = 100;
      start.tm_mday = 1;
      start.tm_isdst = -1;
      // Counts whole days from the local instant set in `start` (tm_year 100, day 1 of month 0,
      // with mktime deciding DST) to now, truncated toward zero.
      return std::to_string(int64_t(std::difftime(now, std::mktime(&start)) / 86400));
    }
    default: return {};
  }
}

// Only the first "<Date=" is examined, and it must be exactly eight characters ending in '>'. A
// bad form or code returns the text unchanged, and later occurrences are not tried. A clock set by
// SetPlaceholderClock takes the place of time(nullptr).
std::string ReplaceDate(std::string text) {
  const size_t at = text.find("<Date=");
  if (at == std::string::npos || at + 7 >= text.size() || text[at + 7] != '>') return text;
  const char c = text[at + 6];
  if (c != '#' && (c < '0' || c > '7')) return text;
  const std::time_t now = DateClock() ? DateClock()() : std::time(nullptr);
  return text.substr(0, at) + DateValue(c, now) + text.substr(at + 8);
}

// Each span from a '<' to the next '>' is looked up as a whole key, with the span itself also
// passed to ListValue. Text after the last complete pair is copied unchanged.
std::string ReplaceNamed(std::string_view text, std::string_view named) {
  std::string out;
  size_t from = 0;
  while (true) {
    const size_t open = text.find('<', from);
    const size_t close = open == std::string_view::npos ? open : text.find('>', open);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open, close + 1 - open);
    out += text.substr(from, open - from);
    out += ListValue(named, name, name);
    from = close + 1;
  }
  return out + std::string(text.substr(from));
}

// Backslashes become '/', and a relative path is joined to the current folder. Normalizing is
// purely lexical, so ".." is resolved without touching the disk; a trailing '/' is dropped except
// for the root. For example, "a\..\b" with current folder /w gives "/w/b".
std::string FullPath(std::string_view text) {
  fs::path p(PosixPath(text));
  std::error_code ec;
  if (p.is_relative()) p = fs::current_path(ec) / p;
  std::string full = p.lexically_normal().string();
  if (full.size() > 1 && full.ends_with('/')) full.pop_back();
  return full;
}

// ".." counts only next to a separator of either kind, so "a..b" does not.
bool HoldsDots(std::string_view text) {
  return text.find("\\..") != std::string_view::npos || text.find("..\\") != std::string_view::npos ||
         text.find("/..") != std::string_view::npos || text.find("../") != std::string_view::npos;
}

}  // namespace

// All three folders are replaced together, and omitted folders become empty.
void SetInstallFolders(std::string application, std::string common, std::string auxiliary) {
  Installed() = {std::move(application), std::move(common), std::move(auxiliary)};
}

void SetEngineValueSource(EngineValueSource source) { EngineSource() = std::move(source); }

std::string EngineValue(std::string_view name) {
  // Returns empty text until a source is set.
  return EngineSource() ? EngineSource()(name) : std::string();
}

std::string RunTimeDir(int) { return {}; }

void SetPlaceholderClock(std::function<std::time_t()> clock) { DateClock() = std::move(clock); }

// Every candidate folder is computed before the name is compared, on each call. Missing user
// locations fall back to the home folder or the profile fallback, and shared ones to the parent of
// the shared data location or "/usr". A name that matches nothing gives empty text.
std::string ShellFolder(std::string_view name) {
  using QS = QStandardPaths;
  const std::string windows(kWindowsFolder);
  const std::string user = Home();
  const std::string user_fallback = Or(user, ProfileFallback());
  const std::string all_data = Existing(SystemLocation(QS::GenericDataLocation));
  const std::string all_users = Or(Parent(all_data), windows);
  const std::string documents = Existing(UserLocation(QS::DocumentsLocation));
  const std::string user_data = Existing(sky::UserDataFolder().string());
  const std::string user_menu = Existing(UserLocation(QS::ApplicationsLocation));
  const std::string all_menu = Existing(SystemLocation(QS::ApplicationsLocation));
  const std::string menu_fallback =
      Or(Existing(Join(user, "Start Menu")), Join(all_users, "Start Menu"));
  if (SameText(name, "<UserDir>")) return user_fallback;
  if (SameText(name, "<DocumentsAndSettingsDir>"))
    return Or(Existing(Parent(Parent(documents))), user_fallback);
  if (SameText(name, "<AllUsersDir>")) return all_users;
  if (SameText(name, "<UserAppDataDir>") || SameText(name, "<UserLocalAppDataDir>"))
    return Or(user_data, Join(user_fallback, "Application Data"));
  if (SameText(name, "<AllUsersAppDataDir>")) return Or(all_data, Join(windows, "Application Data"));
  if (SameText(name, "<MyDocumentsDir>")) return Or(documents, Join(user_fallback, "My Documents"));
  if (SameText(name, "<AllUsersDocumentsDir>")) return Join(windows, "Documents");
  if (SameText(name, "<UserStartMenuDir>")) return Or(user_menu, menu_fallback);
  if (SameText(name, "<AllUsersStartMenuDir>")) return Or(all_menu, Join(all_users, "Start Menu"));
  if (SameText(name, "<UserStartProgramMenuDir>"))
    return Or(user_menu, Join(menu_fallback, "Programs"));
  if (SameText(name, "<AllUsersStartProgramMenuDir>"))
    return Or(all_menu, Join(Join(all_users, "Start Menu"), "Programs"));
  if (SameText(name, "<UserDesktopDir>"))
    return Or(Existing(UserLocation(QS::DesktopLocation)),
              Or(Existing(Join(user, "Desktop")), Join(all_users, "Desktop")));
  if (SameText(name, "<AllUsersDesktopDir>")) return Join(all_users, "Desktop");
  return {};
}

std::string OriginExe() {
  // Computed once per process, so later changes to the switch are ignored. An empty switch or
  // "TRUE" means the program's own path.
  static const std::string origin = [] {
    const std::string v = GetSwitch("/OriginExe=");
    return v.empty() || v == "TRUE" ? Stub().own_path.string() : v;
  }();
  return origin;
}

std::string OriginFolder() {
  // Backslashes are converted before the parent is taken. A bare file name has no parent, so the
  // program's own folder is used.
  const std::string folder = Parent(PosixPath(OriginExe()));
  return folder.empty() ? Stub().OwnFolder().string() : folder;
}

// The suffix test looks only at the first occurrence, and its result applies to all occurrences.
// For example, with value "/opt/a" and suffix "/": "<InstallDir>" gives "/opt/a",
// "|<InstallDir>|x|" gives "|/opt/a|x|", and "<InstallDir>bin" gives "/opt/a/bin".
std::string ReplacePlaceholder(std::string_view text, std::string_view placeholder,
                               std::string_view value, std::string_view suffix) {
  const size_t first = FindText(text, placeholder);
  if (first == std::string_view::npos) return std::string(text);
  const size_t after = first + placeholder.size();
  const char front = text.front(), back = text.back();
  const bool list = text.size() > 1 && front == back && front != '<' &&
                    !std::isalpha(static_cast<unsigned char>(front));
  const bool no_suffix = after == text.size() || text[after] == ' ' ||
                         (list && text[after] == front);
  return ReplaceAll(text, placeholder,
                    std::string(value) + (no_suffix ? std::string() : std::string(suffix)), true);
}

std::string ExpandPlaceholders(std::string_view text_in, std::string_view suffix,
                               bool resolve_dots, bool all_folders,
                               std::string_view named_values) {
  std::string text(text_in);
  // A text without '<' skips every replacement, but ".." resolution still runs below.
  if (text.find('<') != std::string::npos) {
    // Named values go first, so a key such as "<UserName>" in the list overrides the built-in
    // value.
    if (!named_values.empty()) text = ReplaceNamed(text, named_values);
    text = ReplaceDate(std::move(text));
    const auto plain = [&text](std::string_view placeholder, std::string_view value) {
      text = ReplaceAll(text, placeholder, value, true);
    };
    plain("<LoggedUserName>", UserName());
    plain("<UserName>", RegisteredOwnerName());
    plain("<CompanyName>", RegisteredOrganizationName());
    plain("<ComputerName>", ComputerName());
    plain("<CurrentDomainName>", DomainName());
    plain("<LastExecutableExitCode>", std::to_string(Stub().last_exit_code));
    static constexpr std::pair<std::string_view, std::string_view> kEngine[] = {
        {"<EnteredUserName>", "UserName"},
        {"<EnteredCompanyName>", "CompanyName"},
        {"<EnteredStartProgramMenu>", "EnteredStartProgramMenu"},
        {"<VendorCompanyName>", "VendorCompanyName"},
        {"<ProjectName>", "ProjectName"},
        {"<ProgramDescriptiveName>", "ProgramDescriptiveName"},
        {"<ProgramVersion>", "ProgramVersion"},
        {"<SelectedLanguage>", "SelectedLanguage"}};
    // The engine is queried only for placeholders that are present in the text.
    for (const auto& [placeholder, name] : kEngine)
      if (FindText(text, placeholder) != std::string::npos) plain(placeholder, EngineValue(name));

    if (all_folders) {
      // This snapshot tells whether any of the folder placeholders below changed the text.
      const std::string before = text;
      const auto folder = [&](std::string_view placeholder, std::string_view value) {
        text = ReplacePlaceholder(text, placeholder, value, suffix);
      };
      plain("<UnInstallExePath>", EngineValue("UnInstallExePath"));
      if (FindText(text, "<RunTimeDir_") != std::string::npos)
        for (int n = 1; n <= 8; ++n)
          folder("<RunTimeDir_" + std::to_string(n) + ">", RunTimeDir(n));
      const InstallFolders& installed = Installed();
      folder("<Application Folder>", installed.application);
      folder("<Common Folder>", installed.common);
      folder("<Auxiliary Folder>", installed.auxiliary);
      folder("<Windows Directory>", kWindowsFolder);
      folder("<System Directory>", kSystemFolder);
      folder("<System16 Directory>", System16Folder());
      // If an earlier folder placeholder matched, the "<Install...Dir>" names are blanked instead
      // of expanded. For example, "<Application Folder>\<InstallDir>" keeps only the application
      // folder.
      if (text != before)
        for (std::string_view p : {"<InstallDir>", "<InstallCommonDir>", "<InstallAuxDir>"})
          plain(p, "");
      // "<AbsoluteDir>" is removed both before and after the install folders are inserted, which
      // also removes any occurrence brought in by their values.
      plain("<AbsoluteDir>", "");
      folder("<InstallDir>", installed.application);
      folder("<InstallCommonDir>", installed.common);
      folder("<InstallAuxDir>", installed.auxiliary);
      plain("<AbsoluteDir>", "");
      folder("<WinDir>", kWindowsFolder);
      folder("<WinSysDir>", kSystemFolder);
      folder("<WinSys32Dir>", kSystemFolder);
      folder("<WinSys16Dir>", System16Folder());
      // One tree, no drive letters: every drive is the root, every disk name empty.
      for (std::string_view p : {"<InstallDrive>", "<WinDrive>", "<WinSysDrive>", "<OriginDrive>"})
        plain(p, "/");
      for (std::string_view p : {"<InstallDisk>", "<WinDisk>", "<WinSysDisk>", "<OriginDisk>"})
        plain(p, "");
      folder("<StartMenuDir>", ShellFoldersValue("Start Menu"));
      folder("<ProgramFilesDir>", CurrentVersionValue("ProgramFilesDir"));
      folder("<CommonFilesDir>", CurrentVersionValue("CommonFilesDir"));
      folder("<FontDir>", Or(Existing(ShellFoldersValue("Fonts")), Join(kWindowsFolder, "Fonts")));
      // Without an own path, the program folder comes from sky::ProgramFolder.
      const std::string program_folder = Stub().own_path.empty()
                                             ? sky::ProgramFolder().string()
                                             : Stub().OwnFolder().string();
      folder("<SrcDir>", program_folder);
      folder("<OriginDir>", OriginFolder());
      std::string temp = sky::SystemTempFolder().string();
      // Drops the trailing separator except for the root, matching the rule that inserted folder
      // values have none.
      if (temp.size() > 1 && temp.ends_with('/')) temp.pop_back();
      folder("<TempDir>", temp);
      folder("<ServiceDir>", program_folder);
      // ShellFolder queries many locations on each call, so it runs only for placeholders found in
      // the text.
      for (std::string_view p :
           {"<UserDir>", "<UserAppDataDir>", "<UserLocalAppDataDir>", "<MyDocumentsDir>",
            "<UserStartMenuDir>", "<UserStartProgramMenuDir>", "<UserDesktopDir>",
            "<DocumentsAndSettingsDir>", "<AllUsersDir>", "<AllUsersAppDataDir>",
            "<AllUsersDocumentsDir>", "<AllUsersStartMenuDir>", "<AllUsersStartProgramMenuDir>",
            "<AllUsersDesktopDir>"})
        if (FindText(text, p) != std::string::npos) folder(p, ShellFolder(p));
      // Collapses doubled backslashes, such as those left where an inserted value met a following
      // '\', but only when a folder replacement changed the text.
      if (text != before) text = ReplaceAll(text, "\\\\", "\\", false);
    }
  }
  if (resolve_dots && HoldsDots(text)) {
    // A text starting with ',' or '|' is treated as a list, and only the fields holding ".."
    // become full paths.
    if (text.starts_with(',') || text.starts_with('|')) {
      for (int i = 0, n = FieldCount(text); i < n; ++i)
        if (const std::string field = GetField(text, i); HoldsDots(field))
          text = SetField(text, i, FullPath(field));
    } else {
      text = FullPath(text);
    }
  }
  return text;
}

// Only backslashes are converted; anything else, such as a drive prefix, is kept as it is.
std::string PosixPath(std::string_view text) {
  std::string path(text);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace stub

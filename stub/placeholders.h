#pragma once
// Placeholders in the stub's texts ("<Application Folder>\bin\app", "<UserDesktopDir>",
// "<Date=6>"): the folders behind them and the expansion of a text. Texts keep their backslashes
// while they are expanded; the folder values put in are this system's paths, without a trailing
// separator. PosixPath maps an expanded text to the path it names.
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace stub {

// The values of "<Application Folder>"/"<InstallDir>", "<Common Folder>"/"<InstallCommonDir>",
// "<Auxiliary Folder>"/"<InstallAuxDir>"; empty until set.
void SetInstallFolders(std::string application, std::string common, std::string auxiliary);

// The setup engine's values ("UserName", "ProgramVersion"...); none is registered in the stub,
// so they expand to empty text.
using EngineValueSource = std::function<std::string(std::string_view name)>;
void SetEngineValueSource(EngineValueSource source);
std::string EngineValue(std::string_view name);

// Run-time folder n (1 to 8). No definitions are registered in the stub: empty.
std::string RunTimeDir(int n);

// A special folder by its placeholder ("<UserDir>", "<AllUsersDesktopDir>"...); empty for a
// name that is none.
std::string ShellFolder(std::string_view placeholder);
// The program's origin: the "/OriginExe=" switch, else the program itself; and its folder.
std::string OriginExe();
std::string OriginFolder();

// Every occurrence of `placeholder` (without case) replaced by value + suffix; the suffix is left
// out when the first occurrence ends the text, is followed by a blank, or is followed by the
// delimiter of a delimited list (first and last character equal, neither "<" nor a letter).
std::string ReplacePlaceholder(std::string_view text, std::string_view placeholder,
                               std::string_view value, std::string_view suffix);

// The clock of "<Date=c>"; the wall clock unless a test sets one.
void SetPlaceholderClock(std::function<std::time_t()> clock);

// Expands a text: named values (the key list `named_values`, keys are whole placeholders),
// the first "<Date=c>", user and machine names, engine values, and with `all_folders` the
// folders; with `resolve_dots` a path (or each field of a list beginning with "," or "|") that
// holds ".." becomes a full path.
std::string ExpandPlaceholders(std::string_view text, std::string_view suffix, bool resolve_dots,
                               bool all_folders, std::string_view named_values = {});

// Backslashes as "/", the path an expanded text names.
std::string PosixPath(std::string_view text);

}  // namespace stub

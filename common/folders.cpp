/*
 * Finds the program's folder through /proc, the user's data folder and the temporary folder
 * through environment variables, makes private scratch folders with mkdtemp, and looks up file
 * names ignoring ASCII case.
 */
#include "common/folders.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace sky {
namespace fs = std::filesystem;

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, for example without /proc, the working folder is used instead.
  if (ec) return fs::current_path();
  return exe.parent_path();
}

fs::path UserDataFolder() {
  // An empty variable counts as unset. The same holds for HOME below, which falls back to "/" and
  // gives "/.local/share".
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".local" / "share";
}

fs::path SystemTempFolder() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return tmp;
  return "/tmp";
}

fs::path MakePrivateTempFolder(std::string_view prefix) {
  std::string pattern = (SystemTempFolder() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so it needs a writable copy ended by NUL, not the
  // string's own buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data()))  // mkdtemp creates the folder with mode 0700
    throw std::runtime_error("Cannot create a temporary folder in " +
                             SystemTempFolder().string() + ": " + std::strerror(errno));
  return name.data();
}

std::optional<fs::path> FindCaseInsensitive(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  // The exact name is tried first, so it wins over any other spelling in the folder.
  if (fs::exists(folder / name, ec)) return folder / name;
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); };
  // With the error-code overload, a missing or unreadable folder yields no entries, so the result
  // is nullopt rather than an exception.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string candidate = entry.path().filename().string();
    if (candidate.size() != name.size()) continue;
    bool same = true;
    // Only A–Z are folded. Every other byte, including each byte of a multi-byte UTF-8 character,
    // must match exactly.
    for (size_t i = 0; i < name.size() && same; ++i) same = lower(candidate[i]) == lower(name[i]);
    if (same) return entry.path();
  }
  return std::nullopt;
}

}  // namespace sky

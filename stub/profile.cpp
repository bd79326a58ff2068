/*
 * Reads and writes INI-style settings files line by line, keeping each line's own ending, so a
 * rewrite changes only the touched line. Locate finds the first matching section and key for both
 * the readers and WriteIniString. The registry functions map a key path onto one such file per
 * root, with the sub-key as the section and the value name as the key. Owner and computer details
 * fall back on the login and host names.
 */
#include "stub/profile.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "stub/field_list.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

// Longer values are cut to exactly this many characters.
constexpr size_t kValueLimit = 10240;  // the reader's buffer, less its terminator

struct IniLine {
  std::string text;    // without its line ending
  std::string ending;  // "\r\n", "\n" or "" (last line)
};

// A file that cannot be opened yields no lines and is treated as empty. The last line keeps an
// empty ending when getline stopped at end of file, so a file without a final newline is written
// back the same way.
std::vector<IniLine> ReadLines(const fs::path& file) {
  std::vector<IniLine> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    IniLine entry{line, "\n"};
    if (entry.text.ends_with('\r')) {
      entry.text.pop_back();
      entry.ending = "\r\n";
    }
    if (in.eof()) entry.ending.clear();
    lines.push_back(std::move(entry));
  }
  return lines;
}

std::optional<std::string> SectionName(std::string_view line) {
  const std::string t = Trim(line);
  // "[x" without ']' is no section header; text after ']' is ignored, so "[Main] ; note" names
  // Main.
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(std::string_view(t).substr(1, close - 1));
}

// The key of a "key=value" line; nothing for comments and other lines.
std::optional<std::string> KeyName(std::string_view line) {
  const std::string t = Trim(line);
  const size_t eq = t.find('=');
  if (t.empty() || t[0] == ';' || eq == std::string::npos) return std::nullopt;
  return Trim(std::string_view(t).substr(0, eq));
}

// The first section of that name (Windows reads no other), its key's line, and the index after
// its last non-blank line.
struct Place {
  std::optional<size_t> section;
  std::optional<size_t> key;
  size_t section_end = 0;
};

Place Locate(const std::vector<IniLine>& lines, std::string_view section, std::string_view key) {
  Place place;
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i].text)) {
      // The next header after the wanted section ends the scan, so a later section of the same
      // name is never read or written.
      if (inside) break;
      inside = SameText(*name, section);
      if (inside) {
        place.section = i;
        place.section_end = i + 1;
      }
      continue;
    }
    if (!inside) continue;
    // Trailing blank lines are left out of section_end, so an inserted key lands right after the
    // section's last content line, before any blank separator.
    if (!Trim(lines[i].text).empty()) place.section_end = i + 1;
    // Only the first matching key counts; later duplicates stay in the file but are ignored.
    if (auto name = KeyName(lines[i].text); name && !place.key && SameText(*name, key))
      place.key = i;
  }
  return place;
}

}  // namespace

std::string ReadIniString(const fs::path& file, std::string_view section, std::string_view key,
                          std::string_view fallback) {
  const std::vector<IniLine> lines = ReadLines(file);
  const Place place = Locate(lines, section, key);
  if (!place.key) return std::string(fallback);
  const std::string& text = lines[*place.key].text;
  // Everything after the first '=' is the value, so "path = a=b " reads as "a=b".
  std::string value = Trim(std::string_view(text).substr(text.find('=') + 1));
  if (value.size() > kValueLimit) value.resize(kValueLimit);
  return value;
}

int64_t ReadIniInt(const fs::path& file, std::string_view section, std::string_view key,
                   int64_t fallback) {
  // The fallback goes in as text, so a missing key yields its digits, and ToInt64 is given the
  // same fallback.
  return ToInt64(ReadIniString(file, section, key, std::to_string(fallback)), fallback);
}

bool WriteIniString(const fs::path& file, std::string_view section, std::string_view key,
                    std::string_view value) {
  std::vector<IniLine> lines = ReadLines(file);
  // New lines take the first line's ending, so a CRLF file stays CRLF; an empty file, or a single
  // line without an ending, gets "\n".
  const std::string eol = lines.empty() || lines[0].ending.empty() ? "\n" : lines[0].ending;
  // The old last line gets an ending before anything is appended, else the next line would join
  // it.
  if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = eol;
  const std::string entry = std::string(key) + "=" + std::string(value);
  const Place place = Locate(lines, section, key);
  if (place.key) {
    lines[*place.key].text = entry;
  } else if (place.section) {
    lines.insert(lines.begin() + std::ptrdiff_t(place.section_end), IniLine{entry, eol});
  } else {
    // A blank line separates the new section from earlier content, unless the file already ends
    // with a blank line.
    if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back({"", eol});
    lines.push_back({"[" + std::string(section) + "]", eol});
    lines.push_back({entry, eol});
  }
  std::string bytes;
  for (const IniLine& line : lines) bytes += line.text + line.ending;
  // An exception from either creating the folders or writing the file becomes false.
  try {
    fs::create_directories(file.parent_path());
    sky::WriteFileAtomically(file, bytes, 0600);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool WriteIniInt(const fs::path& file, std::string_view section, std::string_view key,
                 int64_t value) {
  return WriteIniString(file, section, key, std::to_string(value));
}

std::string RegRootFromName(std::string_view name) {
  static const std::pair<const char*, const char*> kRoots[] = {
      {"HKCR", "HKEY_CLASSES_ROOT"},   {"HKCU", "HKEY_CURRENT_USER"},
      {"HKLM", "HKEY_LOCAL_MACHINE"},  {"HKU", "HKEY_USERS"},
      {"HKCC", "HKEY_CURRENT_CONFIG"}, {"HKDD", "HKEY_DYN_DATA"}};
  // Either the short or the long root name matches; an unknown name falls back to
  // HKEY_CURRENT_USER.
  for (const auto& [short_name, long_name] : kRoots)
    if (SameText(name, short_name) || SameText(name, long_name)) return long_name;
  return "HKEY_CURRENT_USER";
}

RegPath SplitRegPath(std::string_view text) {
  const std::string t = Trim(text);
  // Example: "HKLM\Software\X" gives HKEY_LOCAL_MACHINE and "Software\X"; "HKCU" alone gives an
  // empty sub-key; a path without the HK prefix is taken whole as a sub-key of HKEY_CURRENT_USER.
  if (!StartsWithText(t, "HK")) return {"HKEY_CURRENT_USER", t};
  const size_t slash = t.find('\\');
  if (slash == std::string::npos) return {RegRootFromName(t), ""};
  return {RegRootFromName(std::string_view(t).substr(0, slash)), t.substr(slash + 1)};
}

fs::path RegistryRootFile(std::string_view root) {
  return sky::UserDataFolder() / "stub" / "registry" / (std::string(root) + ".ini");
}

std::string ReadRegString(std::string_view path_text, std::string_view value_name,
                          std::string_view fallback) {
  const RegPath path = SplitRegPath(path_text);
  std::string value = ReadIniString(RegistryRootFile(path.root), path.sub_key,
                                    value_name.empty() ? "@" : value_name, fallback);
  // Only a value of exactly 14 characters, that is eight digits after the prefix, is converted;
  // any other value comes back as stored.
  if (StartsWithText(value, "dword:") && value.size() == 14)
    return std::to_string(uint32_t(HexNumber(value.substr(6))));
  return value;
}

std::string WindowsVersionKey() {
  // This platform counts as the NT family.
  return "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
}

std::string UserName() {
  // The password database comes first, then $USER, then an empty name.
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

std::string ComputerName() {
  char name[256] = {};
  // One byte is held back so the name stays terminated even when gethostname truncates it; on
  // failure the name is empty.
  return gethostname(name, sizeof name - 1) == 0 ? Trim(name) : "";
}

std::string DomainName() { return ""; }

std::string LastErrorText() { return std::strerror(errno); }

std::string RegisteredOwnerName() {
  return Trim(ReadRegString(WindowsVersionKey(), "RegisteredOwner", UserName()));
}

std::string RegisteredOrganizationName() {
  return Trim(ReadRegString(WindowsVersionKey(), "RegisteredOrganization", ""));
}

}  // namespace stub

/*
 * Keeps an INI file as its list of lines, each tagged with its section and with its key if it has
 * one. Writing a value changes only the touched line and keeps comments, blank lines and order.
 * Lookups match section and key names without regard to ASCII case and take the first matching
 * line. Writes mark the list dirty, and UpdateFile writes the whole list back. It uses LF when the
 * loaded file's first line ended in a bare LF, otherwise the default ending.
 */
#include "quillmere/core/ini_file.h"

#include <charconv>
#include <fstream>
#include <system_error>

#include "common/atomic_file.h"
#include "quillmere/core/text_format.h"

namespace qm {
namespace {

// Only a-z are folded to upper case; all other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Only blanks and tabs are trimmed.
std::string TrimSpaces(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

TAIniFile::TAIniFile(std::filesystem::path path) : path_(std::move(path)) {
  std::error_code ec;
  // A missing file leaves the list empty, and the first UpdateFile creates it.
  if (!std::filesystem::exists(path_, ec)) return;
  std::string bytes = sky::ReadWholeFile(path_);
  // The line ending is judged by the first line alone, including a first line that is just an LF.
  size_t first_lf = bytes.find('\n');
  if (first_lf != std::string::npos && (first_lf == 0 || bytes[first_lf - 1] != '\r'))
    line_end_ = "\n";
  std::string section;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string::npos ? bytes.size() : lf;
    std::string text = bytes.substr(start, end - start);
    // The CR of a CR LF pair is dropped so that values never end in CR.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    start = lf == std::string::npos ? bytes.size() : lf + 1;
    Line line{text, section, ""};
    std::string trimmed = TrimSpaces(text);
    // A line starting with '[' that holds a ']' opens a section, and the text between is trimmed:
    // "[ Paths ] x" gives "Paths". The section line itself has no key.
    if (!trimmed.empty() && trimmed.front() == '[' && trimmed.find(']') != std::string::npos) {
      section = TrimSpaces(trimmed.substr(1, trimmed.find(']') - 1));
      line.section = section;
    } else if (!trimmed.empty() && trimmed.front() != ';') {
      size_t eq = trimmed.find('=');
      if (eq != std::string::npos) line.key = TrimSpaces(trimmed.substr(0, eq));
    }
    lines_.push_back(std::move(line));
  }
}

const TAIniFile::Line* TAIniFile::Find(std::string_view section, std::string_view key) const {
  for (const Line& line : lines_)
    if (!line.key.empty() && SameName(line.section, section) && SameName(line.key, key))
      return &line;
  return nullptr;
}

std::string TAIniFile::ReadString(std::string_view section, std::string_view key,
                                  std::string_view fallback) const {
  const Line* line = Find(section, key);
  if (!line) return std::string(fallback);
  // The value is the text after the first '=', trimmed, with one pair of enclosing double quotes
  // removed: ` "a b" ` gives a b.
  std::string value = TrimSpaces(std::string_view(line->text).substr(line->text.find('=') + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

int64_t TAIniFile::ReadInteger(std::string_view section, std::string_view key,
                               int64_t fallback) const {
  std::string text = ReadString(section, key, "");
  std::string_view s = text;
  bool negative = false;
  // Accepts an optional sign, then a decimal number, or a hex number after '$' or "0x". For
  // example, "-$1F" gives -31.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with("$")) {
    base = 16;
    s.remove_prefix(1);
  } else if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  }
  int64_t value = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // Empty digits, trailing text, or a number too large for int64 all give the fallback.
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return fallback;
  return negative ? -value : value;
}

bool TAIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // Any nonzero integer is true; text that is not an integer gives the fallback.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

double TAIniFile::ReadFloat(std::string_view section, std::string_view key,
                            double fallback) const {
  std::string text = ReadString(section, key, "");
  // A blank value, or text StrToFloatFlag refuses, gives the fallback.
  if (TrimBoth(text).empty()) return fallback;
  ParsedFloat parsed = StrToFloatFlag(text, true, true);
  return parsed.ok() ? parsed.value : fallback;
}

bool TAIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

void TAIniFile::WriteString(std::string_view section, std::string_view key,
                            std::string_view value) {
  std::string text = std::string(key) + "=" + std::string(value);
  dirty_ = true;
  // An existing key keeps its place. Its whole text is replaced, so the key is spelled as passed
  // and any earlier spacing is lost.
  if (const Line* found = Find(section, key)) {
    const_cast<Line*>(found)->text = text;
    return;
  }
  // A new key goes after the last non-blank line of its section; a new section at the end.
  size_t insert_at = lines_.size();
  bool have_section = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (!SameName(lines_[i].section, section)) continue;
    have_section = true;
    if (!TrimSpaces(lines_[i].text).empty()) insert_at = i + 1;
  }
  if (!have_section) {
    // A new section is preceded by one blank line unless the list is empty or already ends with a
    // blank line.
    if (!lines_.empty() && !TrimSpaces(lines_.back().text).empty())
      lines_.push_back({"", lines_.back().section, ""});
    lines_.push_back({"[" + std::string(section) + "]", std::string(section), ""});
    insert_at = lines_.size();
  }
  lines_.insert(lines_.begin() + std::ptrdiff_t(insert_at),
                Line{text, std::string(section), std::string(key)});
}

void TAIniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void TAIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TAIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteFloatPrec(section, key, 12, value);
}

void TAIniFile::WriteFloatPrec(std::string_view section, std::string_view key, int decimals,
                               double value) {
  WriteString(section, key, FloatToStrFix(decimals + 2, decimals, false, value));
}

void TAIniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (const Line* found = Find(section, key)) {
    // Only the first matching line is removed, so a duplicate key further down becomes the one
    // found next.
    lines_.erase(lines_.begin() + (found - lines_.data()));
    dirty_ = true;
  }
}

void TAIniFile::UpdateFile() {
  std::error_code ec;
  // Nothing is written when nothing changed and the file exists. A file that does not exist is
  // created even when the list is empty.
  if (!dirty_ && std::filesystem::exists(path_, ec)) return;
  std::string bytes;
  for (const Line& line : lines_) bytes += line.text + line_end_;
  // Written through WriteFileAtomically with mode 0600. The dirty flag clears only after that call
  // returns.
  sky::WriteFileAtomically(path_, bytes, 0600);
  dirty_ = false;
}

}  // namespace qm

#pragma once
// Windows-style ini files: sections and keys found ignoring case, values trimmed, lines the
// program does not know kept as they are. Floats are written and read with "." whatever the
// locale. Changes stay in memory until UpdateFile, which replaces the file atomically with
// owner-only permissions (setting files may hold passwords).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class TAIniFile {
 public:
  // Reads `path`; a missing file gives an empty ini. Throws when the file exists but cannot be read.
  explicit TAIniFile(std::filesystem::path path);

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  int64_t ReadInteger(std::string_view section, std::string_view key, int64_t fallback) const;
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  // Decimal text with "." or ","; blanks and signs allowed, no exponent; else `fallback`.
  double ReadFloat(std::string_view section, std::string_view key, double fallback) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteFloat(std::string_view section, std::string_view key, double value);  // 12 decimals
  void WriteFloatPrec(std::string_view section, std::string_view key, int decimals, double value);
  void DeleteKey(std::string_view section, std::string_view key);

  // Writes the file when anything changed. Throws std::runtime_error on failure.
  void UpdateFile();
  const std::filesystem::path& Path() const { return path_; }

 private:
  struct Line {
    std::string text;     // the line as stored, without its line end
    std::string section;  // section the line belongs to
    std::string key;      // empty for section headers, comments and other text
  };
  const Line* Find(std::string_view section, std::string_view key) const;

  std::filesystem::path path_;
  std::vector<Line> lines_;
  std::string line_end_ = "\r\n";
  bool dirty_ = false;
};

}  // namespace qm

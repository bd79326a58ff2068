/*
 * Parses a text file into rows of doubles. Each trimmed, non-blank line is split into fields, and
 * an all-text first line is dropped as a header. Every other field must parse as a number, and
 * every row must be as wide as the first.
 */
#include "table.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "command.h"
#include "common/atomic_file.h"
#include "quillmere/core/text_format.h"

namespace qmtool {
namespace {

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  // The first check guarantees a non-blank character exists, so the length here is at least 1.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The fields of one line: comma-separated (blanks around a field ignored), else blank-separated.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  const bool commas = line.find(',') != std::string_view::npos;
  const char* separators = commas ? "," : " \t";
  // The loop runs through `i == line.size()` so that a trailing separator still gives its empty
  // last field: "1,2," yields "1", "2", "".
  for (size_t i = 0; i <= line.size();) {
    size_t j = std::min(line.find_first_of(separators, i), line.size());
    std::string_view field = Trim(line.substr(i, j - i));
    // With blanks, the empty fields that runs of blanks produce are dropped; with commas, an empty
    // field is kept so ReadTable can reject it.
    if (commas || !field.empty()) fields.push_back(field);
    i = j + 1;
  }
  return fields;
}

bool IsNumber(std::string_view field) {
  return !field.empty() && qm::StrToFloatFlag(field, true, true).ok();
}

}  // namespace

std::vector<std::vector<double>> ReadTable(const std::string& path) {
  std::vector<std::vector<double>> rows;
  const std::string text = sky::ReadWholeFile(path);
  bool first = true;
  size_t line_number = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    ++line_number;
    if (line.empty()) continue;
    const std::vector<std::string_view> fields = Fields(line);
    const std::string where = path + " line " + std::to_string(line_number);
    // Only the first non-blank line can be a header; any later text line goes to ParseDouble like
    // any other.
    if (first && std::none_of(fields.begin(), fields.end(), IsNumber)) {  // a header
      first = false;
      continue;
    }
    first = false;
    std::vector<double> row;
    for (std::string_view field : fields) {
      if (field.empty()) throw std::runtime_error(where + ": empty field");
      row.push_back(ParseDouble(field, where));
    }
    // Each row is compared with the first kept row, so the first data line fixes the width.
    if (!rows.empty() && row.size() != rows[0].size())
      throw std::runtime_error(where + ": " + std::to_string(row.size()) + " fields, the rows before have " +
                               std::to_string(rows[0].size()));
    rows.push_back(std::move(row));
  }
  if (rows.empty()) throw std::runtime_error(path + ": no numbers");
  return rows;
}

}  // namespace qmtool

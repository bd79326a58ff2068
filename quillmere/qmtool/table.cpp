#include "table.h"

#include <stdexcept>
#include <string_view>

#include "command.h"
#include "common/atomic_file.h"

namespace qmtool {

std::vector<std::vector<double>> ReadTable(const std::string& path) {
  std::vector<std::vector<double>> rows;
  const std::string text = sky::ReadWholeFile(path);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::vector<double> row;
    for (size_t i = pos; i < end;) {
      size_t j = std::min(text.find_first_of(" \t,\r", i), end);
      if (j > i) row.push_back(ParseDouble(std::string_view(text).substr(i, j - i), path));
      i = j + 1;
    }
    if (!row.empty()) {
      if (!rows.empty() && row.size() != rows[0].size())
        throw std::runtime_error(path + ": rows of different lengths");
      rows.push_back(std::move(row));
    }
    pos = end + 1;
  }
  if (rows.empty()) throw std::runtime_error(path + ": no numbers");
  return rows;
}

}  // namespace qmtool

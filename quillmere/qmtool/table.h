#pragma once
// Plain numeric tables for qmtool's inputs: one row a line, numbers separated by blanks or commas.
#include <string>
#include <vector>

namespace qmtool {

// All rows of equal length; blank lines skipped. Throws naming the file on bad or missing numbers.
std::vector<std::vector<double>> ReadTable(const std::string& path);

}  // namespace qmtool

#pragma once
// Plain numeric tables for qmtool's inputs: one row a line, numbers separated by commas or blanks.
#include <string>
#include <vector>

namespace qmtool {

// All rows of equal length; blank lines skipped; a first line without a number is a header (as
// qmtool's own CSV output writes) and skipped. Throws naming the file and line on a bad number,
// an empty field ("1,,2") or a row of another length.
std::vector<std::vector<double>> ReadTable(const std::string& path);

}  // namespace qmtool

/*
 * Reads a help project's map file into sorted 8-byte records and answers context lookups by binary
 * search. ParseMapFile walks the lines and follows "#INCLUDE" files relative to the including
 * file. ParseMapLine turns each definition into a (hash, context) pair using HelpNameHash.
 * SetFileName sorts the pairs and packs them little-endian into records_, which GetContext and
 * Records read and which FileData and SetFileData carry as the form's stored property.
 */
#include "quillmere/ui/logic/help_context_map.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <stdexcept>

#include "quillmere/core/text_format.h"

namespace qm {
namespace {

// Digits 1-9 weigh 1-9 and "0" 10, "." 12, "_" 13, letters 17-42 in either case; the rest 0.
constexpr std::array<uint8_t, 256> kWeights = [] {
  std::array<uint8_t, 256> w{};
  for (int d = 1; d <= 9; ++d) w['0' + d] = uint8_t(d);
  w['0'] = 10;
  w['.'] = 12;
  w['_'] = 13;
  // Upper- and lower-case letters get the same weight, so the hash ignores case.
  for (int k = 0; k < 26; ++k) w['A' + k] = w['a' + k] = uint8_t(17 + k);
  return w;
}();

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // Only the text is upper-cased, so `prefix` must be given in upper case.
  return text.size() >= prefix.size() && UpperCaseStr(text.substr(0, prefix.size())) == prefix;
}

void PutLE32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out += char((v >> (8 * k)) & 0xFF);
}
uint32_t GetLE32(std::string_view in, size_t at) {
  uint32_t v = 0;
  // This reads a little-endian 32-bit value and needs `at + 4 <= in.size()`.
  for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(in[at + k])) << (8 * k);
  return v;
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// One map line: name and value, ";" or "#" end it, blanks end the name and vanish in the value.
void ParseMapLine(std::string_view line, Pairs& pairs) {
  // The "#define" keyword is removed case-insensitively, and the rest is read like "NAME = value".
  // Blanks then separate the name from the value.
  if (StartsWithNoCase(line, "#DEFINE")) line.remove_prefix(7);
  std::string name, value;
  bool name_ended = false;
  for (char c : line) {
    if (c == ';' || c == '#') break;
    if (c == ' ' || c == '\t') {
      // Blanks before the name are skipped, and the first blank after it ends the name. For
      // example, "  ID_X = 5" gives name "ID_X" and value "5", and a value "1 2" reads as "12".
      name_ended |= !name.empty();
    } else if (c == '=') {
      name_ended = true;
    } else {
      (name_ended ? value : name) += c;
    }
  }
  if (name.empty() || value.empty()) return;
  int32_t hash = HelpNameHash(name);
  // A hash of 0 is dropped because GetContext treats 0 as unknown. A name made only of weight-0
  // characters, such as "-", hashes to 0.
  if (hash == 0) return;
  int32_t context = 0;
  // The whole value must parse as an int32. Text like "12x" or a number out of 32-bit range
  // throws.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), context);
  if (ec != std::errc() || end != value.data() + value.size())
    throw std::runtime_error("'" + value + "' is not a valid integer value");
  pairs.emplace_back(hash, context);
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(TrimBoth(line));
  return lines;
}

void ParseMapFile(const std::filesystem::path& path, bool all_map, Pairs& pairs, UserInterface& ui) {
  // Outside a map section, lines are skipped until one starts with "[MAP]". A blank line leaves
  // the section unless the whole file is map. Any later "[" header ends the parse of this file.
  bool in_map = all_map;
  for (const std::string& line : ReadLines(path)) {
    if (!in_map) {
      in_map = StartsWithNoCase(line, "[MAP]");
      continue;
    }
    if (line.empty()) {
      in_map = all_map;  // an included file is map section throughout
      continue;
    }
    if (line[0] == '[') return;
    if (StartsWithNoCase(line, "#INCLUDE")) {
      // Text after "#INCLUDE" names a file beside the including one, and that file is parsed as
      // map throughout.
      std::string name = TrimBoth(std::string_view(line).substr(8));
      std::filesystem::path included = path.parent_path() / name;
      if (std::filesystem::is_regular_file(included))
        ParseMapFile(included, true, pairs, ui);
      else
        ui.ShowMessage(MessageKind::Error, "Error", "Include file \"" + name + "\" not found!");
      continue;
    }
    ParseMapLine(line, pairs);
  }
}

}  // namespace

int32_t HelpNameHash(std::string_view name) {
  uint32_t h = 0;
  // The hash wraps modulo 2^32. For example, "AB" gives 17, then 18 + 43*17 = 749.
  for (char c : name) h = kWeights[uint8_t(c)] + 43u * h;
  return int32_t(h);
}

void THelpContextMap::SetFileName(const std::filesystem::path& file_name, UserInterface& ui) {
  // The name is stored before parsing, so a throw below leaves the new name with the earlier
  // records.
  file_name_ = file_name;
  if (file_name.empty()) return;
  if (!std::filesystem::is_regular_file(file_name))
    throw std::runtime_error("File " + file_name.string() + " not found.");
  Pairs pairs;
  ParseMapFile(file_name, false, pairs, ui);
  // The stable sort keeps the file order among equal hashes. A lookup may still return any one of
  // them.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  records_.clear();
  for (auto [hash, context] : pairs) {
    PutLE32(records_, uint32_t(hash));
    PutLE32(records_, uint32_t(context));
  }
}

int32_t THelpContextMap::GetContext(std::string_view name) const {
  int32_t hash = HelpNameHash(name);
  if (hash == 0 || records_.empty()) return 0;
  // There are size/8 records, searched by signed hash in the same order the sort used.
  int low = 0, high = int(records_.size() / 8) - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int32_t found = int32_t(GetLE32(records_, size_t(middle) * 8));
    if (found == hash) return int32_t(GetLE32(records_, size_t(middle) * 8 + 4));
    if (found < hash)
      low = middle + 1;
    else
      high = middle - 1;
  }
  return 0;
}

std::vector<std::pair<int32_t, int32_t>> THelpContextMap::Records() const {
  Pairs pairs;
  for (size_t at = 0; at + 8 <= records_.size(); at += 8)
    pairs.emplace_back(int32_t(GetLE32(records_, at)), int32_t(GetLE32(records_, at + 4)));
  return pairs;
}

std::string THelpContextMap::FileData() const {
  std::string data;
  // The prefix is the byte count of the records, which is 8 per record.
  PutLE32(data, uint32_t(records_.size()));
  return data + records_;
}

void THelpContextMap::SetFileData(std::string_view data) {
  // For example, two records make 20 bytes with a prefix of 16. A prefix that disagrees or a
  // length that is not a whole number of records throws.
  if (data.size() < 4 || GetLE32(data, 0) != data.size() - 4 || (data.size() - 4) % 8 != 0)
    throw std::runtime_error("Help context map: damaged FileData");
  records_ = std::string(data.substr(4));
}

}  // namespace qm

#pragma once
// Text from files in the harnesses' line-based output: control characters become "\xHH", so a
// name or record can never start a line of its own.
#include <string>
#include <string_view>

namespace sky {

inline std::string EscapedControls(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace sky

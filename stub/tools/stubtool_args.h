#pragma once
// What every stubtool subcommand shares: its words, options taken out by name, numbers, and
// "key=value" output.
#include <charconv>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_args.h"

namespace stubtool {

using Args = sky::CommandArgs;

inline int64_t ParseInt(const std::string& text, const char* what) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument(std::string("bad ") + what + ": " + text);
  return value;
}

inline void Print(std::string_view key, std::string_view value) {
  std::cout << key << '=' << value << '\n';
}

// The subcommands that need windows (built with the desktop program).
int RunCommand(Args& args);
int MsgBoxCommand(Args& args);

}  // namespace stubtool

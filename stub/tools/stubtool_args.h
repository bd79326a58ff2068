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

namespace stubtool {

// A command line's words after the subcommand; options are taken out by name.
class Args {
 public:
  explicit Args(std::vector<std::string> words) : words_(std::move(words)) {}
  bool TakeFlag(std::string_view flag) {
    for (auto it = words_.begin(); it != words_.end(); ++it)
      if (*it == flag) {
        words_.erase(it);
        return true;
      }
    return false;
  }
  std::optional<std::string> TakeOption(std::string_view option) {
    for (auto it = words_.begin(); it != words_.end(); ++it) {
      if (*it != option) continue;
      if (it + 1 == words_.end())
        throw std::invalid_argument(std::string(option) + " needs a value");
      std::string value = *(it + 1);
      words_.erase(it, it + 2);
      return value;
    }
    return std::nullopt;
  }
  // The words after "--", taken out with it.
  std::vector<std::string> TakeRest() {
    std::vector<std::string> rest;
    for (auto it = words_.begin(); it != words_.end(); ++it)
      if (*it == "--") {
        rest.assign(it + 1, words_.end());
        words_.erase(it, words_.end());
        break;
      }
    return rest;
  }
  std::vector<std::string> Positional(size_t count) {
    for (const std::string& w : words_)
      if (w.size() > 2 && w.starts_with("--")) throw std::invalid_argument("unknown option " + w);
    if (words_.size() != count) throw std::invalid_argument("wrong number of arguments");
    return words_;
  }

 private:
  std::vector<std::string> words_;
};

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
int InformCommand(Args& args);

}  // namespace stubtool

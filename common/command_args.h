#pragma once
// The words of a harness subcommand: options are taken out by name, what is left are the
// positional words. Errors are std::invalid_argument with a message fit for the user.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sky {

class CommandArgs {
 public:
  explicit CommandArgs(std::vector<std::string> words) : words_(std::move(words)) {}

  bool TakeFlag(std::string_view flag);
  // Throws when the option has no value or is given twice.
  std::optional<std::string> TakeOption(std::string_view option);
  std::string Require(std::string_view option);
  // Every occurrence of an option with `count` values ("--check X Y").
  std::vector<std::vector<std::string>> TakeRepeated(std::string_view option, size_t count);
  // The words after "--", taken out with it.
  std::vector<std::string> TakeRest();
  // Throws when an unknown "--" option is left or the count is outside the range.
  std::vector<std::string> Positional(size_t min_count, size_t max_count);
  std::vector<std::string> Positional(size_t count) { return Positional(count, count); }

 private:
  std::vector<std::string> words_;
};

}  // namespace sky

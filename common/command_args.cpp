/*
 * Words are taken out of one shared list as each option is recognized, so whatever is left after
 * the Take calls is positional, and Positional can refuse leftover "--name" words as unknown.
 * TakeOption and Require both go through TakeRepeated. TakeRest is best called first, because
 * words after "--" would otherwise be matched as options.
 */
#include "common/command_args.h"

#include <stdexcept>

namespace sky {

bool CommandArgs::TakeFlag(std::string_view flag) {
  for (auto it = words_.begin(); it != words_.end(); ++it)
    if (*it == flag) {
      words_.erase(it);
      return true;
    }
  return false;
}

std::optional<std::string> CommandArgs::TakeOption(std::string_view option) {
  // A count of 1 makes a bare "--out" with no following word throw inside TakeRepeated, before the
  // duplicate check below runs.
  auto all = TakeRepeated(option, 1);
  if (all.empty()) return std::nullopt;
  if (all.size() > 1) throw std::invalid_argument(std::string(option) + " given twice");
  return all[0][0];
}

std::string CommandArgs::Require(std::string_view option) {
  auto value = TakeOption(option);
  if (!value) throw std::invalid_argument("missing " + std::string(option));
  return *value;
}

std::vector<std::vector<std::string>> CommandArgs::TakeRepeated(std::string_view option,
                                                                size_t count) {
  std::vector<std::vector<std::string>> found;
  // After an erase, i is not advanced, because the next unread word has moved into position i.
  for (size_t i = 0; i < words_.size();) {
    if (words_[i] != option) {
      ++i;
      continue;
    }
    // For {"--check", "1"} with count 2, i is 0 and 0 + 2 >= 2, so it throws. For {"--out", "x"}
    // with count 1, 0 + 1 < 2, so it passes.
    if (i + count >= words_.size())
      throw std::invalid_argument(std::string(option) + " needs " + std::to_string(count) +
                                  " value(s)");
    const auto first = words_.begin() + std::ptrdiff_t(i);
    found.emplace_back(first + 1, first + std::ptrdiff_t(1 + count));
    words_.erase(first, first + std::ptrdiff_t(1 + count));
  }
  return found;
}

std::vector<std::string> CommandArgs::TakeRest() {
  std::vector<std::string> rest;
  for (auto it = words_.begin(); it != words_.end(); ++it)
    if (*it == "--") {
      rest.assign(it + 1, words_.end());
      words_.erase(it, words_.end());
      break;
    }
  return rest;
}

std::vector<std::string> CommandArgs::Positional(size_t min_count, size_t max_count) {
  // A lone "--" has size 2 and is not refused here; it stays as a positional word.
  for (const std::string& w : words_)
    if (w.size() > 2 && w.starts_with("--")) throw std::invalid_argument("unknown option " + w);
  if (words_.size() < min_count || words_.size() > max_count)
    throw std::invalid_argument("wrong number of arguments");
  return words_;
}

}  // namespace sky

#pragma once
// The command line of a benchmark: "--name VALUE" options, flags and positional words. "--help"
// prints the usage and exits 0; an unknown option, a missing or bad value, or a stray word prints
// the usage and exits 2, before the benchmark makes any file.
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

class Options {
 public:
  Options(int argc, char** argv, std::string usage, std::set<std::string> valued,
          std::set<std::string> flags = {}, size_t max_positional = 0)
      : usage_(std::move(usage)) {
    for (int i = 1; i < argc; ++i) {
      const std::string word = argv[i];
      if (word == "--help" || word == "-h") {
        std::cout << "usage: " << usage_ << '\n';
        std::exit(0);
      }
      if (valued.count(word) && i + 1 < argc) values_[word] = argv[++i];
      else if (flags.count(word)) values_[word] = "";
      else if (word.rfind("-", 0) != 0 && positional.size() < max_positional) positional.push_back(word);
      else Refuse(valued.count(word) ? word + " needs a value" : "unknown option " + word);
    }
  }

  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  std::string Text(const std::string& name, std::string fallback) const {
    return Has(name) ? values_.at(name) : fallback;
  }
  long Number(const std::string& name, long fallback, long min = 1) const {
    return Has(name) ? Parse<long>(values_.at(name), name, double(min)) : fallback;
  }
  double Real(const std::string& name, double fallback, double min = 0) const {
    return Has(name) ? Parse<double>(values_.at(name), name, min) : fallback;
  }
  // The positional word at `index`, read as a number; `fallback` when it was not given.
  long PositionalNumber(size_t index, long fallback, long min = 1) const {
    return index < positional.size() ? Parse<long>(positional[index], "argument", double(min)) : fallback;
  }
  double PositionalReal(size_t index, double fallback, double min = 0) const {
    return index < positional.size() ? Parse<double>(positional[index], "argument", min) : fallback;
  }

  std::vector<std::string> positional;

 private:
  template <class T>
  T Parse(const std::string& text, const std::string& name, double min) const {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min)
      Refuse("bad " + name + ": " + text);
    return value;
  }
  [[noreturn]] void Refuse(const std::string& why) const {
    std::cerr << why << "\nusage: " << usage_ << '\n';
    std::exit(2);
  }

  std::string usage_;
  std::map<std::string, std::string> values_;
};

}  // namespace bench

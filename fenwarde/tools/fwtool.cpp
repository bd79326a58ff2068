/*
 * Holds fwtool's command registry and the number, output and file helpers that every subcommand
 * shares, and dispatches on the first word. Each Register object adds its Command during static
 * initialisation. main then either lists the commands for help or runs the first one whose name
 * matches, passing it the remaining words. A command's exception becomes the stderr line "fwtool
 * NAME: message" with exit 1, after stdout is flushed so earlier lines come first.
 */
#include <charconv>
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "common/atomic_file.h"

namespace fwtool {
namespace {

std::vector<Command>& Registry() {
  // A function-local static is built on first use, so Register objects in other files can add to
  // it whatever the order of initialisation across files.
  static std::vector<Command> commands;
  return commands;
}

}  // namespace

Register::Register(Command command) { Registry().push_back(std::move(command)); }

double ParseDouble(std::string_view text, std::string_view what) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be consumed, so "1.5x" fails. from_chars skips no whitespace and accepts
  // no leading '+', so " 2" and "+2" fail too.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    throw std::invalid_argument("bad " + std::string(what) + ": " + std::string(text));
  return v;
}

long long ParseInt(std::string_view text, std::string_view what) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    throw std::invalid_argument("bad " + std::string(what) + ": " + std::string(text));
  return v;
}

template <class T>
static std::string ShortestOf(T value) {
  char buffer[64];
  // Without a format, to_chars writes the shortest text that reads back to the same value; for
  // example, 0.1 gives "0.1".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}
std::string Shortest(double value) { return ShortestOf(value); }
std::string Shortest(float value) { return ShortestOf(value); }

std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  // Fixed notation of a large double can need over 300 digits before the point, plus the decimals.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, end);
}

void Print(std::string_view key, std::string_view value) { std::cout << key << '=' << value << '\n'; }

QByteArray ReadFile(const std::string& path) {
  const std::string bytes = sky::ReadWholeFile(path);
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void WriteFile(const std::string& path, const QByteArray& bytes) {
  sky::WriteFileAtomically(path, std::string_view(bytes.constData(), size_t(bytes.size())));
}

}  // namespace fwtool

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    std::cout << "usage: fwtool SUBCOMMAND ARGS...\nsubcommands:\n";
    for (const fwtool::Command& c : fwtool::Registry()) std::cout << "  " << c.name << ' ' << c.usage << '\n';
    // Exits 2 when no words were given, and 0 for an explicit --help.
    return words.empty() ? 2 : 0;
  }
  for (const fwtool::Command& c : fwtool::Registry()) {
    if (c.name != words[0]) continue;
    try {
      fwtool::Args args(std::vector<std::string>(words.begin() + 1, words.end()));
      const int rc = c.run(args);
      std::cout.flush();
      return rc;
    } catch (const std::exception& e) {
      std::cout.flush();
      std::cerr << "fwtool " << c.name << ": " << e.what() << std::endl;
      return 1;
    }
  }
  // An unknown name exits 2, the same as giving no words.
  std::cerr << "fwtool: unknown subcommand " << words[0] << " (see --help)" << std::endl;
  return 2;
}

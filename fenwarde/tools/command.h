#pragma once
// fwtool: the kit's capabilities as subcommands, for tests, benchmarks and outside checks.
// A subcommand prints key=value lines; on failure it prints "fwtool NAME: message" on stderr,
// exits 1 and leaves no output file.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>

#include "common/command_args.h"

namespace fwtool {

using Args = sky::CommandArgs;

struct Command {
  std::string name;
  std::string usage;
  std::function<int(Args&)> run;
};
struct Register {
  explicit Register(Command command);
};

// Numbers from the command line ("." decimals); throw std::invalid_argument naming `what`.
double ParseDouble(std::string_view text, std::string_view what);
long long ParseInt(std::string_view text, std::string_view what);

// Shortest text that reads back to the same value.
std::string Shortest(double value);
std::string Shortest(float value);
std::string Fixed(double value, int decimals);  // "nan" for NaN

void Print(std::string_view key, std::string_view value);

QByteArray ReadFile(const std::string& path);
void WriteFile(const std::string& path, const QByteArray& bytes);  // atomically

}  // namespace fwtool

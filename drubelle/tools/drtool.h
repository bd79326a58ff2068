#pragma once
// drtool: the viewer's capabilities as subcommands, for tests, benchmarks and outside checks.
// Errors: a std::exception ends the subcommand with "drtool NAME: message" on stderr, exit 1.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drubelle/plot.h"
#include "drubelle/viewer.h"

namespace drtool {

// "--name value" options and "--name" flags of one command line.
class Options {
 public:
  Options(const std::vector<std::string>& words, const std::vector<std::string>& flags);
  std::optional<std::string> Take(const std::string& name);
  std::string Require(const std::string& name);
  bool Flag(const std::string& name);
  double Number(const std::string& name, double fallback);
  // Throws when an option was given that the command did not take.
  void Finish() const;

 private:
  std::map<std::string, std::string> values_;
  std::map<std::string, bool> flags_;  // given flag -> taken
};

struct Command {
  std::string name;
  std::string usage;
  std::function<int(Options&)> run;
};
// Registers a subcommand at start-up.
struct Register {
  explicit Register(Command command, std::vector<std::string> flags = {});
};

// The combo texts and choices: --ra --ra-range --dec --dec-range --mag, --increment --steps,
// --direction future|past, --trail.
drubelle::Controls TakeControls(Options& options);
// --width and --height [twips], 12000 x 7200 by default.
drubelle::InnerSize TakeInnerSize(Options& options);

// A drawing that only knows its size (the Qt-free commands draw nothing).
class SizeOnlyCanvas : public drubelle::Canvas {
 public:
  explicit SizeOnlyCanvas(drubelle::InnerSize size) : size_(size) {}
  drubelle::InnerSize Size() const override { return size_; }
  void Clear() override {}
  void Discs(const std::vector<drubelle::StarMark>&, drubelle::Rgb, drubelle::Rgb) override {}

 private:
  drubelle::InnerSize size_;
};

}  // namespace drtool

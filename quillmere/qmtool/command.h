#pragma once
// Subcommand registry and argument helpers of qmtool.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_args.h"
#include "quillmere/core/headless_ui.h"

namespace qm {
class ReductionDialogs;
}

namespace qmtool {

using Args = sky::CommandArgs;

struct Command {
  std::string name;
  std::string usage;  // arguments, for --help
  std::function<int(Args&)> run;
};

// Registers a subcommand at start-up: `static qmtool::Register r{{"jd", "YEAR MONTH DAY", Run}};`
struct Register {
  explicit Register(Command command);
};
const std::vector<Command>& Commands();

// The headless user interface of a subcommand: questions answered from `--answers FILE` (safe
// defaults without), settings from `--cfg FILE` (defaults without; a missing file is created).
qm::HeadlessUserInterface MakeInterface(Args& args);

// The program's private temporary folder for one command; at the end ReductionFinalize removes it
// and frees the globals however the command ends.
struct ScratchFolder {
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// The program's start: the orbit list, the report (read back when it exists) and the log.
void StartProgram(qm::UserInterface& ui);
// The reduction of the loaded series as "&Data Reduction..." runs it (with `movers` as "&Moving
// Object Detection..."): the position dialog, then the reduction. False when the position dialog
// was cancelled; throws the reduction's error as one line.
bool ReduceSeries(qm::UserInterface& ui, qm::ReductionDialogs& dialogs, bool movers);

// Loads `files` into the image slots 0, 1, ... as the program loads a series.
void LoadSeries(qm::UserInterface& ui, const std::vector<std::string>& files);

// Numbers from the command line; throw std::invalid_argument naming `what`.
double ParseDouble(std::string_view text, std::string_view what);
long long ParseInt(std::string_view text, std::string_view what);

// "key=value" on stdout, control characters of the value escaped (sky::EscapedControls).
void Print(std::string_view key, std::string_view value);
void Print(std::string_view key, double value, int decimals);
std::string Fixed(double value, int decimals);

}  // namespace qmtool

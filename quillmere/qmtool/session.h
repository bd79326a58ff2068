#pragma once
// What the image subcommands share: the settings and answers of the command line.
#include "command.h"
#include "quillmere/core/headless_ui.h"

namespace qmtool {

// Loads the settings of `--cfg FILE` (defaults without) and answers questions from
// `--answers FILE` (safe defaults without); message boxes go to stderr.
qm::HeadlessUserInterface MakeInterface(Args& args);

}  // namespace qmtool

// qmtool settings: load both setting files and write them back through the settings code.
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"

namespace {

int RunSettings(qmtool::Args& args) {
  auto ini = args.TakeOption("--ini");
  auto cfg = args.TakeOption("--cfg");
  bool save = args.TakeFlag("--save");
  bool display_only = args.TakeFlag("--display-only");
  args.Positional(0, 0);
  if (!ini || !cfg) throw std::invalid_argument("--ini FILE and --cfg FILE are required");
  qm::HeadlessUserInterface ui(std::cerr);
  qm::LoadDisplaySettings(std::filesystem::absolute(*ini).string());
  qm::Settings.CfgFileName = std::filesystem::absolute(*cfg).string();
  qm::LoadSettings(ui);
  if (save) qm::SaveSettings(display_only, ui);
  qmtool::Print("cfg", qm::Settings.CfgFileName);
  return 0;
}

qmtool::Register settings{{"settings", "--ini FILE --cfg FILE [--save] [--display-only]", RunSettings}};

}  // namespace

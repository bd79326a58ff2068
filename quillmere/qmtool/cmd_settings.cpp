// qmtool settings: load both setting files and write them back through the settings code.
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"
#include "quillmere/ui/logic/settings_controls.h"

namespace {

// Both option values are required. The configuration path is made absolute and stored in
// Settings.CfgFileName before LoadSettings, which is given only the interface.
void LoadBoth(const std::optional<std::string>& ini, const std::optional<std::string>& cfg,
              qm::UserInterface& ui) {
  if (!ini || !cfg) throw std::invalid_argument("--ini FILE and --cfg FILE are required");
  qm::LoadDisplaySettings(std::filesystem::absolute(*ini).string());
  qm::Settings.CfgFileName = std::filesystem::absolute(*cfg).string();
  qm::LoadSettings(ui);
}

int RunSettings(qmtool::Args& args) {
  auto ini = args.TakeOption("--ini");
  auto cfg = args.TakeOption("--cfg");
  bool save = args.TakeFlag("--save");
  bool display_only = args.TakeFlag("--display-only");
  args.Positional(0, 0);
  qm::HeadlessUserInterface ui(std::cerr);
  LoadBoth(ini, cfg, ui);
  // Without --save nothing is written; --display-only is passed through to SaveSettings.
  if (save) qm::SaveSettings(display_only, ui);
  qmtool::Print("cfg", qm::Settings.CfgFileName);
  return 0;
}

// The settings dialog: its controls filled, set as typed, and applied as OK answered Yes.
int RunSettingsApply(qmtool::Args& args) {
  auto ini = args.TakeOption("--ini");
  auto cfg = args.TakeOption("--cfg");
  auto program_dir = args.TakeOption("--program-dir");
  auto assignments = args.Positional(0, size_t(-1));
  // Each file that is given must exist before anything loads; a missing option is left for
  // LoadBoth to refuse.
  for (const auto& path : {ini, cfg})
    if (path && !std::filesystem::is_regular_file(*path))
      throw std::invalid_argument("no such file: " + *path);
  // The answer script replies yes to questions, so ApplyControls goes ahead as when OK is
  // confirmed.
  qm::HeadlessUserInterface ui(std::cerr, qm::AnswerScript::FromText("question yes\n"));
  LoadBoth(ini, cfg, ui);
  qm::ServerLists servers =
      qm::LoadServerLists(program_dir ? *program_dir : qm::Settings.ProgramDir, ui);
  qm::SettingsControls controls = qm::InitControls(qm::Settings, servers);
  for (const std::string& assignment : assignments) {
    // Splits at the first '=', so the text may itself hold '=': "A=b=c" sets control A to "b=c".
    // An empty key or empty text is passed on as it is.
    size_t equals = assignment.find('=');
    if (equals == std::string::npos) throw std::invalid_argument("KEY=TEXT expected: " + assignment);
    controls.Set(assignment.substr(0, equals), assignment.substr(equals + 1));
  }
  qm::ApplyOutcome outcome = qm::ApplyControls(controls, servers, true, ui);
  qmtool::Print("result", outcome.ok ? "ok" : "failed");
  // On failure the key of the failing control and its settings page are printed.
  if (!outcome.ok) {
    qmtool::Print("control", outcome.failed_key);
    qmtool::Print("page", qm::SettingsPageOf(outcome.failed_key));
  }
  qmtool::Print("settings_changed", outcome.settings_changed ? "1" : "0");
  qmtool::Print("colors_changed", outcome.colors_changed ? "1" : "0");
  return 0;
}

qmtool::Register settings_apply{{"settings-apply",
                                 "--ini FILE --cfg FILE [--program-dir DIR] KEY=TEXT...",
                                 RunSettingsApply}};
qmtool::Register settings{{"settings", "--ini FILE --cfg FILE [--save] [--display-only]", RunSettings}};

}  // namespace

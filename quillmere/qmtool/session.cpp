/*
 * Builds the headless interface for a qmtool subcommand from `--answers` and `--cfg`. The answer
 * script comes first, so questions asked while loading the settings are answered by it.
 */
#include "session.h"

#include <filesystem>
#include <iostream>

#include "quillmere/core/settings.h"

namespace qmtool {

qm::HeadlessUserInterface MakeInterface(Args& args) {
  auto answers = args.TakeOption("--answers");
  qm::HeadlessUserInterface ui(std::cerr, answers ? qm::AnswerScript::FromFile(*answers)
                                                  : qm::AnswerScript());
  if (auto cfg = args.TakeOption("--cfg")) {
    qm::Settings.CfgFileName = std::filesystem::absolute(*cfg).string();
    qm::LoadSettings(ui);
  }
  return ui;
}

}  // namespace qmtool

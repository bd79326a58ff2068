// qmtool mail: sends a report file as the mail window would after the user's Yes, with the
// mail settings of a configuration file. Boxes go to stderr.
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/report_mail.h"

namespace {

int RunMail(qmtool::Args& args) {
  auto cfg = args.TakeOption("--cfg");
  auto report = args.TakeOption("--report");
  auto ca_file = args.TakeOption("--ca-file");  // trusts a test server's own certificate
  args.Positional(0, 0);
  if (!cfg || !report) throw std::invalid_argument("--cfg FILE and --report FILE are required");
  qm::HeadlessUserInterface ui(std::cerr);
  qm::LoadDisplaySettings();
  qm::Settings.CfgFileName = std::filesystem::absolute(*cfg).string();
  qm::LoadSettings(ui);

  qm::ReportMail mail = qm::PrepareReportMail(qm::Settings, *report);
  sky::MailServer server = qm::MailServerFromSettings(qm::Settings);
  if (ca_file) server.ca_file = *ca_file;
  qmtool::Print("to", mail.MailTo);
  for (const std::string& cc : mail.MailToCC) qmtool::Print("cc", cc);
  qmtool::Print("server", server.host + ":" + std::to_string(server.port));
  qmtool::Print("login", server.password.empty() ? "none" : "password");
  if (!qm::DeliverReportMail(mail, server, qm::Settings, ui))
    throw std::runtime_error("the mail was not sent");
  return 0;
}

qmtool::Register mail{{"mail", "--cfg FILE --report FILE [--ca-file FILE]", RunMail}};

}  // namespace

/*
 * Turns the saved report into a mail and sends it. PrepareReportMail reads the report into lines
 * and sets the recipient from MPCAdr, with copies to MailAdr and each non-empty CCAdress entry.
 * MailServerFromSettings and BuildMailMessage turn the settings and that mail into the transfer
 * library's server and message. ConfirmReportMail asks the user first, and DeliverReportMail sends
 * under a busy cursor and reports the outcome through the user interface.
 */
#include "quillmere/reduction/report_mail.h"

#include "common/atomic_file.h"
#include "common/transfer.h"
#include "quillmere/core/text_format.h"

namespace qm {

ReportMail PrepareReportMail(const TSettings& settings, const std::filesystem::path& report) {
  ReportMail mail;
  mail.MailTo = settings.MPCAdr;
  if (!settings.MailAdr.empty()) mail.MailToCC.push_back(settings.MailAdr);
  for (const std::string& cc : settings.CCAdress)
    if (!cc.empty()) mail.MailToCC.push_back(cc);
  mail.Subject = "Observations";
  std::string text = sky::ReadWholeFile(report);
  // Each LF ends a line and one CR before it is removed; "a\r\nb\n" gives "a" and "b", since a
  // final LF adds no empty line.
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    mail.MailText.push_back(std::move(line));
    begin = end + 1;
  }
  return mail;
}

sky::MailServer MailServerFromSettings(const TSettings& settings) {
  sky::HostPort address = sky::SplitHostPort(settings.MailServer, settings.MailPort);
  sky::MailServer server;
  server.host = address.host;
  server.port = address.port;
  server.user = settings.MailLogin;
  server.password = settings.MailPwd;
  return server;
}

sky::MailMessage BuildMailMessage(const ReportMail& mail, const TSettings& settings) {
  sky::MailMessage message;
  message.to = {mail.MailTo};
  for (const std::string& line : mail.MailToCC)
    if (std::string cc = TrimBoth(line); !cc.empty()) message.cc.push_back(cc);
  message.from = settings.MailAdr;
  message.subject = mail.Subject;
  message.body = mail.MailText;
  return message;
}

bool ConfirmReportMail(const ReportMail& mail, UserInterface& ui) {
  return ui.Ask("Confirmation",
                "Are you sure that you want to send this message to [" + mail.MailTo + "] ?",
                Buttons::YesNo) == ModalResult::Yes;
}

bool DeliverReportMail(const ReportMail& mail, const sky::MailServer& server,
                       const TSettings& settings, UserInterface& ui,
                       const std::function<void(std::string_view)>& on_status,
                       const std::function<bool()>& keep_going, const TransferRunner& run) {
  {
    // The busy cursor covers only the send; its scope ends before any success message is shown.
    BusyCursor busy(ui);
    try {
      const sky::MailMessage message = BuildMailMessage(mail, settings);
      auto send = [&] { sky::SendMail(server, message, on_status, keep_going); };
      // When a runner is given it performs the send; otherwise the send runs here.
      if (run)
        run(send);
      else
        send();
    } catch (const sky::MailError& e) {
      // A keep_going that now returns false means the user stopped the transfer, so its failure is
      // not reported.
      if (keep_going && !keep_going()) return false;  // stopped by the user: nothing to tell
      ui.ShowMessage(MessageKind::Error, "Error",
                     e.stage == sky::MailError::Stage::Connect
                         ? "Connection to Host " + server.host + " failed:\r" + e.what()
                         : std::string("Error sending Mail."));
      return false;
    }
  }
  ui.ShowMessage(MessageKind::Information, "Information",
                 "Mail successfully sent to [" + mail.MailTo + "].");
  return true;
}

}  // namespace qm

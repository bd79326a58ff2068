#pragma once
// The report mail: what the mail window is filled with, the message built from it, and the
// send with its outcome boxes. The window itself (and the connection check between the
// confirmation and the send) belongs to the desktop layer.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mail_transfer.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/user_interface.h"

namespace qm {

// The fields of the mail window; the user may edit all of them before sending.
struct ReportMail {
  std::string MailTo;
  std::vector<std::string> MailToCC;  // one copy address a line
  std::string Subject;
  std::vector<std::string> MailText;  // the body lines
};

// The send command's filling: recipient MPCAdr, copies MailAdr and CCAdress1..5 (those not
// empty), subject "Observations", the lines of the report file. Throws std::runtime_error
// when the report cannot be read.
ReportMail PrepareReportMail(const TSettings& settings, const std::filesystem::path& report);

// The SMTP server of the settings: MailServer is "host" or "host:port" (else MailPort),
// MailLogin the user; MailPwd, when not empty, selects login authentication.
sky::MailServer MailServerFromSettings(const TSettings& settings);

// To MailTo, copies the non-blank MailToCC lines, sender the MailAdr setting.
sky::MailMessage BuildMailMessage(const ReportMail& mail, const TSettings& settings);

// "Are you sure ...?"; true on Yes.
bool ConfirmReportMail(const ReportMail& mail, UserInterface& ui);

// How a window runs a blocking transfer: on a worker thread while it keeps handling its events.
using TransferRunner = std::function<void(const std::function<void()>& transfer)>;

// Sends the mail and shows the outcome: "Connection to Host ... failed:", "Error sending
// Mail." (caption "Error") or "Mail successfully sent to [...]." (caption "Information").
// `on_status` hears the transfer's steps (on the transfer's thread); `keep_going` returning
// false stops the send, which then ends without a box. The send runs through `run` when given.
// Returns true when sent; the window closes either way.
bool DeliverReportMail(const ReportMail& mail, const sky::MailServer& server,
                       const TSettings& settings, UserInterface& ui,
                       const std::function<void(std::string_view)>& on_status = {},
                       const std::function<bool()>& keep_going = {},
                       const TransferRunner& run = {});

}  // namespace qm

/*
 * Tests the path from settings and report text to a sent report mail. MailServerFromSettings takes
 * the host, and a port when one follows a colon. BuildMailMessage turns a qm::ReportMail into a
 * sky::MailMessage, dropping blank copy lines and trimming the rest. ComposeMail renders CR LF
 * headers and body, and throws on a subject that would inject a header. ConfirmReportMail asks
 * through a user interface and returns true only when the answer is yes.
 */
#include "quillmere/reduction/report_mail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "quillmere/core/headless_ui.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

TEST(ReportMail, ServerSettingMayCarryThePort) {
  // Each case gives the server setting, the separate port setting, and the host and port expected
  // back. The port setting is kept unless a numeric port follows the colon.
  struct Case { const char* setting; int port_setting; const char* host; int port; };
  const Case kCases[] = {
      {"smtp.example.org", 25, "smtp.example.org", 25},
      {"smtp.example.org", 587, "smtp.example.org", 587},
      {"127.0.0.1:2525", 25, "127.0.0.1", 2525},
      {"mail:x", 25, "mail:x", 25},  // no port after the colon: taken as it stands
  };
  for (const Case& c : kCases) {
    qm::TSettings s;
    s.MailServer = c.setting;
    s.MailPort = c.port_setting;
    sky::MailServer server = qm::MailServerFromSettings(s);
    EXPECT_EQ(server.host, c.host) << c.setting;
    EXPECT_EQ(server.port, c.port) << c.setting;
  }
}

TEST(ReportMail, CopyLinesBecomeOneListWithoutBlanks) {
  qm::TSettings s;
  s.MailAdr = "me@example.org";
  qm::ReportMail mail{"obs@mpc.example", {"a@example.org", "", "  b@example.org "}, "Observations",
                      {"COD XXX", "END"}};
  sky::MailMessage message = qm::BuildMailMessage(mail, s);
  EXPECT_THAT(message.cc, ElementsAre("a@example.org", "b@example.org"));
  // The time argument 0 renders as the Unix epoch in the Date header, so the whole header block
  // can be compared exactly.
  std::string text = sky::ComposeMail(message, 0);
  EXPECT_THAT(text, HasSubstr("Date: Thu, 01 Jan 1970 00:00:00 +0000\r\nFrom: me@example.org\r\n"
                              "To: obs@mpc.example\r\nCc: a@example.org,b@example.org\r\n"
                              "Subject: Observations\r\n"));
  EXPECT_THAT(text, testing::EndsWith("\r\n\r\nCOD XXX\r\nEND\r\n"));

  // A CR LF in the subject would start a new Bcc header, so composing must throw MailError instead
  // of writing it.
  mail.Subject = "Observations\r\nBcc: someone@example.org";
  EXPECT_THROW(sky::ComposeMail(qm::BuildMailMessage(mail, s), 0), sky::MailError);
}

TEST(ReportMail, SendsOnlyAfterYes) {
  qm::ReportMail mail{"obs@mpc.example", {}, "Observations", {}};
  std::ostringstream boxes;
  qm::HeadlessUserInterface unanswered(boxes);
  // A headless interface with no scripted answer gives no yes, so nothing is confirmed, but the
  // question text is still written to the stream.
  EXPECT_FALSE(qm::ConfirmReportMail(mail, unanswered));
  EXPECT_THAT(boxes.str(), HasSubstr("Are you sure that you want to send this message to "
                                     "[obs@mpc.example] ?"));
  qm::HeadlessUserInterface yes(boxes, qm::AnswerScript::FromText("question yes\n"));
  EXPECT_TRUE(qm::ConfirmReportMail(mail, yes));
}

}  // namespace

#pragma once
// The report's mail window: recipient, copies, subject and body, all editable; OK asks and sends.
#include <QWidget>
#include <atomic>
#include <functional>

#include "common/mail_transfer.h"
#include "quillmere/reduction/report_mail.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qm {

class TMailForm : public QWidget {
  Q_OBJECT
 public:
  // `status` shows the transfer's steps (the main window's status text; cleared on close).
  TMailForm(UserInterface& ui, std::function<void(const QString&)> status, QWidget* parent = nullptr);

  void SetSMTPServer(const std::string& host, int port, const std::string& password,
                     const std::string& user);
  // Trusts the certificate authorities in `ca_file` instead of the system's (a server with a
  // certificate of its own).
  void TrustCertificates(const std::string& ca_file) { server_.ca_file = ca_file; }
  void Fill(const ReportMail& mail);
  ReportMail Mail() const;
  // OK: the question, the connection check, the send; closes after a send, stays open on No.
  // The send runs on a worker thread; the window stays open and answers meanwhile, and
  // closing it stops the send.
  void SendMail();
  bool Sending() const { return sending_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Layout();

  UserInterface& ui_;
  std::function<void(const QString&)> status_;
  sky::MailServer server_;
  QLineEdit* mail_to_;
  QPlainTextEdit* mail_to_cc_;
  QLineEdit* subject_;
  QPlainTextEdit* mail_text_;
  QPushButton* ok_;
  QPushButton* cancel_;
  bool sending_ = false;
  std::atomic<bool> stop_ = false;
};

}  // namespace qm

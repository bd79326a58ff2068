/*
 * Implements the report's mail window. Fill copies a ReportMail into four edits, and Mail reads
 * them back, splitting the multi-line edits at newlines and converting all text to Latin-1.
 * SendMail asks for confirmation, checks the connection, then hands the mail and the stored server
 * to DeliverReportMail. While the send runs, sending_ blocks a second send and turns a close
 * request into a stop request. Step texts from the worker thread reach the status callback through
 * queued calls that are guarded by a QPointer, and the form deletes itself on close.
 */
#include "quillmere/ui/mail_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "quillmere/core/settings.h"
#include "quillmere/reduction/download_window.h"
#include "quillmere/ui/qt_download_window.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {
namespace {

QString JoinLines(const std::vector<std::string>& lines) {
  QStringList joined;
  for (const std::string& line : lines) joined << FromLatin1(line);
  return joined.join('\n');
}

// QString::split keeps empty parts, so an empty edit yields one empty line rather than an empty
// vector.
std::vector<std::string> SplitLines(const QString& text) {
  std::vector<std::string> lines;
  for (const QString& line : text.split('\n')) lines.push_back(ToLatin1(line));
  return lines;
}

}  // namespace

TMailForm::TMailForm(UserInterface& ui, std::function<void(const QString&)> status, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(ui), status_(std::move(status)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("MailForm");
  setWindowTitle("Send MPC Report");
  resize(560, 480);
  // The labels share the 43 pixels left of the edits; a wide font is made smaller to fit.
  QFont label_font = font();
  // The font shrinks in 0.5-point steps until "Subject:" fits in 41 pixels, but never goes below 6
  // points.
  while (QFontMetrics(label_font).horizontalAdvance("Subject:") > 41 && label_font.pointSizeF() > 6)
    label_font.setPointSizeF(label_font.pointSizeF() - 0.5);
  auto label = [&](const char* text, int y) {
    auto* l = new QLabel(text, this);
    l->setFont(label_font);
    l->move(8, y + 3);
  };
  label("To:", 8);
  label("CC:", 33);
  label("Subject:", 82);
  mail_to_ = new QLineEdit(this);
  mail_to_->setObjectName("MailTo");
  mail_to_->setAccessibleName("MailTo");
  mail_to_cc_ = new QPlainTextEdit(this);
  mail_to_cc_->setObjectName("MailToCC");
  mail_to_cc_->setAccessibleName("MailToCC");
  subject_ = new QLineEdit(this);
  subject_->setObjectName("Subject");
  subject_->setAccessibleName("Subject");
  mail_text_ = new QPlainTextEdit(this);
  mail_text_->setObjectName("MailText");
  mail_text_->setAccessibleName("MailText");
  mail_text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  ok_ = new QPushButton("OK", this);
  cancel_ = new QPushButton("Cancel", this);
  // The OK button starts the send; Cancel goes through closeEvent, so during a send it only
  // requests a stop.
  connect(ok_, &QPushButton::clicked, this, &TMailForm::SendMail);
  connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
  Layout();
}

void TMailForm::SetSMTPServer(const std::string& host, int port, const std::string& password,
                              const std::string& user) {
  server_.host = host;
  server_.port = port;
  server_.user = user;
  server_.password = password;  // login authentication only with one
}

void TMailForm::Fill(const ReportMail& mail) {
  mail_to_->setText(FromLatin1(mail.MailTo));
  mail_to_cc_->setPlainText(JoinLines(mail.MailToCC));
  subject_->setText(FromLatin1(mail.Subject));
  mail_text_->setPlainText(JoinLines(mail.MailText));
}

ReportMail TMailForm::Mail() const {
  return {ToLatin1(mail_to_->text()), SplitLines(mail_to_cc_->toPlainText()),
          ToLatin1(subject_->text()), SplitLines(mail_text_->toPlainText())};
}

// Edits W - 59 wide, the body W - 16 by H - 181, the buttons at (W - 167, H - 62) and
// (W - 87, H - 62): the body starts high enough to end 11 pixels above the buttons.
void TMailForm::Layout() {
  // At the initial 560 by 480 size, the edits are 501 wide, and the body runs from y 108 to 407.
  // The buttons sit at x 393 and 473, y 418.
  const int w = width(), h = height();
  mail_to_->setGeometry(51, 8, w - 59, 21);
  mail_to_cc_->setGeometry(51, 33, w - 59, 45);
  subject_->setGeometry(51, 82, w - 59, 21);
  mail_text_->setGeometry(8, 108, w - 16, h - 181);
  ok_->setGeometry(w - 167, h - 62, 75, 25);
  cancel_->setGeometry(w - 87, h - 62, 75, 25);
}

void TMailForm::showEvent(QShowEvent* event) {
  // Layout runs again on show and on every resize because the geometry is set by hand, with no
  // layout manager.
  Layout();
  QWidget::showEvent(event);
}

void TMailForm::resizeEvent(QResizeEvent* event) {
  Layout();
  QWidget::resizeEvent(event);
}

// During a send the window only asks the send to stop; it closes when the send has ended.
void TMailForm::closeEvent(QCloseEvent* event) {
  if (sending_) {
    stop_ = true;
    event->ignore();
    return;
  }
  // An empty text clears the status panel that the transfer steps wrote to.
  if (status_) status_({});
  QWidget::closeEvent(event);
}

void TMailForm::SendMail() {
  // A second OK click while a send is running does nothing.
  if (sending_) return;
  ReportMail mail = Mail();
  // Both refusals return with OK still enabled and the window open.
  if (!ConfirmReportMail(mail, ui_)) return;
  if (!CheckInternetConnection(ui_, server_.host)) return;
  ok_->setEnabled(false);
  sending_ = true;
  stop_ = false;
  // The step lambda may run after the form is gone; the QPointer reads null then, and the queued
  // call is dropped.
  QPointer<TMailForm> self(this);
  DeliverReportMail(
      mail, server_, Settings, ui_,
      [self](std::string_view step) {  // on the worker thread
        QString text = FromLatin1(step) + "...";
        QMetaObject::invokeMethod(self, [self, text] {
          if (self && self->status_) self->status_(text);
        }, Qt::QueuedConnection);
      },
      [this] { return !stop_; }, RunOnWorkerThread);
  sending_ = false;
  // Delivers the queued step texts before close() clears the status through closeEvent. Without
  // this, a late step text could overwrite the cleared panel.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);  // the last steps, before close clears them
  // With WA_DeleteOnClose, this deletes the form, so nothing may touch members after this call.
  close();
}

}  // namespace qm

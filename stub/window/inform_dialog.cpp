/*
 * Builds the information window, a read-only text with an optional browser button, and runs it in
 * a local event loop until it closes. Layout and paintEvent use the same band constants, so the
 * band the painter fills lines up with where Layout puts the button and where the text stops.
 * closeEvent emits Finished only once, and that ends ShowInformDialog's loop. OpenPage records the
 * address only when the browser could be started.
 */
#include "stub/window/inform_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include "stub/field_list.h"

namespace stub {
namespace {

constexpr int kButtonWidth = 160, kButtonHeight = 25;
constexpr int kButtonFromBottom = 33;  // the button's top above the bottom edge
constexpr int kBand = 43;              // the button band's height
constexpr int kTextLeft = 3;

QString Latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

}  // namespace

InformDialog::InformDialog(const InformDialogRequest& request, QWidget* owner)
    : QWidget(owner, Qt::Window), url_(Trim(request.url)) {
  setObjectName("OrliskRichEditBox");
  setWindowTitle(Latin1(request.title));
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Charsets 177 and 178 switch the text to right-to-left layout and right alignment.
  const bool rtl = request.charset == 177 || request.charset == 178;
  text_ = new QTextEdit(this);
  text_->setReadOnly(true);
  text_->setAccessibleName("Information");
  text_->setPlainText(Latin1(request.text));
  QFont text_font(Latin1(request.font));
  text_font.setPointSize(std::max(1, request.font_size));
  text_->setFont(text_font);
  text_->setFrameStyle(QFrame::NoFrame);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  if (rtl) {
    text_->setLayoutDirection(Qt::RightToLeft);
    text_->setAlignment(Qt::AlignRight);
  }
  if (IsWebAddress(url_)) {
    button_ = new QPushButton(Latin1(request.button_text), this);
    // An empty face, or the one face named here, is replaced by another; any other face is kept.
    // The size is always 15 pixels.
    QFont button_font(request.font.empty() || request.font == "Tahoma" ? QString("Verdana")
                                                                        : Latin1(request.font));
    button_font.setPixelSize(15);
    button_->setFont(button_font);
    button_->setDefault(true);
    button_->setAutoDefault(true);
    connect(button_, &QPushButton::clicked, this, &InformDialog::OpenPage);
  }
  // Sizes below 1 become 1. The window is then centred on the primary screen's full geometry, not
  // its available area.
  resize(std::max(1, request.width), std::max(1, request.height));
  if (const QScreen* screen = QApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
  Layout();
}

void InformDialog::Layout() {
  const int cw = width(), ch = height();
  // With a button, the text stops 43 pixels above the bottom, where the painted band starts. At a
  // height of 300 the band starts at 257 and the button spans 267 to 292.
  text_->setGeometry(kTextLeft, 0, cw - kTextLeft, button_ ? ch - kBand : ch);
  if (button_)
    button_->setGeometry((cw - kButtonWidth) / 2, ch - kButtonFromBottom, kButtonWidth,
                         kButtonHeight);
}

void InformDialog::resizeEvent(QResizeEvent*) { Layout(); }

void InformDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  if (!button_) return;
  const int line = height() - kBand;
  p.fillRect(QRect(0, line, width(), height() - line), palette().color(QPalette::Button));
  p.setPen(palette().color(QPalette::Shadow));
  p.drawLine(0, line, width(), line);
}

void InformDialog::closeEvent(QCloseEvent* event) {
  event->accept();
  // Repeated close events are accepted but emit nothing more.
  if (closed_) return;
  closed_ = true;
  emit Finished();
}

void InformDialog::OpenPage() {
  // opened_ stays empty when the start fails; the dialog closes in both cases.
  if (OpenWebPage(url_)) opened_ = url_;
  close();
}

bool OpenWebPage(const std::string& url) {
  return IsWebAddress(url) &&
         QProcess::startDetached("xdg-open", {QString::fromStdString(Trim(url))});
}

InformOutcome ShowInformDialog(const InformDialogRequest& request,
                               const std::function<void(InformDialog&)>& prepare) {
  InformOutcome outcome;
  const std::string url = Trim(request.url);
  // Without text no window is made, and result stays false when the page cannot be started.
  if (request.text.empty()) {
    if (OpenWebPage(url)) outcome = {true, url};
    return outcome;
  }
  InformDialog dialog(request);
  QEventLoop loop;
  QObject::connect(&dialog, &InformDialog::Finished, &loop, &QEventLoop::quit);
  dialog.show();
  if (dialog.Button()) dialog.Button()->setFocus();
  // Queued so that prepare runs inside the loop, after the window is shown.
  if (prepare) QTimer::singleShot(0, &dialog, [&] { prepare(dialog); });
  // Checked so that a dialog already closed does not leave exec waiting for a Finished that was
  // already emitted.
  if (!dialog.Closed()) loop.exec();
  outcome.result = true;
  outcome.opened = dialog.Opened();
  return outcome;
}

}  // namespace stub

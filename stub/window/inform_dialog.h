#pragma once
// The information dialog ("OrliskRichEditBox"): a resizable, read-only text about a new version
// and, when a web page is known, one button under it that opens the page in the user's browser
// and closes the dialog.
#include <QWidget>
#include <functional>
#include <string>

#include "stub/agent.h"

class QPushButton;
class QTextEdit;

namespace stub {

class InformDialog : public QWidget {
  Q_OBJECT
 public:
  // `request.url` is trimmed; anything but an http or https address gets no button.
  explicit InformDialog(const InformDialogRequest& request, QWidget* owner = nullptr);
  QPushButton* Button() const { return button_; }  // null without a page
  QTextEdit* TextBox() const { return text_; }
  const std::string& Opened() const { return opened_; }
  bool Closed() const { return closed_; }

 signals:
  void Finished();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Layout();
  void OpenPage();

  std::string url_;
  QTextEdit* text_;
  QPushButton* button_ = nullptr;
  std::string opened_;
  bool closed_ = false;
};

// Starts `xdg-open` with the address (no shell); only http and https addresses. True when
// started.
bool OpenWebPage(const std::string& url);

struct InformOutcome {
  bool result = false;  // the dialog was shown, or the page opened at once
  std::string opened;   // the address given to the browser
};
// With a text: shows the dialog until it closes. Without one: opens the page at once. Neither:
// false. `prepare` runs once the dialog is shown (the harness drives and grabs it there).
InformOutcome ShowInformDialog(const InformDialogRequest& request,
                               const std::function<void(InformDialog&)>& prepare = {});

}  // namespace stub

#pragma once
// The stub's own message box ("OrliskMsgBox"): rich text with bold runs in the package's font
// and language, sized to the text, up to three buttons from a translatable "|"-list, keys, an
// optional time-out, answering with the Windows button codes.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stub/user_interface.h"

class QPushButton;
class QTextEdit;

namespace stub {

// Style word bits.
constexpr unsigned kMbRight = 0x80000;
constexpr unsigned kMbRtlReading = 0x100000;
constexpr unsigned kMbNoClose = 0x10000000;

// Text with its bold runs (character positions of the cleaned text, markup expanded).
struct BoxText {
  std::string text;
  std::vector<std::pair<int, int>> bold;  // start, length
};
// Expands the markup, drops the first character of a text beginning with "<<b>", and takes
// out "<B>" ... "</B>" runs; a lone "</B>" is removed and makes nothing bold.
BoxText CleanBoxText(std::string_view text);

// The text control's size from its lines (split at CR LF; a line wider than 600 pixels takes
// one more line height per 600): width of the widest line + 10, at most 600.
struct TextExtent {
  int width = 0;
  int height = 0;
};
TextExtent MeasureBoxText(std::string_view text,
                          const std::function<int(std::string_view)>& line_width, int line_height);

// The box's outer size for a text control of w x h pixels.
TextExtent BoxSize(int w, int h);

// The buttons of a style's set: (caption from the list, code), left to right.
std::vector<std::pair<std::string, int>> BoxButtonSet(unsigned style, std::string_view button_list);
// What a time-out chooses: Cancel when the box has it, else No, else the first button.
int TimeoutChoice(const std::vector<std::pair<std::string, int>>& buttons);

struct BoxFont {
  std::string face = "Tahoma";
  int size = 8;     // [points]
  int charset = 1;  // DEFAULT_CHARSET
};
void SetMsgBoxFont(const BoxFont& font);
const BoxFont& MsgBoxFont();

class MsgBoxDialog : public QDialog {
  Q_OBJECT
 public:
  MsgBoxDialog(QWidget* owner, std::string_view text, std::string_view title, int timeout_ms,
               unsigned style, std::string_view button_list);
  int Result() const { return result_; }
  int FocusIndex() const { return focus_; }
  const BoxText& Text() const { return text_; }
  const std::vector<std::pair<std::string, int>>& Buttons() const { return buttons_; }
  TextExtent OuterSize() const { return outer_; }
  void Choose(int index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void MoveFocus(int by);
  bool ChooseByLetter(QChar c);

  BoxText text_;
  std::vector<std::pair<std::string, int>> buttons_;
  std::vector<QPushButton*> button_widgets_;
  QTextEdit* edit_ = nullptr;
  unsigned style_ = 0;
  int result_ = 0;
  int focus_ = 0;
  TextExtent outer_;
  bool filtering_ = false;
};

// The box itself: heading for owner code 0, right-to-left for charsets 177 and 178, modal.
// `prepare` runs once the box is shown (the harness feeds keys and grabs it there).
int ShowMsgBox(int owner_code, std::string_view text, std::string_view title, int timeout_ms,
               unsigned style, int charset, std::string_view button_list,
               const std::function<void(MsgBoxDialog&)>& prepare = {});

// The boxes of the stub's logic shown as this box, in the package's font, charset and buttons.
class WindowBoxes : public MessageBoxes {
 public:
  void SetLook(std::string buttons, int charset) {
    buttons_ = std::move(buttons);
    charset_ = charset;
  }
  int ShowBox(std::string_view caption, std::string_view text, BoxButtons buttons) override;

 private:
  std::string buttons_ = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
  int charset_ = 0;
};

}  // namespace stub

#pragma once
// The text window: a report, a log, any text file or an image's header; a rich text file shows
// formatted (rich_text.h). Saving writes plain text, or RTF of the text as shown when the name ends
// in ".rtf".
#include <QPlainTextEdit>
#include <string>
#include <vector>

class QPrinter;

namespace qm {

class UserInterface;

class TextWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TextWindow(QWidget* parent = nullptr);

  // Loads `file_name`; a missing file shows "File '...' not found." and leaves the text as it was.
  void OpenFile(UserInterface& ui, const std::string& file_name, bool word_wrap, bool read_only);
  // Loads the window's file again with its word wrap and read-only states.
  void Reload(UserInterface& ui);
  // Shows lines made by the program (an image's header, its object listing) read-only without
  // word wrap, under `file_name`; `header` adds " - Header Information" to the caption.
  void ShowLines(const std::string& file_name, const std::vector<std::string>& lines, bool header);
  // Saves the text and makes `file_name` the window's file. Throws std::runtime_error.
  void Save(const std::string& file_name);
  // Prints the text with the window's caption as the document title.
  void Print(QPrinter& printer);

  void SetCaption(bool header);
  QSize sizeHint() const override { return {600, 400}; }
  const std::string& FileName() const { return file_name_; }
  QPlainTextEdit* Editor() const { return editor_; }
  // The text as the program's bytes (Latin-1), lines ended as in the file read.
  std::string Text() const;

 signals:
  // "P&rint" of the window's menu: the main window's print command.
  void PrintRequested();

 private:
  void ShowPopup(const QPoint& at);

  QPlainTextEdit* editor_;
  std::string file_name_;
  bool crlf_ = false;  // the file read ended its lines with CR LF
};

}  // namespace qm

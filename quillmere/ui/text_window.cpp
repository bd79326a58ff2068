/*
 * A text window over a QPlainTextEdit that shows a file as Latin-1 text or, for rich text,
 * formatted, and writes it back as plain text or RTF. OpenFile sets the window's file name and
 * whether its lines ended with CR LF; Reload, SetCaption, Text and Save all work from that state,
 * and Text restores the line ends on the way out. ShowLines fills the same editor from
 * program-made lines instead of a file. The right-click menu is built fresh on each request and
 * acts on the editor directly, except Print, which is handed to the owner through a signal.
 */
#include "quillmere/ui/text_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QMenu>
#include <QPrinter>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <filesystem>
#include <stdexcept>

#include "common/atomic_file.h"
#include "quillmere/core/user_interface.h"
#include "quillmere/ui/qt_user_interface.h"
#include "quillmere/ui/rich_text.h"

namespace qm {

TextWindow::TextWindow(QWidget* parent) : QWidget(parent), editor_(new QPlainTextEdit(this)) {
  // Closing the window deletes it, so an owner keeping a pointer to it has to expect it to
  // disappear.
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(editor_);
  editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  editor_->setAccessibleName("Editor");
  // A custom policy stops the editor's built-in menu, so that ShowPopup can offer the window's own
  // items, including Print.
  editor_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(editor_, &QWidget::customContextMenuRequested, this, &TextWindow::ShowPopup);
}

void TextWindow::OpenFile(UserInterface& ui, const std::string& file_name, bool word_wrap,
                          bool read_only) {
  // The check comes before any member is touched, so a missing file keeps the old text, name and
  // caption.
  if (!std::filesystem::is_regular_file(file_name)) {
    ui.ShowMessage(MessageKind::Error, "Error", "File '" + file_name + "' not found.");
    return;
  }
  BusyCursor busy(ui);
  const std::string text = sky::ReadWholeFile(file_name);
  file_name_ = file_name;
  // A single CR LF anywhere marks the whole file as CR LF, and Text() then ends every line with CR
  // LF; a file with mixed line ends is written back entirely as CR LF.
  crlf_ = text.find("\r\n") != std::string::npos;
  SetCaption(false);
  editor_->setReadOnly(read_only);
  editor_->setLineWrapMode(word_wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  if (IsRtf(text)) {
    // Shown formatted, as the rich-text control shows it; saved again as its text.
    crlf_ = false;
    editor_->clear();
    // Undo is off while the RTF is inserted, so the load itself is not a step the user can undo.
    editor_->document()->setUndoRedoEnabled(false);
    QTextCursor cursor(editor_->document());
    InsertRtf(cursor, text);
    editor_->document()->setUndoRedoEnabled(true);
    editor_->moveCursor(QTextCursor::Start);
  } else {
    editor_->setPlainText(FromLatin1(text));
  }
}

void TextWindow::Reload(UserInterface& ui) {
  // Wrap and read-only are read back from the editor rather than stored, so Reload keeps whatever
  // state OpenFile or ShowLines last set.
  OpenFile(ui, file_name_, editor_->lineWrapMode() != QPlainTextEdit::NoWrap,
           editor_->isReadOnly());
}

void TextWindow::ShowLines(const std::string& file_name, const std::vector<std::string>& lines,
                           bool header) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  file_name_ = file_name;
  // Program-made lines end in "\n" only, so a later Save writes them with LF line ends.
  crlf_ = false;
  editor_->setPlainText(FromLatin1(text));
  SetCaption(header);
  editor_->setReadOnly(true);
  editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
}

std::string TextWindow::Text() const {
  // A sample trace with crlf_ set: the editor text "a\nb" becomes the bytes "a\r\nb".
  std::string text = ToLatin1(editor_->toPlainText());
  if (!crlf_) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void TextWindow::Save(const std::string& file_name) {
  std::string ext = std::filesystem::path(file_name).extension().string();
  // The extension is lowercased first, so "X.RTF" is saved as RTF too.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The write happens before file_name_ changes, so if WriteFileAtomically throws, the window
  // keeps its old file name.
  sky::WriteFileAtomically(file_name, ext == ".rtf" ? DocumentToRtf(*editor_->document()) : Text());
  file_name_ = file_name;
}

void TextWindow::Print(QPrinter& printer) {
  printer.setDocName(windowTitle());
  // A separate plain-text document is printed in the editor's font, so RTF formatting shown on
  // screen does not reach the printer.
  QTextDocument document;
  document.setDefaultFont(editor_->font());
  document.setPlainText(editor_->toPlainText());
  document.print(&printer);
}

void TextWindow::SetCaption(bool header) {
  std::string caption = std::filesystem::path(file_name_).filename().string();
  if (header) caption += " - Header Information";
  setWindowTitle(FromLatin1(caption));
}

void TextWindow::ShowPopup(const QPoint& at) {
  // The items of the window's own menu; they act on this editor.
  QMenu menu(this);
  const bool selected = editor_->textCursor().hasSelection();
  const bool writable = !editor_->isReadOnly();
  const bool clipboard = !QApplication::clipboard()->text().isEmpty();
  auto add = [&](const char* caption, const char* keys, bool enabled, auto slot) {
    // A non-empty `keys` is added after a tab, which Qt shows as the shortcut column; an empty one
    // adds nothing.
    QAction* action = menu.addAction(QString(caption) + (*keys ? QString("\t") + keys : ""));
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, editor_, slot);
  };
  add("Cu&t", "Ctrl+X", selected && writable, &QPlainTextEdit::cut);
  add("&Copy", "Ctrl+C", true, &QPlainTextEdit::copy);
  add("&Paste", "Ctrl+V", clipboard && writable, &QPlainTextEdit::paste);
  QAction* del = menu.addAction("&Delete\tCtrl+Del");
  del->setEnabled(selected && writable);
  // QPlainTextEdit has no delete slot, so the selection is removed through the editor's cursor.
  connect(del, &QAction::triggered, editor_, [this] { editor_->textCursor().removeSelectedText(); });
  menu.addSeparator();
  add("&Select All", "", true, &QPlainTextEdit::selectAll);
  menu.addSeparator();
  QAction* print = menu.addAction("P&rint");
  // Printing needs the main window's print command, so the item only emits PrintRequested.
  connect(print, &QAction::triggered, this, [this] { emit PrintRequested(); });
  // exec blocks until the menu closes; `menu` is a local, so all its actions are destroyed when
  // ShowPopup returns.
  menu.exec(editor_->mapToGlobal(at));
}

}  // namespace qm

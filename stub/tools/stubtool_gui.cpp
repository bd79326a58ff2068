// stubtool run and msgbox: the stub's window and boxes offscreen.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "stub/field_list.h"
#include "stub/http_download.h"
#include "stub/roles.h"
#include "stub/stub_process.h"
#include "stub/tools/stubtool_args.h"
#include "stub/window/inform_dialog.h"
#include "stub/window/main_window.h"
#include "stub/window/message_box.h"

namespace stubtool {
namespace {
namespace fs = std::filesystem;

// Made first and ended last by the command: it must outlive every widget.
std::unique_ptr<QApplication> Application() {
  // QApplication keeps references to argc and argv for its whole life, so they are static rather
  // than locals that would dangle once this function returns.
  static int argc = 1;
  static char name[] = "stubtool";
  static char* argv[] = {name, nullptr};
  // The offscreen platform is set only when the caller has not chosen one, so a QT_QPA_PLATFORM
  // already in the environment still wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return std::make_unique<QApplication>(argc, argv);
}

// A key name of --keys as the key event it stands for.
QKeyEvent* KeyEvent(const std::string& name) {
  // Named keys map to fixed key codes; "Enter" sends Key_Return.
  static const std::pair<const char*, int> kNamed[] = {
      {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up},
      {"Down", Qt::Key_Down}, {"Tab", Qt::Key_Tab},     {"Enter", Qt::Key_Return}};
  for (const auto& [text, key] : kNamed)
    if (name == text) return new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier);
  // Any other name must be one character, optionally after "Alt+": "Alt+y" gives Key_Y with the
  // Alt modifier and the text "y", while "Alt+yes" throws.
  const bool alt = name.starts_with("Alt+");
  const std::string letter = alt ? name.substr(4) : name;
  if (letter.size() != 1) throw std::invalid_argument("unknown key " + name);
  const QChar c = QChar(letter[0]);
  // Letters map upward from Key_A by their upper-case position, so "b" and "B" both give Key_B;
  // any other character uses its own code. The caller owns the returned event and must delete it.
  const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
  return new QKeyEvent(QEvent::KeyPress, key, alt ? Qt::AltModifier : Qt::NoModifier, QString(c));
}

std::vector<std::string> SplitKeys(const std::string& list) {
  std::vector<std::string> keys;
  // The loop runs while start is at most the length so the piece after the last comma is taken.
  // "Left,,Tab," gives Left and Tab, because empty pieces are dropped, and an empty list gives no
  // keys.
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = list.find(',', start);
    const std::string key =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!key.empty()) keys.push_back(key);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return keys;
}

}  // namespace

int RunCommand(Args& args) {
  // The remaining arguments are handed to RunStub as they are.
  const std::vector<std::string> rest = args.TakeRest();
  // The application is made before any widget, and as the first local it is destroyed last.
  const auto app = Application();
  stub::ScriptedBoxes boxes(std::cerr);
  if (auto answers = args.TakeOption("--answers")) boxes.LoadAnswers(*answers);
  // With no --ca-file the shared Stub() state gets an empty CA file.
  stub::Stub().ca_file = args.TakeOption("--ca-file").value_or("");
  // The setup file is made absolute and must be a regular file before the stub runs.
  const fs::path setup = fs::absolute(args.Positional(1)[0]);
  if (!fs::is_regular_file(setup)) throw std::runtime_error("no such file: " + setup.string());
  // The main window is shown with the scripted boxes, so the answers loaded from --answers reply
  // to its boxes in place of a user.
  stub::RunStub(setup, rest, [&boxes] { stub::RunMainWindow(&boxes); });
  // The outcome is read back from the same Stub() state after the run and printed as key=value
  // lines, with flags printed as 1 or 0.
  const stub::StubProcess& s = stub::Stub();
  Print("engine_started", s.engine_started ? "1" : "0");
  Print("engine_success", s.engine_success ? "1" : "0");
  Print("last_exit_code", std::to_string(s.last_exit_code));
  Print("folder_removed", s.folder_removed ? "1" : "0");
  return 0;
}

int MsgBoxCommand(Args& args) {
  const auto app = Application();
  // --style is read as hexadecimal, so "40" gives 64; std::stoul throws on text that starts with
  // no hex digit.
  const unsigned style =
      unsigned(std::stoul(args.TakeOption("--style").value_or("0"), nullptr, 16));
  const std::string title = args.TakeOption("--title").value_or("");
  const std::string text = args.TakeOption("--text").value_or("");
  const int owner = int(ParseInt(args.TakeOption("--owner").value_or("0"), "owner"));
  const int charset = int(ParseInt(args.TakeOption("--charset").value_or("0"), "charset"));
  // By default each caption sits between '|' separators, with & before its mnemonic letter.
  const std::string buttons =
      args.TakeOption("--buttons").value_or("|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
  const int timeout = int(ParseInt(args.TakeOption("--timeout").value_or("0"), "time-out"));
  const std::vector<std::string> keys = SplitKeys(args.TakeOption("--keys").value_or(""));
  const std::optional<std::string> click = args.TakeOption("--click");
  const bool close = args.TakeFlag("--close");
  const std::optional<std::string> png = args.TakeOption("--png");
  args.Positional(0);
  for (const std::string& k : keys) delete KeyEvent(k);  // unknown keys fail before the box shows
  int width = 0, height = 0, focus = 0;
  std::string captions, bold, failure;
  // The callback runs with the shown box. It records the box's size, captions and bold runs, saves
  // the PNG, plays the keys, and then clicks, closes or leaves the box open.
  const int result = stub::ShowMsgBox(
      owner, text, title, timeout, style, charset, buttons, [&](stub::MsgBoxDialog& box) {
        width = box.OuterSize().width;
        height = box.OuterSize().height;
        for (const auto& b : box.Buttons())
          captions += (captions.empty() ? "" : "|") + stub::Latin1ToUtf8(b.first);
        for (const auto& [start, length] : box.Text().bold)
          bold += (bold.empty() ? "" : ",") + std::to_string(start) + ":" + std::to_string(length);
        if (png && !box.grab().save(QString::fromStdString(*png), "PNG"))
          failure = "cannot write " + *png;
        for (const std::string& k : keys) {
          // Keys stop as soon as one closes the box, and the focus is recorded after each key.
          if (!box.isVisible()) break;
          QKeyEvent* event = KeyEvent(k);
          // Each key goes to the focused widget, or to the box when nothing has focus, as a real
          // key press would.
          QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &box,
                                  event);
          delete event;
          focus = box.FocusIndex();
        }
        focus = box.FocusIndex();
        // Once the keys have closed the box, no click or close follows.
        if (!box.isVisible()) return;
        if (click)
          box.Choose(int(ParseInt(*click, "button")));
        else if (close)
          box.close();
        else if (timeout <= 0 && !keys.empty())
          box.close();  // the keys chose nothing: report the focus
      });
  // A failed PNG save is thrown only after ShowMsgBox has returned, not from inside the callback.
  if (!failure.empty()) throw std::runtime_error(failure);
  Print("result", std::to_string(result));
  Print("width", std::to_string(width));
  Print("height", std::to_string(height));
  Print("caption", stub::Latin1ToUtf8(title));
  Print("buttons", captions);
  Print("focus", std::to_string(focus));
  Print("bold", bold);
  return 0;
}

// "WxH" as two numbers.
std::pair<int, int> ParseSizeText(const std::string& text) {
  // The text is split at the first 'x': "640x480" gives 640 and 480, while "x480" fails because
  // ParseInt rejects the empty width.
  const size_t x = text.find('x');
  if (x == std::string::npos) throw std::invalid_argument("bad size: " + text);
  return {int(ParseInt(text.substr(0, x), "width")), int(ParseInt(text.substr(x + 1), "height"))};
}

int InformCommand(Args& args) {
  const auto app = Application();
  stub::InformDialogRequest request;
  request.title = args.TakeOption("--title").value_or("");
  request.text = args.TakeOption("--text").value_or("");
  request.url = args.TakeOption("--url").value_or("");
  request.button_text = "Download";
  request.width = int(ParseInt(args.TakeOption("--width").value_or("360"), "width"));
  request.height = int(ParseInt(args.TakeOption("--height").value_or("360"), "height"));
  const std::optional<std::string> resize = args.TakeOption("--resize");
  const bool click = args.TakeFlag("--click");
  const std::optional<std::string> png = args.TakeOption("--png");
  args.Positional(0);
  // --resize is parsed before the dialog is shown, so a bad size fails without showing anything.
  const std::optional<std::pair<int, int>> new_size =
      resize ? std::optional(ParseSizeText(*resize)) : std::nullopt;
  std::string button = "none", failure;
  const stub::InformOutcome outcome = stub::ShowInformDialog(request, [&](stub::InformDialog& d) {
    if (new_size) d.resize(new_size->first, new_size->second);
    // Pending events are processed so the layout can follow the resize before the button's
    // geometry is read.
    QApplication::processEvents();
    if (const QPushButton* b = d.Button()) {
      // The geometry is printed as "x,y,width,height"; it stays "none" when the dialog has no
      // button.
      const QRect g = b->geometry();
      button = std::to_string(g.x()) + "," + std::to_string(g.y()) + "," +
               std::to_string(g.width()) + "," + std::to_string(g.height());
    }
    if (png && !d.grab().save(QString::fromStdString(*png), "PNG"))
      failure = "cannot write " + *png;
    // The button is clicked only when --click was given and a button exists; in every other case
    // the dialog is closed.
    if (click && d.Button())
      d.Button()->click();
    else
      d.close();
  });
  if (!failure.empty()) throw std::runtime_error(failure);
  Print("result", outcome.result ? "1" : "0");
  Print("button", button);
  Print("opened", outcome.opened);
  return 0;
}

}  // namespace stubtool

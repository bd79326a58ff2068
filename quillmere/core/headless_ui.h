#pragma once
// The user interface without a screen, for the harness and the tests: message boxes go to a
// stream (stderr), questions take their answers from an answers script, else the safe default.
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quillmere/core/user_interface.h"

namespace qm {

// A message as one console line: line breaks become blanks, the program's Latin-1 text becomes
// UTF-8 (the console is the user interface here).
std::string ConsoleLine(std::string_view text);

// One answer per line, "#" starts a comment; the first word is the dialog's keyword. Each
// dialog takes the next unused line of its keyword, in file order.
class AnswerScript {
 public:
  AnswerScript() = default;
  // Throws std::runtime_error when the file cannot be read.
  static AnswerScript FromFile(const std::filesystem::path& path);
  static AnswerScript FromText(const std::string& text);
  // The rest of the next line for `keyword` (trimmed), or nothing when none is left.
  std::optional<std::string> Next(const std::string& keyword);

 private:
  std::map<std::string, std::deque<std::string>> answers_;
};

class HeadlessUserInterface : public UserInterface {
 public:
  explicit HeadlessUserInterface(std::ostream& messages, AnswerScript answers = {});
  void ShowMessage(MessageKind kind, std::string_view caption, std::string_view text) override;
  // "question ok|retry|yes|no|cancel"; default Cancel (No for Yes/No questions).
  ModalResult Ask(std::string_view caption, std::string_view text, Buttons buttons) override;
  void SetBusy(bool) override {}
  void ShowProgress(bool) override {}
  void SetProgressPosition(int) override {}
  AnswerScript& Answers() { return answers_; }

 private:
  std::ostream& messages_;
  AnswerScript answers_;
};

}  // namespace qm

/*
 * Implements the user interface without a screen. Messages and questions are written to a stream,
 * one line each through ConsoleLine. Answers come from an AnswerScript, parsed from text or a file
 * into a queue for each keyword. Ask takes the next "question" answer and maps it to a
 * ModalResult, and falls back to a default when the script has none left or the word is unknown.
 */
#include "quillmere/core/headless_ui.h"

#include <ostream>
#include <sstream>

#include "common/atomic_file.h"
#include "quillmere/core/text_format.h"

namespace qm {


// Each byte is taken as Latin-1. Bytes below 0x80 are copied, and higher ones become two UTF-8
// bytes: 0xE9 gives 0xC3 0xA9.
std::string ConsoleLine(std::string_view text) {
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A CR LF pair yields a single blank, because the CR is skipped and the LF becomes the blank.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\r' || c == '\n') {
      line += ' ';
    } else if (c < 0x80) {
      line += char(c);
    } else {
      line += char(0xC0 | (c >> 6));
      line += char(0x80 | (c & 0x3F));
    }
  }
  return line;
}

AnswerScript AnswerScript::FromFile(const std::filesystem::path& path) {
  return FromText(sky::ReadWholeFile(path));
}

AnswerScript AnswerScript::FromText(const std::string& text) {
  AnswerScript script;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Everything from the first '#' is dropped, even inside an answer, and blank lines are
    // skipped.
    line = TrimBoth(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    size_t blank = line.find(' ');
    std::string keyword = line.substr(0, blank);
    // A line with no blank is a keyword with an empty answer.
    std::string rest = blank == std::string::npos ? "" : TrimBoth(line.substr(blank + 1));
    // Answers keep file order within each keyword; different keywords do not consume each other's
    // lines.
    script.answers_[keyword].push_back(rest);
  }
  return script;
}

std::optional<std::string> AnswerScript::Next(const std::string& keyword) {
  auto it = answers_.find(keyword);
  if (it == answers_.end() || it->second.empty()) return std::nullopt;
  std::string answer = it->second.front();
  it->second.pop_front();
  return answer;
}

HeadlessUserInterface::HeadlessUserInterface(std::ostream& messages, AnswerScript answers)
    : messages_(messages), answers_(std::move(answers)) {}

void HeadlessUserInterface::ShowMessage(MessageKind, std::string_view caption,
                                        std::string_view text) {
  messages_ << ConsoleLine(caption) << ": " << ConsoleLine(text) << std::endl;
}

ModalResult HeadlessUserInterface::Ask(std::string_view caption, std::string_view text,
                                       Buttons buttons) {
  messages_ << ConsoleLine(caption) << "? " << ConsoleLine(text) << std::endl;
  // An unknown answer word gives this fallback: No for Yes/No questions, otherwise Cancel.
  ModalResult fallback = buttons == Buttons::YesNo ? ModalResult::No : ModalResult::Cancel;
  std::optional<std::string> answer = answers_.Next("question");
  // With no answers left, an OK-only box still gets Ok.
  if (!answer) return buttons == Buttons::Ok ? ModalResult::Ok : fallback;
  if (*answer == "ok") return ModalResult::Ok;
  if (*answer == "retry") return ModalResult::Retry;
  if (*answer == "abort") return ModalResult::Abort;
  if (*answer == "ignore") return ModalResult::Ignore;
  if (*answer == "yes") return ModalResult::Yes;
  if (*answer == "no") return ModalResult::No;
  return fallback;
}

}  // namespace qm

/*
 * Gives the scripted boxes their answers and replies, and moves the two progress bars for the
 * engine's callback. Answers are read once into a queue and used up in order, one per box.
 * ConsoleLine flattens caption and text so that each box prints as one console line.
 */
#include "stub/user_interface.h"

#include <fstream>
#include <ostream>
#include <stdexcept>

#include "stub/field_list.h"

namespace stub {
namespace {

// Line breaks as blanks: one console line per box.
std::string ConsoleLine(std::string_view text) {
  // Converted from Latin-1 first; the CR and LF replacement still works on the UTF-8 result, since
  // multi-byte sequences never contain those bytes.
  std::string out = Latin1ToUtf8(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

void ScriptedBoxes::LoadAnswers(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read the answers file " + file.string());
  for (std::string line; std::getline(in, line);) {
    // Everything from the first '#' on is a comment, so "6 # yes" gives 6; lines blank after
    // trimming are skipped.
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const int64_t code = ToInt64(line, -1);
    // Any negative value, including the -1 fallback, stops the load with an error.
    if (code < 0) throw std::runtime_error("bad answer '" + line + "' in " + file.string());
    answers_.push_back(int(code));
  }
}

int ScriptedBoxes::ShowBox(std::string_view caption, std::string_view text, BoxButtons buttons) {
  out_ << "box=" << ConsoleLine(caption) << '|' << ConsoleLine(text) << std::endl;
  if (!answers_.empty()) {
    const int code = answers_.front();
    answers_.pop_front();
    // OK is offered by OK and OkCancel boxes, Cancel only by OkCancel, Yes and No only by YesNo; a
    // scripted 6 for an OkCancel box returns 0.
    const bool offered = code == kIdOk ? buttons != BoxButtons::kYesNo
                         : code == kIdCancel
                             ? buttons == BoxButtons::kOkCancel
                             : (code == kIdYes || code == kIdNo) && buttons == BoxButtons::kYesNo;
    return offered ? code : 0;  // not a button of the box: as if it was closed
  }
  switch (buttons) {
    case BoxButtons::kOk:
      return kIdOk;
    case BoxButtons::kOkCancel:
      return kIdCancel;
    case BoxButtons::kYesNo:
      return kIdNo;
  }
  return kIdCancel;
}

void ProgressBars::Callback(int kind, int maximum, int step, int position) {
  if (kind == 0) {
    // Only the low 16 bits of the maximum are kept, so 70000 becomes 4464; bar 2 restarts at 0 of
    // 5.
    bar1_ = {maximum & 0xFFFF, position, step};
    bar2_ = {5, 0, 1};
    steps_ = 0;
  } else {
    // Clamped so that repeated steps stop at the maximum, while bar 2 wraps from 5 back to 0.
    bar1_.position = std::min(bar1_.maximum, bar1_.position + bar1_.step);
    bar2_.position = (bar2_.position + 1) % 6;
    ++steps_;
  }
  Changed();
}

}  // namespace stub

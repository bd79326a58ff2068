/*
 * Converts between RTF text and a QTextDocument. RtfReader scans the input once and keeps a stack
 * of GroupState: each '{' pushes a copy of the current state and each '}' pops it. Plain
 * characters collect in pending_ and are inserted as one run by Flush() whenever a group boundary
 * or control word could change the formatting. Control words change the state, add characters,
 * hide a group or fill the colour table. DocumentToRtf walks blocks and fragments, wraps each
 * formatted fragment in its own group, and collects distinct colours into a table numbered from 1.
 */
#include "quillmere/ui/rich_text.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qm {
namespace {

// Groups whose text is no part of the document's text.
constexpr std::array<std::string_view, 22> kHiddenDestinations = {
    "fonttbl", "stylesheet", "info",     "pict",       "header",    "headerl",
    "headerr", "headerf",    "footer",   "footerl",    "footerr",   "footerf",
    "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "themedata",
    "latentstyles", "datastore", "object", "fldinst"};
// Deeper groups count but keep the state of this depth: a hostile file cannot grow the stack.
constexpr size_t kMaxDepth = 256;

// Copied on '{' so inner groups inherit the outer formatting, and popped on '}' so the outer
// formatting returns.
struct GroupState {
  bool hidden = false, color_table = false;
  bool bold = false, italic = false, underline = false;
  int half_points = 0;  // font size [half point]; 0 keeps the editor's
  int color = 0;        // index into the colour table; 0 the default colour
  int unicode_skip = 1;  // characters standing in for each \u character
};

class RtfReader {
 public:
  RtfReader(QTextCursor& cursor, std::string_view rtf) : cursor_(cursor), in_(rtf) {}

  void Run() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_++];
      if (c == '{') {
        // Pending text is flushed before the push so it keeps the formatting of the group it was
        // typed in.
        Flush();
        // Past kMaxDepth, overflow_ counts the unpushed groups so their closing braces are
        // absorbed before any real state is popped.
        if (stack_.size() < kMaxDepth)
          stack_.push_back(stack_.back());
        else
          ++overflow_;
      } else if (c == '}') {
        Flush();
        if (overflow_ > 0)
          --overflow_;
        else if (stack_.size() > 1)
          stack_.pop_back();
        skip_ = 0;
      } else if (c == '\\') {
        Control();
      } else if (c != '\r' && c != '\n') {
        // Bytes are taken as Latin-1 code points; raw CR and LF are dropped because paragraphs
        // come only from \par or an escaped newline.
        Add(QChar(uchar(c)));
      }
    }
    Flush();
  }

 private:
  GroupState& State() { return stack_.back(); }

  void Add(QChar c) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    GroupState& s = State();
    if (s.color_table) {
      // Each ';' closes one table entry. In "{\colortbl;\red255\green0\blue0;}" the first entry is
      // an invalid QColor (index 0, the default) and \cf1 then means red.
      if (c == ';') {
        colors_.push_back(color_);
        color_ = QColor();
      }
      return;
    }
    if (!s.hidden) pending_ += c;
  }

  void Flush() {
    if (pending_.isEmpty()) return;
    const GroupState& s = State();
    QTextCharFormat format;
    if (s.bold) format.setFontWeight(QFont::Bold);
    format.setFontItalic(s.italic);
    format.setFontUnderline(s.underline);
    // \fs counts half points: \fs21 gives 10.5 pt.
    if (s.half_points > 0) format.setFontPointSize(s.half_points / 2.0);
    // An index past the table or an entry without components leaves the default foreground.
    if (s.color > 0 && size_t(s.color) < colors_.size() && colors_[size_t(s.color)].isValid())
      format.setForeground(colors_[size_t(s.color)]);
    cursor_.insertText(pending_, format);
    pending_.clear();
  }

  // Parses a control word: its letters, an optional signed number, and one optional space that
  // only delimits it.
  void Control() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!std::isalpha(uchar(c))) {
      ++pos_;
      Symbol(c);
      return;
    }
    const size_t start = pos_;
    while (pos_ < in_.size() && std::isalpha(uchar(in_[pos_]))) ++pos_;
    const std::string_view word = in_.substr(start, pos_ - start);
    std::optional<int> parameter;
    const bool negative = pos_ < in_.size() && in_[pos_] == '-';
    const size_t digits = pos_ + negative;
    if (digits < in_.size() && std::isdigit(uchar(in_[digits]))) {
      long value = 0;
      pos_ = digits;
      while (pos_ < in_.size() && std::isdigit(uchar(in_[pos_])))
        value = std::min(value * 10 + (in_[pos_++] - '0'), 1L << 20);
      parameter = int(negative ? -value : value);
    }
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    Word(word, parameter);
  }

  void Symbol(char c) {
    switch (c) {
      case '\'': {
        // \' needs two more characters; when they are missing, reading stops at the end.
        if (pos_ + 2 > in_.size()) {  // a truncated file
          pos_ = in_.size();
          return;
        }
        const std::string hex(in_.substr(pos_, 2));
        pos_ += 2;
        char* end = nullptr;
        const long value = std::strtol(hex.c_str(), &end, 16);
        // Only two valid hex digits add a character; otherwise both are consumed and nothing is
        // added.
        if (end == hex.c_str() + 2) Add(QChar(uchar(value)));
        break;
      }
      case '~': Add(QChar(0xA0)); break;
      case '_': Add('-'); break;
      // \* hides the whole current group, so any destination it introduces is dropped even if it
      // is unknown.
      case '*': State().hidden = true; break;
      case '\r':
      // A backslash before a line break acts as \par.
      case '\n': Word("par", std::nullopt); break;
      case '-': break;  // an optional hyphen
      default: Add(QChar(uchar(c)));  // \\, \{, \}
    }
  }

  void Word(std::string_view word, std::optional<int> parameter) {
    Flush();
    GroupState& s = State();
    // Toggles without a parameter turn on; "\b0" turns bold off.
    const bool on = parameter.value_or(1) != 0;
    const int value = parameter.value_or(0);
    if (word == "par" || word == "line") {
      if (!s.hidden && !s.color_table) cursor_.insertBlock();
    } else if (word == "tab") {
      Add('\t');
    } else if (word == "b") {
      s.bold = on;
    } else if (word == "i") {
      s.italic = on;
    } else if (word == "ul") {
      s.underline = on;
    } else if (word == "ulnone") {
      s.underline = false;
    } else if (word == "plain") {
      s.bold = s.italic = s.underline = false;
      s.half_points = s.color = 0;
    } else if (word == "fs") {
      s.half_points = value;
    } else if (word == "cf") {
      s.color = value;
    } else if (word == "uc") {
      s.unicode_skip = std::max(0, value);
    } else if (word == "u") {
      Add(QChar(char16_t(value < 0 ? value + 65536 : value)));
      skip_ = s.unicode_skip;
    } else if (word == "red" || word == "green" || word == "blue") {
      // A new entry starts from black, so components that are not written stay 0.
      if (!color_.isValid()) color_ = QColor(0, 0, 0);
      const int level = std::clamp(value, 0, 255);
      if (word == "red") color_.setRed(level);
      if (word == "green") color_.setGreen(level);
      if (word == "blue") color_.setBlue(level);
    } else if (word == "colortbl") {
      s.color_table = true;
    } else if (const std::optional<char16_t> mark = Punctuation(word)) {
      Add(QChar(*mark));
    } else {
      // Words that are not recognised are ignored unless they name a hidden destination.
      for (std::string_view hidden : kHiddenDestinations)
        if (word == hidden) s.hidden = true;
    }
  }

  static std::optional<char16_t> Punctuation(std::string_view word) {
    if (word == "emdash") return u'\u2014';
    if (word == "endash") return u'\u2013';
    if (word == "bullet") return u'\u2022';
    if (word == "lquote") return u'\u2018';
    if (word == "rquote") return u'\u2019';
    if (word == "ldblquote") return u'\u201C';
    if (word == "rdblquote") return u'\u201D';
    return std::nullopt;
  }

  QTextCursor& cursor_;
  std::string_view in_;
  size_t pos_ = 0;
  std::vector<GroupState> stack_{GroupState{}};
  size_t overflow_ = 0;
  int skip_ = 0;  // fallback characters still to skip after a \u character
  QString pending_;
  std::vector<QColor> colors_;
  QColor color_;  // the colour table entry being read
};

// One character of text, escaped as the format asks.
void AppendEscaped(std::string& rtf, QChar c) {
  static const char kHex[] = "0123456789abcdef";
  const char16_t u = c.unicode();
  if (u == '\\' || u == '{' || u == '}') {
    rtf += '\\';
    rtf += char(u);
  } else if (u == '\t') {
    rtf += "\\tab ";
  } else if (u == 0x2028) {
    rtf += "\\line ";
  } else if (u < 128) {
    rtf += char(u);
  } else if (u < 256) {
    rtf += std::string("\\'") + kHex[u >> 4] + kHex[u & 15];
  } else {
    rtf += "\\u" + std::to_string(int16_t(u)) + "?";
  }
}

}  // namespace

std::string DocumentToRtf(const QTextDocument& document) {
  std::vector<QColor> colors;
  std::string body;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // \par goes between blocks and not after the last one, so reading back gives the same number
    // of blocks.
    if (block != document.begin()) body += "\\par\n";
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextCharFormat format = fragment.fragment().charFormat();
      std::string controls;
      if (format.fontWeight() >= QFont::Bold) controls += "\\b";
      if (format.fontItalic()) controls += "\\i";
      if (format.fontUnderline()) controls += "\\ul";
      if (format.hasProperty(QTextFormat::FontPointSize))
        controls += "\\fs" + std::to_string(int(std::lround(format.fontPointSize() * 2)));
      if (format.hasProperty(QTextFormat::ForegroundBrush)) {
        const QColor color = format.foreground().color();
        auto known = std::find(colors.begin(), colors.end(), color);
        // Colours are numbered from 1 in order of first use, because the table written below opens
        // with an empty entry for index 0.
        if (known == colors.end()) known = colors.insert(colors.end(), color);
        controls += "\\cf" + std::to_string(known - colors.begin() + 1);
      }
      if (!controls.empty()) body += "{" + controls + " ";
      for (QChar c : fragment.fragment().text()) AppendEscaped(body, c);
      if (!controls.empty()) body += "}";
    }
  }
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}";
  if (!colors.empty()) {
    rtf += "{\\colortbl;";
    for (const QColor& c : colors)
      rtf += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" +
             std::to_string(c.blue()) + ";";
    rtf += "}";
  }
  // \fs20 sets the default size to 10 pt before the body.
  return rtf + "\\f0\\fs20\n" + body + "}\n";
}

// Text shorter than five characters compares false.
bool IsRtf(std::string_view text) { return text.substr(0, 5) == "{\\rtf"; }

void InsertRtf(QTextCursor& cursor, std::string_view rtf) {
  RtfReader reader(cursor, rtf);
  reader.Run();
}

}  // namespace qm

// qmtool format KIND VALUE...: the text helpers, for comparison from outside.
#include <stdexcept>

#include "command.h"
#include "quillmere/core/text_format.h"

namespace {

using qmtool::ParseDouble;
using qmtool::ParseInt;

// Any nonzero integer is true and 0 is false; a word that is not an integer throws.
bool Flag(const std::string& word) { return ParseInt(word, "flag") != 0; }

int RunFormat(qmtool::Args& args) {
  // The kind plus one to five values.
  auto p = args.Positional(2, 6);
  const std::string& kind = p[0];
  // p[0] is the kind, so a kind taking n values needs n + 1 words: angle needs 5.
  auto need = [&](size_t n) {
    if (p.size() != n + 1) throw std::invalid_argument(kind + " takes " + std::to_string(n) + " values");
  };
  std::string text;
  if (kind == "ra") {  // DECIMALS HOURS UNIT_LETTERS
    need(3);
    // The command line gives decimals, hours, then the flag, but RAToStr takes decimals, flag,
    // hours; dec is read in the same way.
    text = qm::RAToStr(int(ParseInt(p[1], "decimals")), Flag(p[3]), ParseDouble(p[2], "hours"));
  } else if (kind == "dec") {  // DECIMALS DEGREES UNIT_MARKS
    need(3);
    text = qm::DecToStr(int(ParseInt(p[1], "decimals")), Flag(p[3]), ParseDouble(p[2], "degrees"));
  } else if (kind == "angle") {  // DECIMALS PLUS SEPARATOR VALUE
    need(4);
    // An empty separator word gives a space; otherwise only its first character is used.
    text = qm::AngleToStr(int(ParseInt(p[1], "decimals")), Flag(p[2]), p[3].empty() ? ' ' : p[3][0],
                          ParseDouble(p[4], "value"));
  } else if (kind == "dms") {  // DECIMALS MARKS VALUE
    need(3);
    text = qm::AngleToDMSStr(int(ParseInt(p[1], "decimals")), Flag(p[2]), ParseDouble(p[3], "value"));
  } else if (kind == "fix") {  // WIDTH DECIMALS PLUS VALUE
    need(4);
    text = qm::FloatToStrFix(int(ParseInt(p[1], "width")), int(ParseInt(p[2], "decimals")),
                             Flag(p[3]), ParseDouble(p[4], "value"));
  } else if (kind == "exp") {  // PRECISION DIGITS VALUE
    need(3);
    text = qm::FloatToStrSigned(int(ParseInt(p[1], "precision")), int(ParseInt(p[2], "digits")),
                                ParseDouble(p[3], "value"));
  } else if (kind == "int") {  // VALUE WIDTH PLUS
    need(3);
    // Here the value comes first and is parsed as an integer.
    text = qm::IntToSignedStr(ParseInt(p[1], "value"), int(ParseInt(p[2], "width")), Flag(p[3]));
  } else if (kind == "zeropad") {  // TEXT WIDTH
    need(2);
    // The text is passed on as typed, not parsed as a number.
    text = qm::ZeroPad(p[1], int(ParseInt(p[2], "width")));
  } else {
    throw std::invalid_argument("unknown kind " + kind + " (ra, dec, angle, dms, fix, exp, int, zeropad)");
  }
  qmtool::Print("text", text);
  return 0;
}

qmtool::Register format{{"format",
                         "ra DEC HOURS LETTERS | dec DEC DEG MARKS | angle DEC PLUS SEP VALUE | "
                         "dms DEC MARKS VALUE | fix WIDTH DEC PLUS VALUE | exp PREC DIGITS VALUE | "
                         "int VALUE WIDTH PLUS | zeropad TEXT WIDTH",
                         RunFormat}};

}  // namespace

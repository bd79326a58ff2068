/*
 * Formats numbers and angles as text independently of the locale, and parses numeric fields,
 * reporting the one-based position of the first bad character. Fixed-point output goes through
 * FixedChars. FixedChars builds the digits with integer arithmetic when the value and decimal
 * count are small and no rounding tie is near, and otherwise uses to_chars. The string writers pad
 * that output with ZeroPad, which keeps a leading minus in front of the zeros. Angles are split
 * once by SplitSexagesimal after rounding at the requested decimals, so carries into minutes and
 * hours happen before any field is written. StrToFloatFlag checks characters, trims, turns a comma
 * into a point, and tries PlainDecimal before from_chars.
 */
#include "quillmere/core/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace qm {
namespace {

// CR, LF and NUL count as blanks when trimming, so fields cut from raw lines still trim down to
// their digits.
bool IsBlankLike(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\0'; }

std::string Fixed(double value, int decimals) {
  char buf[400];
  return std::string(buf, FixedChars(buf, buf + sizeof buf, value, decimals));
}

// Sign written in front of a formatted magnitude: "-" for negative values, "+" on request.
std::string SignFor(bool negative, bool plus) { return negative ? "-" : (plus ? "+" : ""); }

// With decimals the field is two integer digits, a point and the decimals: 7 s plus 0.25 with 2
// decimals gives "07.25". Without decimals the seconds are rounded half to even and padded to two.
std::string SecondsField(int decimals, const Sexagesimal& s) {
  if (decimals > 0)
    return ZeroPad(FloatToStrFix(decimals + 3, decimals, false, s.seconds + double(s.fraction)),
                   decimals + 3);
  return ZeroPad(std::to_string(std::lrint(s.seconds + double(s.fraction))), 2);
}

}  // namespace

// Only a '-' followed by more text counts as a sign, and it stays outside the width: "-5" at width
// 3 becomes "-005", while "-" alone becomes "00-".
std::string ZeroPad(std::string_view text, int width) {
  std::string sign;
  if (text.size() > 1 && text[0] == '-') {
    sign = "-";
    text.remove_prefix(1);
  }
  std::string padded(text);
  if (int(padded.size()) < width) padded.insert(0, size_t(width) - padded.size(), '0');
  return sign + padded;
}

std::string IntToSignedStr(int64_t value, int width, bool plus) {
  bool signed_out = value < 0 || plus;
  // Negating in unsigned arithmetic gives the magnitude of the most negative int64 without signed
  // overflow.
  uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  return SignFor(value < 0, plus) +
         ZeroPad(std::to_string(magnitude), signed_out ? width - 1 : width);
}

// Writes value with exactly `decimals` digits after the point into [first, last) and returns the
// end, matching to_chars fixed output byte for byte.
char* FixedChars(char* first, char* last, double value, int decimals) {
  constexpr int kMaxDecimals = 15;
  static constexpr uint64_t kPow10[kMaxDecimals + 1] = {1,           10,           100,           1000,
                                                       10000,       100000,       1000000,       10000000,
                                                       100000000,   1000000000,   10000000000,   100000000000,
                                                       1000000000000, 10000000000000, 100000000000000,
                                                       1000000000000000};
  // Negative zero and negative infinity get their '-' here. NaN is left whole for to_chars.
  if (std::signbit(value) && last - first > 1 && !std::isnan(value)) {
    *first++ = '-';
    value = -value;
  }
  // The quick path needs 0–15 decimals, so 10^decimals is an exact table entry. It also needs a
  // value below 2^52, which NaN and infinity fail, and at least 40 bytes of room, enough for 16
  // integer digits, a point and 15 decimals.
  if (decimals >= 0 && decimals <= kMaxDecimals && value < 0x1p52 && last - first >= 40) {
    // One rounding makes `scaled` (10^decimals is exact): within half its unit in the last place
    // of value x 10^decimals, so a fraction clear of one half by two such units rounds alike.
    const double scaled = value * double(kPow10[decimals]);
    // Below 2^52 the integer part of scaled converts exactly to uint64 and bits remain to judge
    // the fraction.
    if (scaled < 0x1p52) {
      const double whole = std::floor(scaled), fraction = scaled - whole;
      // The single rounding of scaled may have pushed a fraction near one half across it, so such
      // cases go to to_chars, which rounds the exact value. For example, 2.5 at 0 decimals has a
      // fraction of exactly 0.5 and gets "2" there.
      if (std::fabs(fraction - 0.5) > scaled * 0x1p-51) {
        // For example, 3.14159 at 2 decimals gives scaled 314.159, so units 314, integer 3 and
        // decimal 14.
        const uint64_t units = uint64_t(whole) + (fraction > 0.5);
        uint64_t integer = units / kPow10[decimals], decimal = units % kPow10[decimals];
        char digits[24];
        char* d = digits + sizeof digits;
        // Digits are written backwards and the loop runs at least once, so a zero integer part
        // still prints "0".
        do {
          *--d = char('0' + integer % 10);
          integer /= 10;
        } while (integer);
        first = std::copy(d, digits + sizeof digits, first);
        if (decimals > 0) {
          *first++ = '.';
          // Filling from the right keeps leading zeros: 0.009 at 4 decimals gives units 90,
          // written as "0090".
          for (int k = decimals - 1; k >= 0; --k, decimal /= 10) first[k] = char('0' + decimal % 10);
          first += decimals;
        }
        return first;
      }
    }
  }
  return std::to_chars(first, last, value, std::chars_format::fixed, decimals).ptr;
}

char* FloatToCharsFix(char* first, char* last, int decimals, double value) {
  // Negative zero is not below zero and fabs drops its sign, so it prints without '-'.
  if (value < 0) *first++ = '-';
  return FixedChars(first, last, std::fabs(value), decimals);
}

// The width counts the sign and ZeroPad pads only the magnitude. With -3.14159 at width 6, "3.14"
// is padded to 5 as "03.14" and becomes "-03.14". A width shorter than the text leaves it as it
// is: 2000 gives "2000.0".
std::string FloatToStrFix(int width, int decimals, bool plus, double value) {
  bool negative = value < 0;
  bool signed_out = negative || plus;
  return SignFor(negative, plus) +
         ZeroPad(Fixed(std::fabs(value), decimals), signed_out ? width - 1 : width);
}

// Prints `precision` significant digits and always a sign, with 'E' and at least `digits` exponent
// digits. For 1234.5678 with precision 5, to_chars gives "1.2346e+03", which becomes
// "+1.2346E+03". For -0.00123 with one exponent digit, "03" is trimmed to "3".
std::string FloatToStrSigned(int precision, int digits, double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                         precision > 1 ? precision - 1 : 0);
  std::string text(buf, r.ptr);  // "d.ddde+XX"
  size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  char exp_sign = text[e + 1];
  std::string exp_digits = text.substr(e + 2);
  while (exp_digits.size() > 1 && exp_digits[0] == '0' && int(exp_digits.size()) > digits)
    exp_digits.erase(0, 1);
  exp_digits = ZeroPad(exp_digits, digits);
  return std::string(value < 0 ? "-" : "+") + mantissa + "E" + exp_sign + exp_digits;
}

// The value is rounded once to 10^-decimals of a second, then split by integer division, so every
// carry is already done. For 10 + 59.96/3600 with one decimal, 360599.6 tenths round to 360600,
// which gives 10, 1, 0. Division truncates toward zero, so a value above -1 loses its sign in
// units; the angle writers pass magnitudes and write the sign themselves.
Sexagesimal SplitSexagesimal(int decimals, double value) {
  const int64_t m = std::llround(std::pow(10.0, decimals));
  const long double total = static_cast<long double>(value) * 3600 * m;
  const int64_t n = std::llrint(total);  // halves to even, the processor's rounding
  const int64_t units = n / (3600 * m);
  int64_t r = n - units * 3600 * m;
  const int64_t minutes = r / (60 * m);
  r -= minutes * 60 * m;
  const int64_t seconds = r / m;
  // This is the part of the second left below one unit: r = 725 with m = 100 gives seconds 7 and
  // fraction 0.25.
  const float fraction = float(r) / float(m) - float(seconds);
  return {units, int(std::llabs(minutes)), int(std::llabs(seconds)), std::fabs(fraction)};
}

// Units are not padded: -12.25 with ':' gives "-12:15:00", and 120 gives "+120 00 00.0".
std::string AngleToStr(int decimals, bool plus, char separator, double value) {
  Sexagesimal s = SplitSexagesimal(decimals, std::fabs(value));
  return SignFor(value < 0, plus) + std::to_string(s.units) + separator +
         ZeroPad(std::to_string(s.minutes), 2) + separator + SecondsField(decimals, s);
}

std::string RAToStr(int decimals, bool unit_letters, double hours) {
  Sexagesimal s = SplitSexagesimal(decimals, hours);
  if (s.units >= 24) s.units -= 24;  // 23h59m59.99s rounds up to the next day: 00h
  std::string text = ZeroPad(std::to_string(s.units), 2);
  if (unit_letters) text += 'h';
  text += ' ' + ZeroPad(std::to_string(s.minutes), 2);
  if (unit_letters) text += 'm';
  text += ' ' + SecondsField(decimals, s);
  if (unit_letters) text += 's';
  return text;
}

std::string DecToStr(int decimals, bool unit_marks, double degrees) {
  Sexagesimal s = SplitSexagesimal(decimals, std::fabs(degrees));
  // The sign comes from degrees, not from the split, so a small negative value that rounds to zero
  // still prints '-'.
  std::string text = (degrees < 0 ? "-" : "+") + ZeroPad(std::to_string(s.units), 2);
  if (unit_marks) text += kDegreeSign;
  text += ' ' + ZeroPad(std::to_string(s.minutes), 2);
  if (unit_marks) text += '\'';
  text += ' ' + SecondsField(decimals, s);
  if (unit_marks) text += '"';
  return text;
}

std::string AngleToDMSStr(int decimals, bool unit_marks, double value) {
  std::string text;
  bool wrote_degrees = false, wrote_minutes = false;
  if (value >= 1) {
    text += std::to_string(int64_t(std::trunc(value)));
    if (unit_marks) text += kDegreeSign;
    text += ' ';
    wrote_degrees = true;
  }
  double f = (value - std::trunc(value)) * 60;
  if (f >= 1) {
    text += ZeroPad(std::to_string(int64_t(std::trunc(f))), wrote_degrees ? 2 : 1);
    if (unit_marks) text += '\'';
    text += ' ';
    wrote_minutes = true;
  }
  double s = (f - std::trunc(f)) * 60;
  int k = wrote_minutes ? 2 : 1;
  // For 0.5 without marks: no degrees, minutes "30 ", seconds 0 at width k + decimals + 1 = 4,
  // giving "00.0" and so "30 00.0".
  if (decimals > 0)
    text += ZeroPad(FloatToStrFix(k + decimals + 1, decimals, false, s), k + decimals + 1);
  else
    text += ZeroPad(std::to_string(std::lrint(s)), k);
  if (unit_marks) text += '"';
  return text;
}

std::string GetVersionString() { return QUILLMERE_VERSION; }

namespace {

// The value of a plain decimal of 1 to 15 digits with at most one point ("0.0775571", ".5",
// "12."): the digits as an integer and the power of ten are both exact doubles, so their
// quotient is the correctly rounded value, as from_chars gives it, at a fraction of its cost.
std::optional<double> PlainDecimal(std::string_view text) {
  // Every power up to 1e15 is exact in a double.
  static constexpr double kPowersOf10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  uint64_t digits = 0;
  int count = 0, decimals = -1;  // decimals: -1 before the point
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + uint64_t(c - '0');
      ++count;
      // decimals counts only the digits after the point: it stays -1 before the point, then goes
      // 0, 1, 2 and so on.
      decimals += decimals >= 0;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      return std::nullopt;
    }
  }
  // Fifteen digits keep the integer below 10^15, which is exact, and the decimal count within the
  // table. "12." gives 12/1 and ".5" gives 5/10, while "" and "." are left to from_chars.
  if (count == 0 || count > 15) return std::nullopt;
  return double(digits) / kPowersOf10[std::max(decimals, 0)];
}

}  // namespace

// On success error_pos is 0. Otherwise the value is 0 and error_pos is the one-based position of
// the first bad character. Any character other than a blank, a digit, an allowed sign or an
// allowed point or comma fails first; CR, LF and NUL fail here although trimming would drop them.
// After that, positions count within the trimmed text.
ParsedFloat StrToFloatFlag(std::string_view text, bool allow_point, bool allow_sign) {
  // Allocation-free: orbit files feed millions of fields through here.
  bool comma = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool fine = c == ' ' || (c >= '0' && c <= '9') || ((c == '+' || c == '-') && allow_sign) ||
                ((c == '.' || c == ',') && allow_point);
    if (!fine) return {0, int(i) + 1};
    comma |= c == ',';
  }
  size_t b = 0, e = text.size();
  while (b < e && IsBlankLike(text[b])) ++b;
  while (e > b && IsBlankLike(text[e - 1])) --e;
  std::string_view t = text.substr(b, e - b);
  char buffer[64];
  if (comma) {  // "," stands for "."
    // Text longer than the buffer cannot have its commas replaced and is reported at its first
    // non-blank character.
    if (t.size() > sizeof buffer) return {0, int(b) + 1};
    for (size_t i = 0; i < t.size(); ++i) buffer[i] = t[i] == ',' ? '.' : t[i];
    t = std::string_view(buffer, t.size());
  }
  size_t pos = 0;
  bool negative = false;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) negative = t[pos++] == '-';
  // Nothing after the sign, or a second sign, fails: "+" reports 2, one past the text, and "+-1"
  // also reports 2.
  if (pos >= t.size() || t[pos] == '+' || t[pos] == '-') return {0, int(pos) + 1};
  if (const std::optional<double> plain = PlainDecimal(t.substr(pos)))
    return {negative ? -*plain : *plain, 0};
  double value = 0;
  auto r = std::from_chars(t.data() + pos, t.data() + t.size(), value, std::chars_format::fixed);
  if (r.ec != std::errc()) return {0, int(pos) + 1};
  // Stopping early gives the stop position: "3 4" stops at the inner blank and reports 2.
  if (r.ptr != t.data() + t.size()) return {0, int(r.ptr - t.data()) + 1};
  return {negative ? -value : value, 0};
}

// Follows the same rules as StrToFloatFlag without point or comma. A value beyond int64 makes
// from_chars fail and is reported just after any sign. "-42" without signs allowed fails at 1, and
// "4x" fails at 2.
ParsedInt StrToIntFlag(std::string_view text, bool allow_sign) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool fine = c == ' ' || (c >= '0' && c <= '9') || ((c == '+' || c == '-') && allow_sign);
    if (!fine) return {0, int(i) + 1};
  }
  std::string t = TrimBoth(text);  // blanks around the number are fine
  size_t pos = 0;
  bool negative = false;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) negative = t[pos++] == '-';
  int64_t value = 0;
  auto r = std::from_chars(t.data() + pos, t.data() + t.size(), value);
  if (r.ec != std::errc()) return {0, int(pos) + 1};
  if (r.ptr != t.data() + t.size()) return {0, int(r.ptr - t.data()) + 1};
  return {negative ? -value : value, 0};
}

// Reads a base-62 digit: 0–9 as 0–9, A–Z as 10–35, a–z as 36–61, and -1 for any other character.
int PackedCharToInt(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  return -1;
}

bool IsAllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Only ASCII letters change, so a byte such as 0xE9 stays as it is.
std::string UpperCaseStr(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

std::string RemoveBlanks(std::string_view text) { return RemoveChar(text, ' '); }

std::string RemoveChar(std::string_view text, char c) {
  std::string s;
  for (char x : text)
    if (x != c) s += x;
  return s;
}

std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string s(text);
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

// A positive width pads on the right and a negative one on the left: "abc" with -5 gives "  abc".
// Longer text is never cut.
std::string PadString(std::string_view text, int width) {
  std::string s(text);
  size_t target = size_t(std::abs(width));
  if (s.size() >= target) return s;
  if (width >= 0) return s.append(target - s.size(), ' ');
  return s.insert(0, target - s.size(), ' ');
}

std::string TrimLeftBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlankLike(text[i])) ++i;
  return std::string(text.substr(i));
}

std::string TrimRightBlanks(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && IsBlankLike(text[n - 1])) --n;
  return std::string(text.substr(0, n));
}

std::string TrimBoth(std::string_view text) { return TrimLeftBlanks(TrimRightBlanks(text)); }

// Keeps the first 3 characters, then "...", then the last width - 6, so the result is exactly
// `width` long when width is above 6. At 6 or less the tail is empty and the result is 6
// characters.
std::string ShortenPath(std::string_view text, int width) {
  if (int(text.size()) <= width) return std::string(text);
  size_t tail = width > 6 ? size_t(width - 6) : 0;
  return std::string(text.substr(0, 3)) + "..." + std::string(text.substr(text.size() - tail));
}

// Each byte is XORed with key, so applying the function twice with the same key restores the
// input.
std::string XorString(std::string_view text, uint8_t key) {
  std::string s(text);
  for (char& c : s) c = char(uint8_t(c) ^ key);
  return s;
}

}  // namespace qm

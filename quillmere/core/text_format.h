#pragma once
// Numbers, angles and times as fixed-layout text, and tolerant parsing back. Text for files and
// reports never depends on the locale: "." is the decimal separator, fields are zero-padded, and
// parsers take "," for "." and refuse anything that is not plainly a decimal number.
// Strings are bytes in the Windows code page (Latin-1): the degree sign is "\xB0".
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

inline constexpr char kDegreeSign[] = "\xB0";

// `text` left-padded with "0" to at least `width`; a leading "-" (on text longer than one
// character) stays in front and does not count.
std::string ZeroPad(std::string_view text, int width);

// Digits of |value| zero-padded to width (width - 1 when a sign is written), then "-" for
// negative values or "+" with `plus`.
std::string IntToSignedStr(int64_t value, int width, bool plus);

// |value| with exactly `decimals` decimals, zero-padded like IntToSignedStr, signed likewise.
std::string FloatToStrFix(int width, int decimals, bool plus, double value);

// std::to_chars(first, last, value, std::chars_format::fixed, decimals), byte for byte, quicker
// where the rounding is clear without the exact decimal expansion (values below 2^52 units of
// the last decimal). Returns the end of the characters written.
char* FixedChars(char* first, char* last, double value, int decimals);
// FloatToStrFix(0, decimals, false, value) written into [first, last) (room for 40 characters and
// the integer digits); returns its end.
char* FloatToCharsFix(char* first, char* last, int decimals, double value);

// Exponent form "d.dddE+xx" (precision significant digits, at least `digits` exponent digits),
// always preceded by "+" or "-" (zero gets "+").
std::string FloatToStrSigned(int precision, int digits, double value);

// A value in hours or degrees split into whole units, minutes, seconds and the fraction of a
// second, rounded (halves to even) to `decimals` decimals of a second on the total count.
struct Sexagesimal {
  int64_t units;   // keeps the sign of the value
  int minutes;     // 0..59
  int seconds;     // 0..59
  float fraction;  // 0 <= fraction < 1, single precision as stored
};
Sexagesimal SplitSexagesimal(int decimals, double value);

std::string AngleToStr(int decimals, bool plus, char separator, double value);
// "hh mm ss.s"; hours that round up to 24 wrap to "00".
std::string RAToStr(int decimals, bool unit_letters, double hours);
// "+dd mm ss.s"; always signed ("+" for zero).
std::string DecToStr(int decimals, bool unit_marks, double degrees);
// Compact size or distance: "1\xB0 30' 00\"", "45\"".
std::string AngleToDMSStr(int decimals, bool unit_marks, double value);

// The program's version "a.b.c.d".
std::string GetVersionString();

// Parse results: `error_pos` is 0 when valid, else the 1-based position of the first offending
// character (value 0 then).
struct ParsedFloat {
  double value;
  int error_pos;
  bool ok() const { return error_pos == 0; }
};
struct ParsedInt {
  int64_t value;
  int error_pos;
  bool ok() const { return error_pos == 0; }
};
ParsedFloat StrToFloatFlag(std::string_view text, bool allow_point, bool allow_sign);
ParsedInt StrToIntFlag(std::string_view text, bool allow_sign);

// Base-62 digit of packed designations and dates: "0"-"9", "A"-"Z", "a"-"z" give 0..61; any
// other character gives -1.
int PackedCharToInt(char c);
bool IsAllDigits(std::string_view text);

std::string UpperCaseStr(std::string_view text);  // ASCII a-z only
std::string RemoveBlanks(std::string_view text);
std::string RemoveChar(std::string_view text, char c);
std::string ReplaceChar(std::string_view text, char from, char to);
// Blanks appended (width >= 0) or prepended (width < 0) up to |width| characters.
std::string PadString(std::string_view text, int width);
// Trim blanks, CR, LF and NUL.
std::string TrimLeftBlanks(std::string_view text);
std::string TrimRightBlanks(std::string_view text);
std::string TrimBoth(std::string_view text);
// First 3 characters, "...", last width - 6 characters, when longer than width.
std::string ShortenPath(std::string_view text, int width);
// Every byte XORed with `key`; the same call scrambles and unscrambles.
std::string XorString(std::string_view text, uint8_t key);

}  // namespace qm

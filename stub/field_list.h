#pragma once
// The stub's toolbox for text: delimited field lists (the form of almost all its structured text:
// header strings, language tables, button lists), key lists, and small text helpers.
// All text is byte text (Latin-1); nothing here throws.
#include <cstdint>
#include <string>
#include <string_view>

namespace stub {

// A delimited list begins and ends with its delimiter: "|a|b|c|" holds a, b and c (from 0).
int FieldCount(std::string_view list);
// Field n; `fallback` when it does not exist or is empty.
std::string GetField(std::string_view list, int n, std::string_view fallback = "");
// The list with field n set to `value` (missing fields empty); the delimiter changes to one that
// occurs in no field when needed (RepackList).
std::string SetField(std::string_view list, int n, std::string_view value);
// Replaces the list's delimiter by the first of "|^!~@#$&*" and byte 0xFF that occurs nowhere
// in the text; unchanged when all occur.
std::string RepackList(std::string_view list);
// The value of `key` in a key list ("|s0=Setup|s1=...|"): blanks after a delimiter and before
// "=" ignored, keys without case. `fallback` when absent, `empty_value` when present but empty.
std::string ListValue(std::string_view list, std::string_view key, std::string_view fallback = "",
                      std::string_view empty_value = "");

// Every occurrence of `find` in the original text replaced, left to right, never inside inserted
// text.
std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view with,
                       bool ignore_case);
// "\n" and "<P>" become CR LF, "\t" and "<T>" a tab (markup without case).
std::string ExpandMarkup(std::string_view text);

// Package text (Latin-1) as UTF-8: file names on disk, the console.
std::string Latin1ToUtf8(std::string_view text);

std::string Trim(std::string_view text);
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);  // ASCII case ignored
bool TrimmedEqual(std::string_view a, std::string_view b);
// Case-insensitive position of `find` at or after `from`; npos when absent.
size_t FindText(std::string_view text, std::string_view find, size_t from = 0);
// Last position of `find` (npos when absent), with or without case.
size_t LastPosition(std::string_view text, std::string_view find, bool ignore_case);
std::string Reverse(std::string_view text);
bool StartsWithText(std::string_view text, std::string_view prefix);
bool EndsWithText(std::string_view text, std::string_view suffix);
// Text before / after the first `separator`: `fallback` / the whole text when it is absent.
std::string BeforeSeparator(std::string_view text, std::string_view separator,
                            std::string_view fallback = "");
std::string AfterSeparator(std::string_view text, std::string_view separator);
// Removes one (or every) enclosing copy of `c` when the text begins and ends with it.
std::string StripEnclosing(std::string_view text, char c, bool all = false);
std::string TrimAndUnquote(std::string_view text);
std::string PadLeft(std::string_view text, size_t width, char pad);
// Digits of "0123456789ABCDEF" read in `base`; hexadecimal drops a leading "0x".
int64_t NumberInBase(std::string_view text, int base);
int64_t HexNumber(std::string_view text);
// A decimal 64-bit integer (trimmed); `fallback` when the text is no number.
int64_t ToInt64(std::string_view text, int64_t fallback);
std::string RandomNumberText(int64_t lo, int64_t hi);

// "dd-MMM-yyyy", that followed by "  HH:NN:SS", and "dd/mm/yy HH:NN:SS", of a Unix time (local).
std::string DateText(int64_t unix_seconds);
std::string DateTimeText(int64_t unix_seconds);
std::string ShortDateTimeText(int64_t unix_seconds);
// Whole seconds since 30 Dec 1899 (the date-time epoch), local time.
int64_t SecondsNow();

// Keeps settings values unreadable to the eye: "Scrambled=01", a key character, scrambled bytes.
std::string ScrambleText(std::string_view text, bool scramble);

// DOS date-time (date in the high 16 bits, time in the low) <-> Unix time, local time.
int64_t UnixTimeFromDos(uint32_t dos);
uint32_t DosFromUnixTime(int64_t unix_seconds);

}  // namespace stub

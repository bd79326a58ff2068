/*
 * Byte-text helpers used across the stub: delimited field lists whose first character is the
 * delimiter, key=value lookups in such lists, ASCII case-insensitive search and comparison, and
 * number parsing. It also covers local date and time texts, DOS timestamp conversion and a
 * reversible settings scrambler. Fields splits a list into views that FieldCount, GetField and
 * SetField build on. SetField rejoins with NUL and lets RepackList pick a delimiter that no field
 * contains. One randomly seeded Mersenne Twister serves both RandomNumberText and the scrambler's
 * key.
 */
#include "stub/field_list.h"

#include <charconv>
#include <ctime>
#include <random>
#include <vector>

namespace stub {
namespace {

// ASCII only: bytes at or above 0x80 are left as they are, so SameText compares Latin-1 letters
// exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Two characters is the minimum, so "||" is a list with one empty field; any first character may
// serve as the delimiter.
bool IsList(std::string_view list) { return list.size() >= 2 && list.front() == list.back(); }

// The views point into `list`, so the caller's text must outlive them. "|a||b|" gives "a", "" and
// "b".
std::vector<std::string_view> Fields(std::string_view list) {
  std::vector<std::string_view> fields;
  if (!IsList(list)) return fields;
  const char d = list.front();
  size_t start = 1;
  for (size_t i = 1; i < list.size(); ++i)
    if (list[i] == d) {
      fields.push_back(list.substr(start, i - start));
      start = i + 1;
    }
  return fields;
}

std::tm LocalTime(int64_t unix_seconds) {
  std::time_t t = std::time_t(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

std::string TwoDigits(int v) { return PadLeft(std::to_string(v), 2, '0'); }

std::string ClockText(const std::tm& tm) {
  return TwoDigits(tm.tm_hour) + ":" + TwoDigits(tm.tm_min) + ":" + TwoDigits(tm.tm_sec);
}

std::mt19937_64& Generator() {
  // Seeded once, from random_device, on first use.
  static std::mt19937_64 generator{std::random_device{}()};
  return generator;
}

}  // namespace

int FieldCount(std::string_view list) { return int(Fields(list).size()); }

std::string GetField(std::string_view list, int n, std::string_view fallback) {
  auto fields = Fields(list);
  // Negative, out-of-range and empty fields all give the fallback, so an empty field cannot be
  // told from a missing one.
  if (n < 0 || size_t(n) >= fields.size() || fields[size_t(n)].empty())
    return std::string(fallback);
  return std::string(fields[size_t(n)]);
}

std::string SetField(std::string_view list, int n, std::string_view value) {
  // "|" has fewer than two characters and so holds no fields, like any non-list input; the result
  // then holds only the new field.
  std::string source = list.empty() ? "|" : std::string(list);
  auto fields = Fields(source);
  if (n < 0) return source;
  // Missing fields are added empty: SetField("|a|", 2, "x") has the fields "a", "" and "x".
  fields.resize(std::max(fields.size(), size_t(n) + 1));
  fields[size_t(n)] = value;
  // NUL serves as a temporary delimiter, and RepackList swaps it for a candidate absent from every
  // field, giving "|a||x|".
  std::string joined(1, '\0');
  for (std::string_view f : fields) (joined += f) += '\0';
  return RepackList(joined);
}

std::string RepackList(std::string_view list) {
  std::string text(list);
  if (text.empty()) return text;
  const char d = text.front();
  // The explicit length keeps the 0xFF byte. A list's current delimiter occurs in its own text, so
  // it is never chosen again: "|a|b|" becomes "^a^b^".
  for (char candidate : std::string_view("|^!~@#$&*\xFF", 10)) {
    if (text.find(candidate) != std::string::npos) continue;
    for (char& c : text)
      if (c == d) c = candidate;
    return text;
  }
  return text;
}

std::string ListValue(std::string_view list, std::string_view key, std::string_view fallback,
                      std::string_view empty_value) {
  // Lists of two characters or less and non-lists give the fallback.
  if (list.size() <= 2 || list.front() != list.back()) return std::string(fallback);
  const std::string d(1, list.front());
  // The search string is delimiter + key + "=", so "s1" matches only at the start of a field and
  // not inside "xs1=".
  std::string wanted = d + std::string(key);
  if (!wanted.ends_with('=')) wanted += '=';
  // Drops one blank after each delimiter and one before each "=": "| s1 =x|" becomes "|s1=x|".
  const std::string copy = ReplaceAll(ReplaceAll(list, d + " ", d, false), " =", "=", false);
  // FindText ignores case, so "S1" finds "s1="; the first match wins.
  const size_t at = FindText(copy, wanted);
  if (at == std::string::npos) return std::string(fallback);
  const size_t start = at + wanted.size();
  const size_t end = copy.find(d, start);
  std::string value =
      copy.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return value.empty() ? std::string(empty_value) : value;
}

std::string ReplaceAll(std::string_view text, std::string_view find, std::string_view with,
                       bool ignore_case) {
  // An empty search string would match at every position forever, so the text is returned
  // unchanged.
  if (find.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t hit = ignore_case ? FindText(text, find, pos) : text.find(find, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos)).append(with);
    // The search resumes after the match in the original text, so inserted text is never
    // rescanned: ReplaceAll("aa", "a", "aa", false) gives "aaaa".
    pos = hit + find.size();
  }
  return out.append(text.substr(pos));
}

std::string ExpandMarkup(std::string_view text) {
  // Matches the two characters backslash and n, not a newline byte.
  std::string out = ReplaceAll(text, "\\n", "\r\n", false);
  out = ReplaceAll(out, "<P>", "\r\n", true);
  out = ReplaceAll(out, "\\t", "\t", false);
  return ReplaceAll(out, "<T>", "\t", true);
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  // Latin-1 bytes map to code points U+0000..U+00FF; bytes from 0x80 up become two UTF-8 bytes:
  // 0xE9 gives 0xC3 0xA9.
  for (unsigned char c : text) {
    if (c < 0x80)
      out += char(c);
    else
      (out += char(0xC0 | c >> 6)) += char(0x80 | (c & 0x3F));
  }
  return out;
}

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (unsigned char)text[b] <= ' ') ++b;
  while (e > b && (unsigned char)text[e - 1] <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool TrimmedEqual(std::string_view a, std::string_view b) { return SameText(Trim(a), Trim(b)); }

size_t FindText(std::string_view text, std::string_view find, size_t from) {
  // An empty `find` matches at `from` when `from` is within the text.
  if (find.size() > text.size()) return std::string_view::npos;
  for (size_t i = from; i + find.size() <= text.size(); ++i)
    if (SameText(text.substr(i, find.size()), find)) return i;
  return std::string_view::npos;
}

size_t LastPosition(std::string_view text, std::string_view find, bool ignore_case) {
  if (!ignore_case) return text.rfind(find);
  // Counts down from the last position where `find` fits, testing i-- > 0 so index 0 is checked
  // last. A `find` longer than the text starts at 0 and tests nothing.
  for (size_t i = text.size() >= find.size() ? text.size() - find.size() + 1 : 0; i-- > 0;)
    if (SameText(text.substr(i, find.size()), find)) return i;
  return std::string_view::npos;
}

std::string Reverse(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsWithText(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

std::string BeforeSeparator(std::string_view text, std::string_view separator,
                            std::string_view fallback) {
  const size_t at = text.find(separator);
  return std::string(at == std::string_view::npos ? fallback : text.substr(0, at));
}

std::string AfterSeparator(std::string_view text, std::string_view separator) {
  const size_t at = text.find(separator);
  return std::string(at == std::string_view::npos ? text : text.substr(at + separator.size()));
}

std::string StripEnclosing(std::string_view text, char c, bool all) {
  // A text made only of `c`, or an empty one, gives "", even a lone `c`.
  if (text.find_first_not_of(c) == std::string_view::npos) return "";
  do {
    // With all=false the loop runs once; with all=true it strips pairs until the ends differ:
    // "\"\"a\"\"" gives "a".
    if (text.size() < 2 || text.front() != c || text.back() != c) break;
    text = text.substr(1, text.size() - 2);
  } while (all);
  return std::string(text);
}

std::string TrimAndUnquote(std::string_view text) { return StripEnclosing(Trim(text), '"'); }

std::string PadLeft(std::string_view text, size_t width, char pad) {
  std::string out(text);
  if (out.size() < width) out.insert(0, width - out.size(), pad);
  return out;
}

int64_t NumberInBase(std::string_view text, int base) {
  // No sign is read. Place values grow from the right and count even for characters that are not
  // digits, so "1Z" in base 16 gives 16. Digits at or above the base are still added, and the sum
  // wraps modulo 2^64.
  const std::string digits = UpperCase(Trim(text));
  uint64_t value = 0, power = 1;
  for (size_t i = digits.size(); i-- > 0;) {
    const size_t d = std::string_view("0123456789ABCDEF").find(digits[i]);
    if (d != std::string_view::npos) value += d * power;
    power *= uint64_t(base);
  }
  return int64_t(value);
}

int64_t HexNumber(std::string_view text) {
  std::string t = Trim(text);
  if (StartsWithText(t, "0x")) t.erase(0, 2);
  return NumberInBase(t, 16);
}

int64_t ToInt64(std::string_view text, int64_t fallback) {
  const std::string t = Trim(text);
  // from_chars rejects a leading '+', so it is skipped. An empty text, trailing characters or
  // overflow give the fallback; "-5" is accepted.
  const char* first = t.data() + (t.starts_with('+') ? 1 : 0);
  int64_t value = 0;
  auto [end, error] = std::from_chars(first, t.data() + t.size(), value);
  return (t.empty() || error != std::errc() || end != t.data() + t.size()) ? fallback : value;
}

std::string RandomNumberText(int64_t lo, int64_t hi) {
  // Both bounds are inclusive; lo must not exceed hi.
  return std::to_string(std::uniform_int_distribution<int64_t>(lo, hi)(Generator()));
}

std::string DateText(int64_t unix_seconds) {
  const std::tm tm = LocalTime(unix_seconds);
  return TwoDigits(tm.tm_mday) + "-" +
         GetField("||JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|", tm.tm_mon + 1) + "-" +
         std::to_string(tm.tm_year + 1900);
}

std::string DateTimeText(int64_t unix_seconds) {
  return DateText(unix_seconds) + "  " + ClockText(LocalTime(unix_seconds));
}

std::string ShortDateTimeText(int64_t unix_seconds) {
  const std::tm tm = LocalTime(unix_seconds);
  // tm_year counts from 1900, so % 100 leaves the last two digits of the year.
  return TwoDigits(tm.tm_mday) + "/" + TwoDigits(tm.tm_mon + 1) + "/" +
         TwoDigits(tm.tm_year % 100) + " " + ClockText(tm);
}

int64_t SecondsNow() {
  const std::time_t now = std::time(nullptr);
  constexpr int64_t kEpochToUnix = 25569LL * 86400;  // 30 Dec 1899 to 1 Jan 1970
  // tm_gmtoff is the local offset from UTC in seconds (7200 at UTC+2), so the count follows local
  // wall-clock time.
  return int64_t(now) + LocalTime(now).tm_gmtoff + kEpochToUnix;
}

std::string ScrambleText(std::string_view text, bool scramble) {
  constexpr std::string_view kPrefix = "Scrambled=01";
  // A text equal to the prefix alone counts as unscrambled.
  const bool scrambled = text.starts_with(kPrefix) && text.size() > kPrefix.size();
  if (scrambled == scramble) return std::string(text);
  // Scrambling picks a printable key, 33..122; unscrambling reads it from the byte after the
  // prefix.
  int k = scramble ? 33 + int(Generator()() % 90) : (unsigned char)text[kPrefix.size()];
  const int first_k = k;
  std::string body(scramble ? text : text.substr(kPrefix.size() + 1));
  // k changes sign every byte, so the XOR mask alternates. With k=40, byte 0 is XORed with 41 and
  // byte 1 with (1-40+1)&0xFF = 218. XOR undoes itself, so the same loop with the same key
  // restores the text.
  for (size_t i = 0; i < body.size(); ++i, k = -k)
    body[i] = char((unsigned char)body[i] ^ (unsigned char)((int(i) + k + 1) & 0xFF));
  if (!scramble) return body;
  return std::string(kPrefix) + char(first_k) + body;
}

int64_t UnixTimeFromDos(uint32_t dos) {
  const uint32_t date = dos >> 16, time = dos & 0xFFFF;
  std::tm tm{};
  // DOS years count from 1980 and tm_year from 1900, hence +80; DOS months start at 1.
  tm.tm_year = int(date >> 9) + 80;
  tm.tm_mon = int((date >> 5) & 15) - 1;
  tm.tm_mday = int(date & 31);
  tm.tm_hour = int(time >> 11);
  tm.tm_min = int((time >> 5) & 63);
  tm.tm_sec = int(time & 31) * 2;
  // -1 lets mktime decide daylight saving for the local zone.
  tm.tm_isdst = -1;
  return int64_t(std::mktime(&tm));
}

uint32_t DosFromUnixTime(int64_t unix_seconds) {
  const std::tm tm = LocalTime(unix_seconds);
  // Before 1980, the earliest DOS stamp is returned: year field 0, month 1, day 1, time 0.
  if (tm.tm_year < 80) return (1 << 5 | 1) << 16;  // DOS dates start in 1980
  const uint32_t date =
      uint32_t(tm.tm_year - 80) << 9 | uint32_t(tm.tm_mon + 1) << 5 | uint32_t(tm.tm_mday);
  const uint32_t time =
      uint32_t(tm.tm_hour) << 11 | uint32_t(tm.tm_min) << 5 | uint32_t(tm.tm_sec / 2);
  return date << 16 | time;
}

}  // namespace stub

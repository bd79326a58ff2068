/*
 * Checks the text formatting and parsing helpers against expected strings, and two fast paths
 * against the standard library. StrToFloatFlag's quick reading of short decimals is compared bit
 * for bit with from_chars. FixedChars is compared byte for byte with to_chars in fixed format.
 * Both comparisons use many random values from fixed seeds. Locale tests switch to a comma-decimal
 * locale and restore C at the end.
 */
#include "quillmere/core/text_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qm {
namespace {

TEST(TextFormat, FixedAndSignedNumbers) {
  struct Case { std::string got, want; };
  // Widths count the sign, so -3.14159 at width 6 becomes "-03.14". A lone "-" is not taken as a
  // sign and gets zeros in front of it. Exponents lose leading zeros down to the requested digit
  // count: -0.00123 with one exponent digit gives "E-3".
  const Case cases[] = {
      {FloatToStrFix(6, 2, false, -3.14159), "-03.14"},
      {FloatToStrFix(6, 2, true, 3.14159), "+03.14"},
      {FloatToStrFix(5, 3, false, 0), "0.000"},
      {FloatToStrFix(6, 4, false, 0.009f), "0.0090"},
      {FloatToStrFix(3, 1, false, 2000), "2000.0"},
      {FloatToStrFix(4, 2, false, -5.25), "-5.25"},
      {FloatToStrFix(3, 0, false, 2.5), "002"},  // halves to even
      {IntToSignedStr(7, 3, true), "+07"},
      {IntToSignedStr(-7, 3, false), "-07"},
      {IntToSignedStr(7, 3, false), "007"},
      {ZeroPad("-5", 3), "-005"},
      {ZeroPad("-", 3), "00-"},
      {FloatToStrSigned(5, 2, 1234.5678), "+1.2346E+03"},
      {FloatToStrSigned(3, 1, -0.00123), "-1.23E-3"},
      {FloatToStrSigned(3, 2, 0), "+0.00E+00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Under a comma-decimal locale the output still uses a point, and the parser accepts both a comma
// and a point.
TEST(TextFormat, LocaleDoesNotChangeNumbers) {
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup makes this locale";
  EXPECT_EQ(FloatToStrFix(0, 3, false, 1.5), "1.500");
  EXPECT_EQ(StrToFloatFlag("1,25", true, true).value, 1.25);
  EXPECT_EQ(StrToFloatFlag("1.25", true, true).value, 1.25);
  std::setlocale(LC_ALL, "C");
}

TEST(TextFormat, Sexagesimal) {
  struct Case { std::string got, want; };
  // Rounding carries before any field is written: 23.99999 h reaches 24 and wraps to 00, and 59.96
  // s becomes the next minute. AngleToDMSStr leaves out leading zero fields, so 0.0125 degrees is
  // only seconds.
  const Case cases[] = {
      {RAToStr(1, false, 0.0), "00 00 00.0"},
      {RAToStr(1, false, 12.5), "12 30 00.0"},
      {RAToStr(1, false, 23.99999), "00 00 00.0"},  // rounds up to 24h: wraps
      {RAToStr(2, true, 1.5 + 7.25 / 3600), "01h 30m 07.25s"},
      {DecToStr(0, false, -0.5), "-00 30 00"},
      {DecToStr(1, false, 0), "+00 00 00.0"},
      {DecToStr(1, false, 10 + 59.96 / 3600), "+10 01 00.0"},  // 59.96 s carries
      {DecToStr(0, true, 45.5), "+45\xB0 30' 00\""},
      {AngleToStr(0, false, ':', -12.25), "-12:15:00"},
      {AngleToStr(1, true, ' ', 120.0), "+120 00 00.0"},
      {AngleToDMSStr(0, true, 0.0125), "45\""},
      {AngleToDMSStr(0, true, 1.5), "1\xB0 30' 00\""},
      {AngleToDMSStr(1, false, 0.5), "30 00.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  // The sign stays on the units only: -1.25 splits into -1, 15, 0.
  Sexagesimal s = SplitSexagesimal(2, -1.25);
  EXPECT_EQ(s.units, -1);
  EXPECT_EQ(s.minutes, 15);
  EXPECT_EQ(s.seconds, 0);
}

TEST(TextFormat, ParsersReportThePositionOfTheFirstBadCharacter) {
  struct Case { const char* text; bool point, sign; double value; int pos; };
  // error_pos is the one-based position of the first bad character and 0 means success. "1.2e3"
  // fails at the 'e' (4), and "-1" fails at the sign when signs are not allowed. "+" reports 2,
  // one past its end. "3 4" fails at the inner blank, counted in the trimmed text.
  const Case cases[] = {
      {"12,5", true, true, 12.5, 0},   {"1.2e3", true, true, 0, 4},
      {"-1", true, false, 0, 1},       {" -3.5 ", true, true, -3.5, 0},
      {"1.5", false, true, 0, 2},      {"3 4", true, true, 0, 2},
      {"+", true, true, 0, 2},         {"abc", true, true, 0, 1},
  };
  for (const Case& c : cases) {
    ParsedFloat r = StrToFloatFlag(c.text, c.point, c.sign);
    EXPECT_EQ(r.error_pos, c.pos) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
  }
  EXPECT_EQ(StrToIntFlag(" 42 ", false).value, 42);  // blanks around the number are trimmed
  EXPECT_TRUE(StrToIntFlag(" 42 ", false).ok());
  EXPECT_EQ(StrToIntFlag("-42", false).error_pos, 1);
  EXPECT_EQ(StrToIntFlag("-42", true).value, -42);
  EXPECT_EQ(StrToIntFlag("4x", true).error_pos, 2);
}

// Texts of up to 16 digits are built. Those of 15 or fewer go through the quick path and the rest
// through from_chars, and every result must match from_chars bit for bit.
TEST(TextFormat, DecimalsReadCorrectlyRounded) {
  // Short plain decimals take a quicker way than from_chars: the same double, bit for bit.
  std::mt19937_64 rng(7);
  for (int k = 0; k < 20000; ++k) {
    std::string text = std::to_string(rng() % 10000000000000000ull);  // up to 16 digits
    text.insert(rng() % (text.size() + 1), ".");
    if (rng() % 2) text.insert(0, "-");
    double want = 0;
    std::from_chars(text.data() + (text[0] == '-'), text.data() + text.size(), want,
                    std::chars_format::fixed);
    if (text[0] == '-') want = -want;
    const ParsedFloat got = StrToFloatFlag(text, true, true);
    ASSERT_TRUE(got.ok()) << text;
    EXPECT_EQ(std::bit_cast<uint64_t>(got.value), std::bit_cast<uint64_t>(want)) << text;
  }
}

TEST(TextFormat, FixedCharsAreToCharsByteForByte) {
  // Random magnitudes and decimals, values on a half of the last decimal (exact in binary, and
  // the nearest doubles either side), and the ends of the quick way.
  std::mt19937_64 rng(11);
  std::vector<std::pair<double, int>> cases;
  for (int k = 0; k < 200000; ++k) {
    const int decimals = int(rng() % 17);
    const double value = std::ldexp(double(rng() >> 11), int(rng() % 80) - 90) * (rng() % 2 ? 1 : -1);
    cases.emplace_back(value, decimals);
    // A value on a half of the last decimal, plus the nearest doubles on each side of it, checks
    // that the quick path's tie guard hands every near-tie to to_chars.
    const double tie = (double(rng() % 100000) + 0.5) / std::pow(10.0, decimals % 4);
    cases.emplace_back(tie, decimals % 4);
    cases.emplace_back(std::nextafter(tie, 0.0), decimals % 4);
    cases.emplace_back(std::nextafter(tie, 1e300), decimals % 4);
  }
  // These are edge values: signed zero, exact halves, both sides of 2^52, huge and tiny
  // magnitudes, NaN and negative infinity. They run with decimal counts inside and outside the
  // quick path's 0 to 15.
  for (double v : {0.0, -0.0, 0.125, 2.5, 0x1p52 - 1, 0x1p52, 1e300, -1e-300, std::nan(""),
                   -std::numeric_limits<double>::infinity()})
    for (int decimals : {0, 2, 8, 15, 20}) cases.emplace_back(v, decimals);
  for (auto [value, decimals] : cases) {
    char want[400], got[400];
    const std::string_view w(want, std::to_chars(want, want + sizeof want, value, std::chars_format::fixed,
                                                 decimals).ptr - want);
    const std::string_view g(got, FixedChars(got, got + sizeof got, value, decimals) - got);
    ASSERT_EQ(g, w) << value << " to " << decimals;
  }
}

TEST(TextFormat, Editing) {
  EXPECT_EQ(PadString("abc", -5), "  abc");
  EXPECT_EQ(PadString("abc", 5), "abc  ");
  // 40 characters shortened to 20 keep the first 3, then "...", then the last 14.
  EXPECT_EQ(ShortenPath("0123456789012345678901234567890123456789", 20),
            "012...6789012345678" + std::string("9"));
  EXPECT_EQ(TrimBoth(std::string(" \r\nab c\0 ", 8)), "ab c");
  EXPECT_EQ(UpperCaseStr("abz\xE9"), "ABZ\xE9");
  EXPECT_EQ(RemoveBlanks(" a b "), "ab");
  EXPECT_EQ(ReplaceChar("a,b", ',', '.'), "a.b");
  EXPECT_EQ(XorString(XorString("secret", 0xA5), 0xA5), "secret");
  EXPECT_EQ(PackedCharToInt('0'), 0);
  // Packed digits run 0–9, then A–Z as 10–35, then a–z as 36–61, and anything else is -1.
  EXPECT_EQ(PackedCharToInt('Z'), 35);
  EXPECT_EQ(PackedCharToInt('z'), 61);
  EXPECT_EQ(PackedCharToInt('~'), -1);
  EXPECT_TRUE(IsAllDigits(""));
  EXPECT_FALSE(IsAllDigits("12a"));
}

}  // namespace
}  // namespace qm

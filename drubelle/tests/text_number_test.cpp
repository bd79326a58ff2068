/*
 * Tests the number parsing, rounding and formatting helpers against tables of inputs and the
 * values they must give.
 */
#include "drubelle/text_number.h"

#include <gtest/gtest.h>

namespace drubelle {
namespace {

TEST(LeadingNumber, ReadsTheLeadingDecimalNumberOnly) {
  struct Case {
    const char* text;
    double value;
  };
  // Only an optional sign, digits and one decimal point count. So "1e3" and "1,5" give 1, and a
  // blank after the sign gives 0.
  const Case kCases[] = {
      {"6.5", 6.5}, {"  -7.25x", -7.25}, {"+3", 3},  {"\t12", 12}, {"abc", 0}, {"", 0},
      {".5", 0.5},  {"-.5", -0.5},       {"5.", 5},  {".", 0},     {"-", 0},   {"1e3", 1},
      {"1,5", 1},   {"4 5", 4},          {"- 4", 0}, {"07", 7},
  };
  for (const Case& c : kCases) EXPECT_EQ(LeadingNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(RoundToInteger, RoundsHalvesToEven) {
  // 1e300 saturates at the 1e9 clamp before lrint rounds.
  const std::pair<double, long> kCases[] = {{2.5, 2},  {3.5, 4},    {-2.5, -2},         {22.5, 22},
                                            {0.49, 0}, {-0.51, -1}, {1e300, 1000000000}};
  for (auto [value, rounded] : kCases) EXPECT_EQ(RoundToInteger(value), rounded) << value;
}

TEST(NumberText, IsTheShortestForm) {
  EXPECT_EQ(NumberText(10000), "10000");
  EXPECT_EQ(NumberText(2.5), "2.5");
  EXPECT_EQ(NumberText(-250000), "-250000");
}

}  // namespace
}  // namespace drubelle

// Tour files parsed into records, as the firmware's table reads see them.
#include <gtest/gtest.h>

#include <string>

#include "palvion/tour.h"

namespace pv {
namespace {

constexpr uint32_t kBase = 0x1F000;  // the record's address 9

uint16_t Word(const std::array<uint8_t, 20>& record, int offset) {
  return uint16_t(record[offset] | record[offset + 1] << 8);
}

TEST(ParseTour, FieldsOfOneEntry) {
  const TourTables t = ParseTour("6:00:00.0#+45:00:00#M31#Galaxy#1#2#3#4#5#6#7#8#\n", kBase);
  ASSERT_EQ(t.records.size(), 1u);
  const auto& r = t.records[0];
  EXPECT_EQ(Word(r, 0), 0x4000);
  EXPECT_EQ(Word(r, 2), 0x2000);
  EXPECT_EQ(Word(r, 4), uint16_t(kBase));
  EXPECT_EQ(Word(r, 6), uint16_t(kBase - 2048));
  EXPECT_EQ(Word(r, 8), 1);
  EXPECT_EQ(Word(r, 12), 3);
  EXPECT_EQ(r[14], 4);
  EXPECT_EQ(r[18], 8);
  EXPECT_EQ(r[19], 0xFF);
  EXPECT_EQ(t.names[0], "M31");
  EXPECT_EQ(t.descriptions[0], "Galaxy");
}

TEST(ParseTour, EmptyFieldsAndNegativeDeclination) {
  const TourTables t = ParseTour("0:00:00.0#-45:00:00###########\n", kBase);
  ASSERT_EQ(t.records.size(), 1u);
  const auto& r = t.records[0];
  EXPECT_EQ(Word(r, 2), uint16_t(-0x2000));
  EXPECT_EQ(Word(r, 4), 0xFFFF);
  EXPECT_EQ(Word(r, 6), 0xFFFF);
  EXPECT_EQ(Word(r, 10), 0xFFFF);
  EXPECT_EQ(r[16], 0xFF);
}

TEST(ParseTour, Limits) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += "1:2:3.4#+5:6:7#N#D#1#2#3#4#5#6#7#8#\n";
  EXPECT_EQ(ParseTour(text, kBase).records.size(), 200u);
  // A bad line ends the parse; the entries before it stay.
  EXPECT_EQ(ParseTour("1:2:3.4#+5:6:7#N#D#1#2#3#4#5#6#7#8#\nbad\n" + text, kBase).records.size(),
            1u);
  // An over-long line is cut at 9999 characters and its rest is never an entry.
  const std::string long_name(12000, 'x');
  const TourTables t =
      ParseTour("1:2:3.4#+5:6:7#" + long_name + "#D#1#2#3#4#5#6#7#8#\n" + text, kBase);
  EXPECT_EQ(t.records.size(), 0u);
  EXPECT_EQ(ParseTour("", kBase).records.size(), 0u);
}

TEST(ParseTour, NumbersOutsideAnIntOrHoldingANulEndTheParse) {
  // tour-dec-huge.txt, tour-ra-huge.txt and tour-nul-in-field.txt of the reliability
  // reproducers, each after a good line that stays.
  const std::string good = "1:2:3.4#+5:6:7#N#D#1#2#3#4#5#6#7#8#\n";
  const std::string bad_lines[] = {
      "0:0:0.0#-9223372036854775807:0:0#Big#dec#1#2#3#4#5#6#7#8#\n",
      "99999999999999999:0:0.0#+0:0:0#Big#ra#1#2#3#4#5#6#7#8#\n",
      "0:0:0.0#+2147483648:0:0#Big#dec#1#2#3#4#5#6#7#8#\n",
      "0:0:0.0#+0:0:0#Big#n#1#2#3#-2147483649#5#6#7#8#\n",
      "6:00:00.0#+45:00:00#M31#Andromeda#1#2#3#4" + std::string(6, '\0') + "#5#6#7#8#\n",
  };
  for (const std::string& bad : bad_lines)
    EXPECT_EQ(ParseTour(good + bad + good, kBase).records.size(), 1u) << bad;
  // The edges of the range are numbers like any other.
  EXPECT_EQ(ParseTour("0:0:0.0#-2147483647:0:0#B#d#1#2#3#-2147483648#5#6#7#8#\n", kBase)
                .records.size(),
            1u);
}

}  // namespace
}  // namespace pv

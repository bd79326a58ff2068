/*
 * Tests the text parsers and formatters behind several dialogs. These cover RA/Dec fields with a
 * hemisphere flag, position angle and speed, orbit lookup and filtering with paging, image
 * date/time fields, and spin steps of the alignment fields. They also cover the residual and
 * profile plots of the verify view and its note lines. Each parser reports bad_field, the index of
 * the first field it refuses, or -1 when all six pass.
 */
#include "quillmere/ui/logic/dialog_fields.h"

#include <gtest/gtest.h>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

// The six texts are RA hours, minutes and seconds, then Dec degrees, minutes and seconds; `south`
// is the hemisphere button.
RaDeFields Fields(std::array<std::string, 6> text, bool south = false) { return {text, south}; }

TEST(PositionFields, RangesAndParseRules) {
  struct Case {
    std::array<std::string, 6> text;
    int bad_field;
  };
  // The limits shown are hours below 24, minutes and seconds below 60, and degrees below 90. Signs
  // and stray characters are refused, while blanks around digits are accepted.
  const Case cases[] = {
      {{"23", "59", "59.9", "89", "59", "59"}, -1},  // the largest accepted
      {{"24", "00", "00.0", "00", "00", "00"}, 0},   // 24 h
      {{"00", "60", "00.0", "00", "00", "00"}, 1},   // 60 minutes
      {{"00", "00", "60.0", "00", "00", "00"}, 2},
      {{"00", "00", "00.0", "90", "00", "00"}, 3},   // 90 degrees
      {{"00", "00", "00.0", "00", "60", "00"}, 4},
      {{"00", "00", "00.0", "00", "00", "60"}, 5},
      {{"00", "00", "00.0", "00", "00", "1.5"}, 5},  // a decimal point only in the RA seconds
      {{"-1", "00", "00.0", "00", "00", "00"}, 0},   // no sign
      {{"1x", "00", "00.0", "00", "00", "00"}, 0},
      {{" 5", "03 ", "07.5", "12", "00", "00"}, -1},  // blanks around digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text[0] + " " + c.text[1] + " " + c.text[2] + " " + c.text[3] + " " + c.text[4] + " " + c.text[5]);
    EXPECT_EQ(ParseRaDe(Fields(c.text)).bad_field, c.bad_field);
  }
  // Fields combine as units + minutes/60 + seconds/3600, both for hours and for degrees.
  const ParsedRaDe top = ParseRaDe(Fields({"23", "59", "59.9", "89", "59", "59"}));
  EXPECT_NEAR(top.ra_h, 23 + 59 / 60.0 + 59.9 / 3600, 1e-12);
  EXPECT_NEAR(top.dec_deg, 89 + 59 / 60.0 + 59 / 3600.0, 1e-12);
  // -0 deg 30': the sign comes from the hemisphere button.
  EXPECT_DOUBLE_EQ(ParseRaDe(Fields({"00", "00", "00.0", "00", "30", "00"}, true)).dec_deg, -0.5);
}

TEST(PositionFields, DisplayRoundTrips) {
  // The degree text stays "00" for -0.5 degrees because the sign moves into `south`. RA seconds
  // keep one decimal.
  const RaDeFields f = FormatRaDe(5 + 7 / 60.0 + 5.3 / 3600, -(0 + 30 / 60.0));
  EXPECT_EQ(f.text, (std::array<std::string, 6>{"05", "07", "05.3", "00", "30", "00"}));
  EXPECT_TRUE(f.south);
  const RaDeFields zero = FormatRaDe(0, 0);  // no images: LastRA, LastDec at the first use
  EXPECT_EQ(zero.text, (std::array<std::string, 6>{"00", "00", "00.0", "00", "00", "00"}));
  EXPECT_FALSE(zero.south);
}

TEST(MotionFields, DisplayAndRanges) {
  // The position angle has one decimal, and 359.96 rounds to 360.0, which shows as 0.0. The speed
  // has three decimals. Parsing refuses a negative speed, an angle of 360 or more, and text that
  // is not a number.
  EXPECT_EQ(FormatPA(359.96), "0.0");
  EXPECT_EQ(FormatPA(359.94), "359.9");
  EXPECT_EQ(FormatSpeed(0.8512), "0.851");
  EXPECT_EQ(ParseSpeed("0"), 0.0);
  EXPECT_FALSE(ParseSpeed("-1"));
  EXPECT_EQ(ParsePA("359.9"), 359.9);
  EXPECT_FALSE(ParsePA("360"));
  EXPECT_FALSE(ParsePA("x"));
}

TEST(ObjectLookup, PrefixNameAndFilter) {
  OrbitList orbits(4);
  orbits[0].name = "(1) Ceres";
  orbits[0].designation = "00001";
  orbits[1].name = "1P/Halley";
  orbits[1].designation = "PK001P";
  orbits[2].name = "(9) Metis";
  orbits[2].designation = "00009";
  orbits[3].name = "12P/Pons-Brooks";
  orbits[3].designation = "0012P";
  // "1p" takes the first record in list order whose name or packed designation begins with 1P.
  EXPECT_EQ(FindByPrefix(orbits, LookupKey("1p")), &orbits[1]);
  // Designations 00001 and 00009 both begin with 0000, and list order picks Ceres.
  EXPECT_EQ(FindByPrefix(orbits, LookupKey("0000")), &orbits[0]);
  // An empty key matches no record.
  EXPECT_EQ(FindByPrefix(orbits, ""), nullptr);
  EXPECT_EQ(FindByName(orbits, "(9) Metis"), &orbits[2]);
  // The packed lookup ignores the surrounding blanks and the case of the argument.
  EXPECT_EQ(FindByPacked(orbits, " 0012p "), &orbits[3]);
  // Filtering keeps indices whose name contains the key anywhere: "p" matches 1P/Halley and
  // 12P/Pons-Brooks. Given both keys, a record must pass both, so only Metis has METIS in its name
  // and 9 in its designation.
  EXPECT_EQ(FilterOrbits(orbits, LookupKey("p"), ""), (std::vector<size_t>{1, 3}));
  EXPECT_EQ(FilterOrbits(orbits, "", LookupKey("0000")), (std::vector<size_t>{0, 2}));
  EXPECT_EQ(FilterOrbits(orbits, "METIS", "9"), (std::vector<size_t>{2}));
  // Paging advances 1000 records at a time but stops at the total: from 2000 of 2500 it goes to
  // 2500.
  EXPECT_EQ(NextPage(0, 2500), 1000u);
  EXPECT_EQ(NextPage(2000, 2500), 2500u);
}

TEST(ImageTimeFields, RangesAndMonthLengths) {
  struct Case {
    std::array<std::string, 6> text;
    int bad_field;
  };
  // Years run 1900 to 2199, and day limits follow the month with Gregorian leap years: 2024 and
  // 2000 allow 29 February, 1900 and 2022 do not. Day 0 is refused, seconds may carry a decimal,
  // and negative seconds are refused.
  const Case cases[] = {
      {{"2022", "08", "09", "21", "00", "30"}, -1},
      {{"1900", "01", "01", "00", "00", "00"}, -1},
      {{"2199", "12", "31", "23", "59", "59.9"}, -1},
      {{"1899", "01", "01", "00", "00", "00"}, 0},
      {{"2200", "01", "01", "00", "00", "00"}, 0},
      {{"2022", "13", "01", "00", "00", "00"}, 1},
      {{"2022", "02", "31", "00", "00", "00"}, 2},  // refused: no more silent 3 March
      {{"2022", "02", "29", "00", "00", "00"}, 2},
      {{"2024", "02", "29", "00", "00", "00"}, -1},
      {{"1900", "02", "29", "00", "00", "00"}, 2},
      {{"2000", "02", "29", "00", "00", "00"}, -1},
      {{"2022", "04", "31", "00", "00", "00"}, 2},
      {{"2022", "01", "00", "00", "00", "00"}, 2},
      {{"2022", "01", "01", "24", "00", "00"}, 3},
      {{"2022", "01", "01", "00", "60", "00"}, 4},
      {{"2022", "01", "01", "00", "00", "60"}, 5},
      {{"2022", "01", "01", "00", "00", "-1"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text[0] + "-" + c.text[1] + "-" + c.text[2] + " " + c.text[3] + ":" + c.text[4] + ":" + c.text[5]);
    EXPECT_EQ(ParseImageTime({c.text}).bad_field, c.bad_field);
  }
  const double jd = ParseImageTime({{"2022", "08", "09", "21", "00", "30"}}).jd;
  // Midnight of 2022-08-09 is JD 2459800.5, and 21:00:30 adds 75630/86400 = 0.875347.
  EXPECT_NEAR(jd, 2459801.375347, 1e-6);
  // Without the flag the seconds show as a whole number; with it the extra 0.4 s shows as "30.4".
  EXPECT_EQ(FormatImageTime(jd, false).text, (std::array<std::string, 6>{"2022", "08", "09", "21", "00", "30"}));
  EXPECT_EQ(FormatImageTime(jd + 0.4 / 86400, true).text[5], "30.4");
}

TEST(AlignFields, SpinStepsAndReading) {
  struct Case {
    AlignField field;
    const char* text;
    bool up;
    std::optional<std::string> result;
  };
  // The steps shown are magnitude 0.5 within 5 to 25, and focal length 1 with a floor of 1.0.
  // Position angle moves 0.1 and wraps between 0.0 and 359.9, and distortion moves 0.01 with three
  // decimals. A step past a limit, or text that is not a number, yields nullopt.
  const Case cases[] = {
      {AlignField::Magnitude, "17.0", true, "17.5"},
      {AlignField::Magnitude, "25.0", true, std::nullopt},
      {AlignField::Magnitude, "5.0", false, std::nullopt},
      {AlignField::FocalLength, "2.0", false, "1.0"},
      {AlignField::FocalLength, "1.0", false, std::nullopt},
      {AlignField::PositionAngle, "0.0", false, "359.9"},
      {AlignField::PositionAngle, "359.9", true, "0.0"},
      {AlignField::Distortion, "0.000", false, "-0.010"},
      {AlignField::Distortion, "-0.010", true, "0.000"},
      {AlignField::Magnitude, "abc", true, std::nullopt},
      {AlignField::FocalLength, "1999,5", true, "2000.5"},  // a comma counts as a point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StepAlignField(c.field, c.text, c.up), c.result);
  }
  EXPECT_DOUBLE_EQ(AlignFieldValue(AlignField::Distortion, "-0.010"), -0.01);  // a negative value projects
  // Text that is not a number reads as 0.
  EXPECT_EQ(AlignFieldValue(AlignField::Magnitude, "x"), 0.0);
}

TEST(VerifyPlots, FlatCutOutAndClippedResiduals) {
  TCCD image;
  image.Resize(21, 21);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) image.SetPixel(x, y, 100);
  // The image is a flat 21x21 field at 100, so after the background is taken off nothing stands
  // out.
  PlotInput in{&image, 10, 10, 100, 0, 1.5, 4, 141, 165};
  // Flat: a scale of 0 and an amplitude of 0 draw no points.
  EXPECT_TRUE(MakeProfilePlot(in).dots.empty());
  EXPECT_TRUE(MakeResidualPlot(in).empty());

  // A residual of exactly the amplitude is clipped to the top edge and drawn yellow; small ones
  // are white.
  image.SetPixel(12, 10, 200);
  // Raising one pixel to 200 makes its residual 100, exactly this amplitude, so that dot lands on
  // the clipped top edge.
  in.amplitude = 100;
  in.sigma = 0.01;  // the profile is the background two pixels off the centre
  in.height = 65;
  int top_edge = 0, white = 0;
  for (const PlotDot& dot : MakeResidualPlot(in)) {
    if (dot.clipped && dot.y == 2 && dot.x > 70) ++top_edge;  // (65 - 62) / 2, right of the centre
    white += !dot.clipped;
  }
  EXPECT_EQ(top_edge, 1);
  EXPECT_GT(white, 40);
}

TEST(VerifyNotes, PipelineNoteAndZoomFallback) {
  // An ordinary code gives 33 note lines. Code "E12" adds the pipeline note at index 1, making 34.
  const std::vector<std::string> plain = VerifyNotes("XXX");
  ASSERT_EQ(plain.size(), 33u);
  EXPECT_EQ(plain[0], "");
  EXPECT_EQ(plain[14], "K - stacked image");
  const std::vector<std::string> e12 = VerifyNotes("E12");
  EXPECT_EQ(e12[1], "Q - Not from Pipeline");
  EXPECT_EQ(e12.size(), 34u);
  // 8 maps to index 4, while 3 falls back to index 2.
  EXPECT_EQ(VerifyZoomIndex(8), 4);
  EXPECT_EQ(VerifyZoomIndex(3), 2);  // "4x"
}

}  // namespace
}  // namespace qm

/*
 * Tests the star list reader on records built by repeating one example record. It checks how many
 * whole records come back and where a damaged file stops. It also checks the missing-file error
 * and the angle and column conversions.
 */
#include "drubelle/star_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drubelle/viewer_error.h"

namespace drubelle {
namespace {

const std::string kExample = "041516.3-073910 4.43-2.242-3.414";

// count copies of the example, each followed by line_end: 33 bytes a record with LF, 34 with CR
// LF.
std::string Records(size_t count, const char* line_end) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += kExample + line_end;
  return bytes;
}

TEST(SplitStarRecords, ReadsTheWholeRecordsPresentAtMost9093) {
  struct Case {
    std::string bytes;
    size_t count;
  };
  // 9095 records exceed the cap, so only kMaxRecords come back; the empty text is shorter than one
  // record.
  const Case kCases[] = {
      {Records(3, "\n"), 3},
      {Records(3, "\r\n"), 3},                         // stride 34, told by the first record
      {Records(2, "\n") + kExample, 3},                // no final line end
      {Records(2, "\n") + kExample.substr(0, 20), 2},  // a partial record is no star
      {Records(9095, "\n"), kMaxRecords},
      {"", 0},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> records = SplitStarRecords(c.bytes);
    ASSERT_EQ(records.size(), c.count) << c.bytes.size();
    for (const std::string& r : records) EXPECT_EQ(r, kExample);
  }
}

TEST(SplitStarRecords, RecordsOutOfStepStopTheReadKeepingThoseBefore) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t kept;
  };
  const std::string lf = Records(5, "\n"), crlf = Records(5, "\r\n");
  // Records span 33 bytes with LF and 34 with CR LF. So byte 70 lies in record 3 and byte 40 in
  // record 2. Bytes 33 and 67 are the LFs after records 1 and 2 of the CR LF text, and byte 68
  // starts record 3. Each change is caught at the end of the record it falls in.
  const Case kCases[] = {
      {"a byte inserted in record 3", lf.substr(0, 70) + "x" + lf.substr(70), 2},
      {"a byte lost in record 2", lf.substr(0, 40) + lf.substr(41), 1},
      {"a CR LF file losing its CR", crlf.substr(0, 33) + crlf.substr(34), 0},
      {"an LF line end in a CR LF file", crlf.substr(0, 66) + crlf.substr(67), 1},
      {"a byte lost in record 3 of a CR LF file", crlf.substr(0, 68) + crlf.substr(69), 2},
  };
  for (const Case& c : kCases) {
    try {
      SplitStarRecords(c.bytes);
      ADD_FAILURE() << c.what << ": read as whole";
    } catch (const DamagedStarList& e) {
      EXPECT_EQ(e.number(), 59) << c.what;
      EXPECT_EQ(e.records_before().size(), c.kept) << c.what;
      for (const std::string& r : e.records_before()) EXPECT_EQ(r, kExample) << c.what;
    }
  }
}

TEST(ReadStarList, MissingFileIsError53) {
  try {
    ReadStarList("no such folder/catalog.dat");
    FAIL();
  } catch (const ViewerError& e) {
    EXPECT_EQ(e.number(), 53);
    EXPECT_STREQ(e.what(), "File not found");
  }
}

TEST(Angles, ConvertSexagesimalFields) {
  EXPECT_DOUBLE_EQ(RaToHours("041516.3"), 4 + (15 + 16.3 / 60) / 60);
  // A blank in the sign column reads as positive, since LeadingNumber skips leading blanks.
  const std::pair<const char*, double> kDec[] = {
      {"-073910", -(7 + (39 + 10.0 / 60) / 60)},
      {"-003000", -0.5},  // the sign belongs to the whole angle
      {"+003000", 0.5},
      {"+900000", 90},
      {" 100000", 10},
  };
  for (auto [text, degrees] : kDec) EXPECT_DOUBLE_EQ(DecToDegrees(text), degrees) << text;
}

TEST(ParseStar, ReadsEveryColumn) {
  Star s = ParseStar(kExample);
  EXPECT_DOUBLE_EQ(s.magnitude, 4.43);
  EXPECT_DOUBLE_EQ(s.pm_ra, -2.242);
  EXPECT_DOUBLE_EQ(s.pm_dec, -3.414);
  // "-073910" is about -7.653 degrees, so the bound checks sign and minutes without an exact
  // compare.
  EXPECT_LT(s.dec_deg, -7.6);
}

}  // namespace
}  // namespace drubelle

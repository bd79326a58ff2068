#include "quillmere/core/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {
namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = TSettings();
    dir_ = sky::MakePrivateTempFolder("log-test");
    Settings.OutDir = dir_.string() + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Text() { return sky::ReadWholeFile(dir_ / "Quillmere.log"); }
  fs::path dir_;
};

TEST_F(LogFileTest, LinesAppendWithStampAndIndent) {
  sky::WriteFileAtomically(dir_ / "Quillmere.log", "earlier run\n");
  TLogFile log;
  log.now = [] {
    std::tm t{};
    t.tm_year = 109, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 3, t.tm_min = 4, t.tm_sec = 5;
    t.tm_isdst = -1;
    return std::mktime(&t);
  };
  log.Open();
  log.WriteTimed("Data Reduction started");
  log.Write("first\rsecond", true);
  log.Write("plain", false);
  log.WriteTimeStamp(DateTimeToJD(2009, 3, 5, 3, 4, 5, 0));
  log.Close();
  EXPECT_EQ(Text(),
            "earlier run\n"
            "03:04:05 - Data Reduction started\n"
            "           first\r           second\n"
            "plain\n"
            "           Time Stamp: 2009 03 05, 3:04:05 UT\n");
}

TEST_F(LogFileTest, TimeStampRoundsTheInstantBeforeFormatting) {
  struct Case { double jd; float precision; const char* want; };
  const Case cases[] = {
      {DateTimeToJD(2009, 3, 5, 23, 59, 59, 0.7f), 1.0f, "Time Stamp: 2009 03 06, 0:00:00 UT"},
      {DateTimeToJD(2009, 3, 5, 12, 0, 7, 0.25f), 0.5f, "Time Stamp: 2009 03 05, 12:00:07.3 UT"},
      {DateTimeToJD(2009, 12, 31, 23, 59, 59, 0.97f), 0.1f, "Time Stamp: 2010 01 01, 0:00:00.0 UT"},
  };
  for (const Case& c : cases) {
    Settings.TimePrecision = c.precision;
    EXPECT_EQ(LogTimeStamp(c.jd), c.want);
  }
}

TEST_F(LogFileTest, SettingsBlock) {
  Settings.FlipHoriz = Settings.FlipVert = true;
  TLogFile log;
  log.Open();
  log.WriteSettings();
  log.Close();
  const std::string in = "           ";
  EXPECT_EQ(Text(),
            in + "Settings for Scale and Orientation:\n" +
            in + "  Focal Length = 2000.0mm \xB1 1.0%, Position Angle = 0.0\xB0 \xB1 10.0\xB0, "
                 "Pointing = \xB1 5.0'\n" +
            in + "  Image flipped:  horizontally vertically\n" +
            in + "Settings for CCD:\n" +
            in + "  Pixel Width = 9.0\xB5m, Pixel Height = 9.0\xB5m, Saturation = 60000\n" +
            in + "Settings for Object Detection:\n" +
            in + "  Aperture Radius = 4, Detection Limit = 4.0, Min.FWHM = 1.00, PSF-Fit RMS = "
                 "0.25, Search Radius = 0.75\n" +
            in + "Settings for Reference Star Matching:\n" +
            in + "  Number of Stars = 40, Search Radius = 2.0, Magnitude = 8.0mag - 25.0mag\n");
}

TEST_F(LogFileTest, UnwritableFolderIsAnError) {
  Settings.OutDir = "/proc/no-such-folder/";
  TLogFile log;
  EXPECT_THROW(log.Open(), std::runtime_error);
  EXPECT_THROW(log.Write("x", false), std::runtime_error);
}

}  // namespace
}  // namespace qm

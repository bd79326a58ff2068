/*
 * Checks that TLogFile appends to Quillmere.log in Settings.OutDir and formats each of its blocks.
 * Timed headings start with hh:mm:ss and " - ", and continuation lines are indented by eleven
 * spaces. A "\r" inside an indented message starts another indented part on the same log line.
 * Each test gets its own temporary folder as the output folder, removed afterwards. The log's now
 * member replaces its clock, so timed headings have fixed stamps.
 */
#include "quillmere/core/log_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "common/atomic_file.h"
#include "quillmere/core/tests/text_lines.h"
#include "common/folders.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/plate.h"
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
  // Reads back the log exactly as written, so tests compare every byte, indentation and line end
  // included.
  std::string Text() { return sky::ReadWholeFile(dir_ / "Quillmere.log"); }
  fs::path dir_;
};

TEST_F(LogFileTest, LinesAppendWithStampAndIndent) {
  // A file already present is kept: the log appends after "earlier run".
  sky::WriteFileAtomically(dir_ / "Quillmere.log", "earlier run\n");
  TLogFile log;
  // mktime reads the broken-down time as local time, and tm_isdst = -1 lets it decide daylight
  // saving. The heading therefore shows 03:04:05 in any time zone.
  log.now = [] {
    std::tm t{};
    t.tm_year = 109, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 3, t.tm_min = 4, t.tm_sec = 5;
    t.tm_isdst = -1;
    return std::mktime(&t);
  };
  log.Open();
  log.WriteTimed("Data Reduction started");
  // With true, each "\r"-separated part gets the eleven-space indent; with false, the text is
  // written flush left.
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
  // With both flips set, the "Image flipped:" line names both directions; the other values are the
  // defaults of a fresh TSettings.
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


// Reference objects also count among the stars. "Mover" is singular only for a count of one, while
// "Detections" and "Ref. Stars" stay plural.
TEST_F(LogFileTest, ObjectCountsByKind) {
  struct Case { std::vector<ObjKind> kinds; const char* want; };
  const Case cases[] = {
      {{ObjKind::Stationary, ObjKind::Reference, ObjKind::Moving, ObjKind::New},
       "4 Detections (2 Stars, 1 Ref. Stars, 1 Mover)"},
      {{ObjKind::Reference}, "1 Detections (1 Stars, 1 Ref. Stars, 0 Movers)"},
      {{ObjKind::Moving, ObjKind::Moving}, "2 Detections (0 Stars, 0 Ref. Stars, 2 Movers)"},
  };
  TLogFile log;
  log.now = [] { return std::time_t(0); };
  log.Open();
  for (const Case& c : cases) {
    TObjList list;
    for (ObjKind k : c.kinds) {
      auto o = std::make_unique<TCCDObj>();
      o->Kind = k;
      list.Add(std::move(o));
    }
    // Each call writes a timed heading and one count line, giving six lines for three lists. The
    // heading shows the image index plus one and only the file name.
    log.WriteObjectList(0, "/data/night/img_001.fit", list);
  }
  log.Close();
  std::vector<std::string> lines = SplitLines(Text());
  ASSERT_EQ(lines.size(), 6u);
  // The first eight characters are the time stamp, so the comparison starts after it.
  EXPECT_EQ(lines[0].substr(8), " - Object List for Image 1 (img_001.fit): ");
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[2 * i + 1], "           " + std::string(cases[i].want));
}

TEST_F(LogFileTest, AstrometryBlock) {
  // A linear plate of 1"/pixel whose first-order x terms point to -95 degrees: rotation
  // 90 - (-95) = 185 degrees, written as -175.
  const double s = 1.0 / 206264.806, phi = -95 * 3.14159265358979323846 / 180;
  PlateModels plate;
  plate.x.c[0] = plate.y.c[0] = 1e-9;
  plate.x.c[1] = s * std::sin(phi);
  plate.y.c[1] = s * std::cos(phi);
  plate.x.c[2] = s * std::cos(phi);
  plate.y.c[2] = -s * std::sin(phi);
  plate.x.c[3] = 2.5e-9;  // a second-order term
  PlateCentre centre{512, 384, 5.5, 20};
  // Order 1 writes only the linear terms. Order 3 writes all ten terms, joined by "\r" into one
  // log line, so the line count stays eight.
  for (int order : {1, 3}) {
    Settings.FitOrder = uint8_t(order);
    fs::remove(dir_ / "Quillmere.log");
    TLogFile log;
    log.Open();
    log.WriteAstrometry(1, "a/b.fit", plate, centre, 17, 20, 0.31f, 0.29f, 1024, 768, 0.009f, 0.009f);
    log.Close();
    std::vector<std::string> lines = SplitLines(Text());
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].substr(8), " - Astrometry of Image 2 (b.fit): ");
    EXPECT_EQ(lines[1], "           17 of 20 Reference Stars used: dRA = 0.31\", dDe = 0.29\"");
    if (order == 1) {
      EXPECT_EQ(lines[2], "           X = +1.000000000E-9 -4.829688193E-6*x' -4.225429652E-7*y'");
    } else {
      EXPECT_EQ(lines[2],
                "           X = +1.000000000E-9 -4.829688193E-6*x' -4.225429652E-7*y'\r"
                "               +2.500000000E-9*x'^2 +0.000000000E+0*x'*y' +0.000000000E+0*y'^2\r"
                "               +0.000000000E+0*x'^3 +0.000000000E+0*x'^2*y' "
                "+0.000000000E+0*x'*y'^2 +0.000000000E+0*y'^3");
    }
    EXPECT_EQ(lines[4], "           Origin: x0 = 512.0, y0 = 384.0");
    // Focal length follows from 0.009 mm pixels at 1" each: 0.009 x 206264.8 = 1856.4 mm. The
    // field is 1024" = 17.1' by 768" = 12.8'.
    EXPECT_EQ(lines[6], "           Focal Length = 1856.4mm, Rotation = -175.00\xB0");
    EXPECT_EQ(lines[7], "           Pixel Size: 1.00\" x 1.00\", Field of View: 17.1' x 12.8' ");
  }
}

TEST_F(LogFileTest, PhotometryAndCatalogue) {
  Settings.Catalog = 2;  // USNO-B1.0 reads a square
  TLogFile log;
  log.Open();
  log.WritePhotometry(0, "x.fit", 12, 15, 0.087f, 21.456);
  log.WriteCatalogInfo(2, 321, 20, 30, 12.5, -5.25);
  log.Close();
  std::vector<std::string> lines = SplitLines(Text());
  ASSERT_EQ(lines.size(), 5u);
  // dmag 0.087 is written as 0.09, and the zero point 21.456 as 21.46.
  EXPECT_EQ(lines[1], "           12 of 15 Reference Stars used: dmag = 0.09mag");
  EXPECT_EQ(lines[2], "           Zero Point: 21.46mag");
  EXPECT_EQ(lines[3].substr(8), " - USNO-B1.0: 321 Records read (30.0' x 30.0')");
  // RA 12.5 h becomes 12h 30m 00.00s, and Dec -5.25 becomes -05 degrees 15'.
  EXPECT_EQ(lines[4], "           Center Coordinates: RA = 12h 30m 00.00s, De = -05\xB0 15' 00.0\"");
}

TEST_F(LogFileTest, UnwritableFolderIsAnError) {
  // The folder under /proc cannot be created, so Open throws, and so does a Write on the log that
  // failed to open.
  Settings.OutDir = "/proc/no-such-folder/";
  TLogFile log;
  EXPECT_THROW(log.Open(), std::runtime_error);
  EXPECT_THROW(log.Write("x", false), std::runtime_error);
}

}  // namespace
}  // namespace qm

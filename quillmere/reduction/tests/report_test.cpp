/*
 * Tests TMPCReport, which formats observations as MPC records in the 80-column layout or the wide
 * 132-column layout, and keeps them in a report file under Settings.OutDir. The fixture resets the
 * global Settings, gives each test a private folder and site code 568, and builds one fixed
 * observation with Obs, so expected columns can be written out literally. The tests run from
 * designation packing and single-record formatting, through header lines, to Save and Load round
 * trips. Those check that a second save reproduces the first, that unreadable lines are kept in
 * Unplaced, and that concurrent savers into one folder lose no record.
 */
#include "quillmere/reduction/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/tests/text_lines.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {
namespace fs = std::filesystem;

// Counts columns from 1 with both ends included, as MPC format tables do: Cols(line, 13, 15) is
// substr(12, 3). from must not pass line.size() + 1, or substr throws.
std::string Cols(const std::string& line, int from, int to) {  // 1-based, inclusive
  return line.substr(size_t(from - 1), size_t(to - from + 1));
}


class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings is global, so it is reset before each test; otherwise one test's format switches
    // would leak into the next.
    Settings = TSettings();
    Settings.MPCCode = "568";
    dir_ = sky::MakePrivateTempFolder("report-test");
    Settings.OutDir = dir_.string() + "/";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The fixed values give RA 12 30 07.25 and Dec +05 06 07.8, which the expected columns show. The
  // default day 5.123456 prints as 05.12346 at five decimals and as 05.123456 at six.
  static ReportObservation Obs(std::string designation, double day = 5.123456) {
    ReportObservation o;
    o.designation = std::move(designation);
    o.jd_ut = CalendarToJD(2009, 3, day);
    o.ra_h = 12.5 + 7.25 / 3600;
    o.dec_deg = 5 + 6.0 / 60 + 7.8 / 3600;
    o.mag = 15.34;
    o.ra_error_arcsec = 0.31;
    o.dec_error_arcsec = 0.27;
    o.mag_error = 0.08;
    o.snr = 42;
    o.focal_length_mm = 2000;
    o.catalog_code = "1082";
    return o;
  }
  fs::path dir_;
};

// Each case gives a designation, its 12-column field in the 80-column layout, its 16-column field
// in the wide layout, and whether it is a comet. A leading letter of a packed number stands for
// its first two digits, as "A0345" giving 0100345 shows.
TEST(DesignationField, EveryCase) {
  struct Case { const char* d; const char* form80; const char* wide; bool comet; };
  const Case cases[] = {
      {"CJ95O010", "    CJ95O010", "      CJ95O00010", true},
      {"SJ99J030", "    SJ99J030", "      SJ99J00030", false},
      {"0001P", "0001P       ", "000001P         ", true},
      {"PLS2040", "     PLS2040", "       PLS002040", false},
      {"T1S3138", "     T1S3138", "       T1S003138", false},
      {"00433", "00433       ", "0000433         ", false},
      {"A0345", "A0345       ", "0100345         ", false},
      {"~0000", "~0000       ", "0620000         ", false},
      {"~AZaz", "~AZaz       ", "3140113         ", false},  // 620000 + 10*62^3+35*62^2+36*62+61
      {"K07A00B", "     K07A00B", "       K07A000B ", false},
      {"K07Az9B", "     K07Az9B", "       K07A619B ", false},
      {"J001S", "J001S       ", "J00001S         ", false},
      {"MyAst1", "     MyAst1 ", "       MyAst1   ", false},
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    DesignationField f80 = FormatDesignationField(c.d, false), wide = FormatDesignationField(c.d, true);
    EXPECT_EQ(f80.text, c.form80) << c.d;
    EXPECT_EQ(wide.text, c.wide) << c.d;
    EXPECT_EQ(f80.comet, c.comet) << c.d;
  }
  // A designation too long for the field throws invalid_argument instead of being cut.
  EXPECT_THROW(FormatDesignationField("MyAsteroid1", false), std::invalid_argument);
  EXPECT_THROW(FormatDesignationField("CJ95O010123", false), std::invalid_argument);
}

TEST_F(ReportTest, EightyColumnLine) {
  TMPCReport report;
  // The second argument fills column 14 and the third puts '*' in column 13, as "*KC" further down
  // shows. Passing '\0' and false leaves both blank.
  std::string line = report.FormatObservation80(Obs("00433"), '\0', false);
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(Cols(line, 1, 12), "00433       ");
  EXPECT_EQ(Cols(line, 13, 15), "  C");
  EXPECT_EQ(Cols(line, 16, 32), "2009 03 05.12346 ");
  EXPECT_EQ(Cols(line, 33, 44), "12 30 07.25 ");
  EXPECT_EQ(Cols(line, 45, 65), "+05 06 07.8          ");
  EXPECT_EQ(Cols(line, 66, 71), "15.3 V");
  EXPECT_EQ(Cols(line, 72, 80), "      568");

  // ExtraDigit adds a decimal to RA and Dec, ExtraDigitMag adds one to the magnitude, and
  // TimePrecision 0.5 gives the time six decimals instead of five.
  Settings.ExtraDigit = Settings.ExtraDigitMag = true;
  Settings.TimePrecision = 0.5f;
  Settings.Color = 'B';
  line = report.FormatObservation80(Obs("CJ95O010"), 'K', true);
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(Cols(line, 13, 32), "*KC2009 03 05.123456");
  EXPECT_EQ(Cols(line, 33, 44), "12 30 07.250");
  EXPECT_EQ(Cols(line, 45, 56), "+05 06 07.80");
  EXPECT_EQ(Cols(line, 66, 71), "15.34N");  // a comet's band is N

  Settings.IncludeMag = Settings.ExtraDigit = false;
  Settings.TimePrecision = 1;
  // Day 31.999996 rounds to 32.00000 at five decimals. Rounding the Julian date first makes this
  // 2009 04 01.00000, never "03 32.00000".
  line = report.FormatObservation80(Obs("K07A00B", 31.999996), ' ', false);
  ASSERT_EQ(line.size(), 80u);
  EXPECT_EQ(Cols(line, 16, 32), "2009 04 01.00000 ");  // rounded before the calendar split
  // With IncludeMag off, the magnitude and band columns 66 to 71 are blank.
  EXPECT_EQ(Cols(line, 66, 71), "      ");
  Settings.IncludeMag = true;
  Settings.Color = 'B';
  Settings.ExtraDigitMag = false;
  // Color 'B' with ExtraDigitMag off is expected to print the magnitude with a blank band column.
  EXPECT_EQ(Cols(report.FormatObservation80(Obs("00433"), 0, false), 66, 71), "15.3  ");
  Settings.NoFilter = true;  // unfiltered: band C, but a comet stays N
  EXPECT_EQ(Cols(report.FormatObservation80(Obs("00433"), 0, false), 66, 71), "15.3 C");
  EXPECT_EQ(Cols(report.FormatObservation80(Obs("0001P"), 0, false), 66, 71), "15.3 N");
  Settings.NoFilter = false;
  ReportObservation unknown = Obs("00433");
  unknown.mag = std::nan("");  // no photometric zero point: no magnitude, no band
  Settings.Color = 'V';
  EXPECT_EQ(Cols(report.FormatObservation80(unknown, 0, false), 66, 71), "      ");
}

TEST_F(ReportTest, RovingObserverSecondLine) {
  // Site 247 makes each record carry a second line with the observer's position. Longitude 11.5
  // west appears as 348.5 east (360 - 11.5), and the height 1234.4 appears rounded as 1234.
  Settings.MPCCode = "247";
  Settings.Longitude = 11.5f;  // west
  Settings.Latitude = -33.25f;
  Settings.Height = 1234.4f;
  TMPCReport report;
  std::string text = report.FormatObservation80(Obs("00433"), 0, false);
  ASSERT_EQ(text.size(), 162u);
  // Two 80-column lines joined by CR LF: 80 + 2 + 80 = 162 characters.
  std::string first = text.substr(0, 80), second = text.substr(82);
  EXPECT_EQ(text.substr(80, 2), "\r\n");
  EXPECT_EQ(first[14], 'V');
  // The two lines share columns 1 to 32 except column 15, where the first line has 'V' and the
  // second 'v'.
  EXPECT_EQ(Cols(second, 1, 32), Cols(first, 1, 14) + "v" + Cols(first, 16, 32));
  EXPECT_EQ(Cols(second, 33, 45), "1 348.5000   ");
  EXPECT_EQ(Cols(second, 46, 56), "-33.2500   ");
  EXPECT_EQ(Cols(second, 57, 61), " 1234");
  EXPECT_EQ(Cols(second, 78, 80), "247");
}

TEST_F(ReportTest, WideRecord) {
  TMPCReport report;
  // A wide record is two 132-column lines. The first line holds the 16-column packed designation
  // and the observation; the second holds uncertainties and other measures.
  std::string text = report.FormatObservationWide(Obs("CJ95O010"), false, 'K', ' ', ' ', false);
  size_t cut = text.find("\r\n");
  std::string one = text.substr(0, cut), two = text.substr(cut + 2);
  ASSERT_EQ(one.size(), 132u);
  ASSERT_EQ(two.size(), 132u);
  EXPECT_EQ(Cols(one, 1, 19), "      CJ95O00010" "1 C");
  EXPECT_EQ(Cols(one, 20, 40), "2009 03 05.12346     ");
  // A comet's aperture letter: (2*4+1) pixels of 0.009 mm at 2000 mm is 8.35": "a" + ceil(5.35/3).
  EXPECT_EQ(Cols(one, 72, 80), "15.3  V c");
  EXPECT_EQ(Cols(one, 82, 85), "K   ");
  EXPECT_EQ(Cols(one, 129, 132), "0568");
  // Columns 17 and 18 number the lines of one record, "1 " on the first and "2+" on the second;
  // the other columns up to 40 repeat.
  EXPECT_EQ(Cols(two, 1, 40), Cols(one, 1, 16) + "2+" + Cols(one, 19, 40));
  EXPECT_EQ(Cols(two, 41, 65), "    0.3    0.3          X");
  EXPECT_EQ(Cols(two, 66, 71), ".1   N");
  EXPECT_EQ(Cols(two, 73, 84), "     0.00001");
  EXPECT_EQ(Cols(two, 85, 97), "1.633" "10821082");
  // With splitting, each 132-column line is written as two 66-column pieces. The record's two
  // lines become four pieces with three line breaks, and the first break comes after 66
  // characters.
  std::string split = report.FormatObservationWide(Obs("00433"), true, ' ', ' ', ' ', false);
  size_t parts = 1 + std::count(split.begin(), split.end(), '\n');
  EXPECT_EQ(parts, 4u);
  EXPECT_EQ(split.find("\r\n"), 66u);
}

TEST_F(ReportTest, HeaderOfAnUnknownSite) {
  // An unknown site code makes the header spell out the position. Longitude -11.5 appears as 11 30
  // 00.0 E, so a negative setting means east, and the height 499.6 rounds to 500m. The contact
  // name is trimmed and the e-mail is given in brackets.
  Settings.MPCCode = "XXX";
  Settings.Longitude = -11.5f;
  Settings.Latitude = 48;
  Settings.Height = 499.6f;
  Settings.Contact1 = " A. Observer ";
  Settings.eMail = "a@example.org";
  Settings.Telescope = "0.3-m f/4 reflector + CCD";
  TMPCReport report;
  report.MakeHeader();
  const std::vector<std::string> want = {
      "COD XXX",
      "COM Long. 11 30 00.0 E, Lat. 48 00 00.0 N, Alt. 500m",
      "CON A. Observer [a@example.org]",
      "TEL 0.3-m f/4 reflector + CCD",
  };
  EXPECT_EQ(report.Header(), want);
}

TEST_F(ReportTest, SaveLoadSaveIsStable) {
  for (bool wide : {false, true}) {
    // The file is removed so this pass's Load reads only what this pass saved.
    fs::remove(dir_ / "MPCReport.txt");
    Settings.NewFormat = wide;
    Settings.eMail = "me@example.org";
    TMPCReport report;
    // The records are added out of time order and with two catalogues, so saving has to group and
    // order them.
    report.AddObservation(Obs("K07A00B", 6.5), "UCAC-2", ' ');
    report.AddObservation(Obs("00433", 5.5), "USNO-B1.0", ' ');
    report.AddObservation(Obs("00433", 5.25), "UCAC-2", ' ');
    report.Save();
    std::vector<std::string> first = SplitLines(sky::ReadWholeFile(report.GetFileName()));
    TMPCReport again;
    again.Load();
    EXPECT_EQ(again.Observations().size(), 3u);
    again.Save();
    std::vector<std::string> second = SplitLines(sky::ReadWholeFile(report.GetFileName()));
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
      if (first[i].starts_with("ACK ")) continue;  // the time of saving
      EXPECT_EQ(first[i], second[i]) << wide << " line " << i;
    }
    if (!wide) {
      // The two UCAC-2 records share one NET line, even though a USNO-B1.0 record was added
      // between them.
      EXPECT_EQ(std::count(first.begin(), first.end(), "NET UCAC-2"), 1);
      EXPECT_EQ(first.back(), "----- end -----");
    } else {
      // The wide file ends with a count of its records, here 3.
      EXPECT_EQ(first.back(), "CNT 3");
      EXPECT_NE(std::find(first.begin(), first.end(), "FMT SPLIT-LINE"), first.end());
    }
  }
}

TEST_F(ReportTest, RealRecordsSurviveLoadAndSave) {
  std::string records =
      sky::ReadWholeFile(fs::path(SKY_TEST_DATA) / "mpc_obs_12893.txt");
  // CR LF line ends and a header as other programs write them.
  std::string file = "COD 413\r\n";
  for (const std::string& line : SplitLines(records)) file += line + "\r\n";
  file += "----- end -----\r\n";
  TMPCReport report;
  sky::WriteFileAtomically(report.GetFileName(), file);
  report.Load();
  // 1401 is the count of observations after loading, not of lines in the data file.
  EXPECT_EQ(report.Observations().size(), 1401u);  // satellite records keep their two lines
  report.Save();
  std::vector<std::string> saved = SplitLines(sky::ReadWholeFile(report.GetFileName()));
  std::vector<std::string> got, want = SplitLines(records);
  // Every saved line still ends in CR after the split on LF, so the report is written with CR LF
  // ends. Only the 80-column record lines are compared, since header lines differ from the
  // hand-made header.
  for (std::string line : saved) {
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    if (line.size() == 80) got.push_back(line);
  }
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // Stopping at i + 1 < size keeps saved[i + 1] in range. A line shorter than 15 characters has no
  // column 15 to test.
  for (size_t i = 0; i + 1 < saved.size(); ++i) {  // an "S" line is followed by its "s" line
    if (saved[i].size() < 15 || saved[i][14] != 'S') continue;
    EXPECT_EQ(saved[i + 1][14], 's');
  }
}

// The lines of the saved report but its time stamp.
std::vector<std::string> SavedLines(const TMPCReport& report) {
  std::vector<std::string> lines = SplitLines(sky::ReadWholeFile(report.GetFileName()));
  // The ACK line holds the time of saving, so it differs between saves and is left out of
  // comparisons.
  std::erase_if(lines, [](const std::string& l) { return l.starts_with("ACK "); });
  return lines;
}

TEST_F(ReportTest, AnyLineEndAndTrailingBlanksKeepEveryRecord) {
  std::string six = sky::ReadWholeFile(fs::path(SKY_TEST_DATA) / "report-crcrlf.txt");
  std::vector<std::string> lines = SplitLines(six);
  for (std::string& l : lines)
    while (!l.empty() && l.back() == '\r') l.pop_back();
  // Rebuilds the six-record text with the given line end, and adds the tail only after
  // 80-character record lines, so header lines stay as they were.
  auto joined = [&](std::string_view end, std::string_view tail) {
    std::string text;
    for (const std::string& l : lines) text += l + (l.size() == 80 ? std::string(tail) : "") + std::string(end);
    return text;
  };
  struct Case { const char* name; std::string text; };
  const Case cases[] = {
      {"CR CR LF", six},
      {"LF", joined("\n", "")},
      {"CR LF, trailing blank", joined("\r\n", " ")},
      {"LF, trailing tab", joined("\n", "\t")},
      {"LF, stray CRs before blanks", joined("\n", "\r\r \t")},  // found by fuzzing
  };
  for (const Case& c : cases) {
    TMPCReport report;
    sky::WriteFileAtomically(report.GetFileName(), c.text);
    report.Load();
    EXPECT_EQ(report.Observations().size(), 6u) << c.name;
    // Unplaced holds lines that fit no record. Stray CRs, blanks or tabs after a record must not
    // push it there.
    EXPECT_TRUE(report.Unplaced().empty()) << c.name;
    report.Save();
    TMPCReport again;
    again.Load();
    EXPECT_EQ(again.Observations().size(), 6u) << c.name;
  }
}

TEST_F(ReportTest, LinesThatFitNoRecordAreKeptAndWarnedAbout) {
  const std::string record = "00009         C2022 08 10.00000 19 44 00.00 -28 32 24.0          10.1 V      568";
  // Cut to 79 columns, the record no longer fits the layout and must land in Unplaced, with the
  // free text line.
  const std::string damaged = record.substr(0, 79);
  TMPCReport report;
  sky::WriteFileAtomically(report.GetFileName(), "COD 568\nNET UCAC-2\n" + record + "\n" + damaged +
                                                     "\nnot a record\n----- end -----\n");
  std::ostringstream messages;
  HeadlessUserInterface ui(messages);
  // LoadReport loads through the user interface and warns how many lines it could not place.
  LoadReport(report, ui);
  EXPECT_EQ(report.Observations().size(), 1u);
  EXPECT_EQ(report.Unplaced(), (std::vector<std::string>{damaged, "not a record"}));
  EXPECT_NE(messages.str().find("2 line(s) of "), std::string::npos) << messages.str();
  report.Save();
  std::vector<std::string> first = SavedLines(report);
  for (const std::string& kept : {damaged, std::string("not a record")})
    EXPECT_NE(std::find(first.begin(), first.end(), kept), first.end()) << kept;
  TMPCReport again;
  again.Load();
  again.Save();
  // A second load and save yields the same lines, so unplaced lines are neither duplicated nor
  // moved.
  EXPECT_EQ(SavedLines(again), first);
}

TEST_F(ReportTest, ATooLongNetNameIsRefusedNeverWrittenOverTheColumns) {
  TMPCReport report;
  // The copied file names a catalogue in its NET line that is too long for the name field.
  fs::copy_file(fs::path(SKY_TEST_DATA) / "report-long-net.txt", report.GetFileName());
  report.Load();
  EXPECT_EQ(report.Observations().size(), 6u);
  // Each entry of Observations() starts with an 11-character prefix: a 10-character catalogue
  // field and '|'. Here the field is blank because the long name was not taken.
  for (const std::string& entry : report.Observations())  // read without a catalogue name
    EXPECT_EQ(entry.substr(0, 11), std::string(10, ' ') + "|") << entry;
  report.Save();
  std::vector<std::string> first = SavedLines(report);
  // The long NET line is still written back exactly as read.
  EXPECT_NE(std::find(first.begin(), first.end(), "NET Gaia DR3 + UCAC4"), first.end());
  TMPCReport again;
  again.Load();
  EXPECT_EQ(again.Observations().size(), 6u);
  again.Save();
  EXPECT_EQ(SavedLines(again), first);
  // Adding a record under that name throws, instead of writing a name wider than its field.
  EXPECT_THROW(again.AddObservation(Obs("00433"), "Gaia DR3 + UCAC4", ' '), std::invalid_argument);
}

TEST_F(ReportTest, DamagedWideRecordsRegroupTheSameOnEverySave) {
  for (bool split : {false, true}) {
    fs::remove(dir_ / "MPCReport.txt");
    Settings.NewFormat = true;
    Settings.SplitLine = split;
    TMPCReport report;
    for (double day : {5.25, 5.5, 5.75}) report.AddObservation(Obs("00433", day), "UCAC-2", ' ');
    report.Save();
    std::vector<std::string> lines = SplitLines(sky::ReadWholeFile(report.GetFileName()));
    auto first_record = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& l) { return l.starts_with("0000433"); });
    ASSERT_NE(first_record, lines.end());
    // Without splitting, a record is two lines and the second is removed. With splitting, it is
    // four pieces and the third is removed.
    lines.erase(first_record + (split ? 2 : 1));  // a line of the first record goes missing
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    sky::WriteFileAtomically(report.GetFileName(), text);
    TMPCReport damaged;
    damaged.Load();
    EXPECT_EQ(damaged.Observations().size(), 2u) << split;
    // The pieces left of the broken record are kept as unplaced lines: 1 of 2 lines, or 3 of 4
    // pieces.
    EXPECT_EQ(damaged.Unplaced().size(), split ? 3u : 1u) << split;
    damaged.Save();
    std::vector<std::string> first = SavedLines(damaged);
    TMPCReport again;
    again.Load();
    again.Save();
    // The broken pieces must regroup the same way on every load, or each save would change the
    // file.
    EXPECT_EQ(SavedLines(again), first) << split;
    EXPECT_EQ(again.Observations().size(), 2u) << split;
  }
}

TEST_F(ReportTest, RunsSavingIntoOneFolderAtOnceKeepAllTheirRecords) {
  // 8 runs of 6 records give 48 records in the end.
  constexpr int kRuns = 8, kPerRun = 6;
  std::vector<std::thread> runs;
  for (int r = 0; r < kRuns; ++r)
    runs.emplace_back([r] {
      TMPCReport report;  // each as a separate program: read at start, saved after each record
      // A run may start before any other has saved, so it loads only a file that exists.
      if (fs::exists(report.GetFileName())) report.Load();
      for (int k = 0; k < kPerRun; ++k) {
        // Day 1 + r + k/10 differs for every pair of r and k, since k/10 stays below 1, so all 48
        // records are distinct.
        report.AddObservation(Obs("00433", 1 + r + k / 10.0), "UCAC-2", ' ');
        report.Save();
      }
    });
  for (std::thread& t : runs) t.join();
  TMPCReport merged;
  merged.Load();
  // Each run holds only its own records plus what it loaded at start. All 48 surviving shows that
  // Save combines what is on disk with what is in memory.
  EXPECT_EQ(merged.Observations().size(), size_t(kRuns * kPerRun));
}

TEST_F(ReportTest, RecordsOfTheOtherLayoutOnDiskAreKeptWhenTheLayoutChanges) {
  TMPCReport eighty;
  // The 80-column file is saved first. The wide report never loads it, so its one record comes
  // only from the file on disk.
  eighty.AddObservation(Obs("00433", 5.25), "UCAC-2", ' ');
  eighty.Save();
  Settings.NewFormat = true;
  TMPCReport wide;
  wide.AddObservation(Obs("00433", 5.5), "UCAC-2", ' ');
  wide.Save();
  // substr(11) drops the catalogue prefix and leaves the 80-column line as saved.
  const std::string line80 = eighty.Observations()[0].substr(11);  // without the prefix
  std::vector<std::string> saved = SavedLines(wide);
  EXPECT_NE(std::find(saved.begin(), saved.end(), line80), saved.end());
  // The 80-column line stays in the file but is not taken into the wide report's observations.
  EXPECT_EQ(wide.Observations().size(), 1u);
}

}  // namespace
}  // namespace qm

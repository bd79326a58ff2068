/*
 * Tests how orbital elements are read from fixed-column minor-planet and comet lines, how whole
 * element files are loaded into one sorted list, and how update files are merged into the
 * minor-planet file. Single lines are checked field by field against real published records,
 * including blank, cut and damaged fields; a damaged field throws a runtime_error that names the
 * field and the object. The OrbitFiles fixture works in a private temporary folder and collects
 * the loader's log lines. A large random test compares the loader with a line-by-line reference
 * built from the same parsers. Update files are first read into a pending set with ReadUpdateFile,
 * then Update rewrites the database and returns counts.
 */
#include "quillmere/reduction/orbit_database.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Real lines of the published layouts, from skyfield's tests (test_keplerlib.py).
const std::string kCeres =
    "00001    3.4   0.15 K205V 162.68631   73.73161   80.28698   10.58862  0.0775571  0.21406009"
    "   2.7676569  0 MPO492748  6751 115 1801-2019 0.60 M-v 30h Williams   0000      "
    "(1) Ceres              20190915";
const std::string kPallas =
    "00002    4.11  0.15 K221L 272.47992  310.69724  172.91658   34.92531  0.2299930  0.21366046"
    "   2.7711069  0 MPO681823  8875 119 1804-2022 0.58 M-c 28k Pan        0000      "
    "(2) Pallas             20220105";
const std::string kHaleBopp =
    "    CJ95O010  1997 03 29.6333  0.916241  0.994928  130.6448  283.3593   88.9908  20200224"
    "  -2.0  4.0  C/1995 O1 (Hale-Bopp)                                    MPC106342";
const std::string kPanstarrs =
    "    CK15A020  2015 08  1.8353  5.341055  1.000000  208.8369  258.5042  109.1696          "
    "  10.5  4.0  C/2015 A2 (PANSTARRS)                                    MPC 93587";
// What the published minor-planet file has before its first element line.
const std::string kHeader =
    "MINOR PLANET CENTER ORBIT DATABASE (MPCORB)\n\nThis file contains published orbital elements.\n\n"
    "Des'n     H     G   Epoch     M        Peri.      Node       Incl.       e            n"
    "           a        Reference #Obs #Opp    Arc    rms  Perts   Computer\n" +
    std::string(202, '-') + "\n";

// `line` with the text at 1-based column `first` replaced.
std::string With(std::string line, size_t first, const std::string& text) {
  // The replacement keeps the line's length when the text fits, so later columns stay put; first
  // is 1-based, as in the published layout.
  return line.replace(first - 1, text.size(), text);
}

TOrbElem MinorPlanet(const std::string& line) {
  TOrbElem o;
  // EXPECT rather than ASSERT, so a failed parse is reported and the element is still returned for
  // the later checks.
  EXPECT_TRUE(ParseMinorPlanetLine(line, o)) << line;
  return o;
}

TEST(OrbitLines, MinorPlanetFields) {
  // A CRLF line end must not disturb the last field.
  const TOrbElem ceres = MinorPlanet(kCeres + "\r\n");
  EXPECT_EQ(ceres.designation.view(), "00001");
  EXPECT_EQ(ceres.name.view(), "(1) Ceres");
  EXPECT_FLOAT_EQ(ceres.H, 3.4f);
  EXPECT_FLOAT_EQ(ceres.G, 0.15f);
  EXPECT_EQ(ceres.flags, 0);
  EXPECT_DOUBLE_EQ(ceres.e, 0.0775571);
  EXPECT_DOUBLE_EQ(ceres.incl_deg, 10.58862);
  EXPECT_DOUBLE_EQ(ceres.node_deg, 80.28698);
  EXPECT_DOUBLE_EQ(ceres.peri_deg, 73.73161);
  // The perihelion distance is q = a(1 - e), taken from the e and a columns.
  EXPECT_DOUBLE_EQ(ceres.q_au, (1 - 0.0775571) * 2.7676569);
  // Epoch K205V = 2020 May 31, 0 h; M < 180: perihelion before the epoch.
  EXPECT_DOUBLE_EQ(ceres.perihelion_jd, 2459000.5 - 162.68631 / 0.21406009);
  // M >= 180: the next perihelion after the epoch (K221L = 2022 January 21).
  EXPECT_DOUBLE_EQ(MinorPlanet(kPallas).perihelion_jd, 2459600.5 + (360 - 272.47992) / 0.21366046);
  // An M of exactly 180 already counts as after the epoch, so 180/n days are added.
  EXPECT_DOUBLE_EQ(MinorPlanet(With(kCeres, 27, "180.00000")).perihelion_jd, 2459000.5 + 180 / 0.21406009);

  // Eleven columns from column 9 blank both H and G, which take the defaults 14 and 0.15; an H of
  // 0.00 also becomes 14.
  const TOrbElem blank = MinorPlanet(With(kCeres, 9, "           "));
  EXPECT_FLOAT_EQ(blank.H, 14.0f);
  EXPECT_FLOAT_EQ(blank.G, 0.15f);
  EXPECT_FLOAT_EQ(MinorPlanet(With(kCeres, 9, " 0.00  0.00")).H, 14.0f);

  struct Key { const char* columns; const char* designation; };
  // Numbered, packed provisional, letter-prefixed and survey keys are kept as written, with
  // trailing blanks dropped.
  const Key keys[] = {{"~0000  ", "~0000"}, {"K14A00A", "K14A00A"}, {"a0017  ", "a0017"}, {"PLS2040", "PLS2040"}};
  for (const Key& k : keys) EXPECT_EQ(MinorPlanet(With(kCeres, 1, k.columns)).designation.view(), k.designation);

  // The flags are read as hexadecimal, so "0803" gives 0x0803.
  EXPECT_EQ(MinorPlanet(With(kCeres, 162, "0803")).flags, 0x0803);
  // Without the semi-major axis it follows from the mean motion.
  const TOrbElem no_axis = MinorPlanet(With(kCeres, 92, std::string(12, ' ')));
  // Kepler's third law with the Gaussian constant in degrees per day gives a = (0.98560767 /
  // n)^(2/3), about 2.77 AU for n = 0.214.
  EXPECT_NEAR(no_axis.q_au, (1 - 0.0775571) * std::pow(0.985607668601425 / 0.21406009, 2.0 / 3), 1e-12);
  // Lines cut after the axis (update files, other programs) still hold a record.
  EXPECT_EQ(MinorPlanet(kCeres.substr(0, 103)).name.view(), "");
}

TEST(OrbitLines, CometFields) {
  TOrbElem c;
  ASSERT_TRUE(ParseCometLine(kHaleBopp + "\n", c));
  EXPECT_EQ(c.designation.view(), "CJ95O010");
  EXPECT_EQ(c.name.view(), "C/1995 O1 (Hale-Bopp)");
  EXPECT_TRUE(c.IsComet());
  // The perihelion time is a calendar date with a fractional day.
  EXPECT_DOUBLE_EQ(c.perihelion_jd, CalendarToJD(1997, 3, 29.6333));
  EXPECT_DOUBLE_EQ(c.q_au, 0.916241);
  EXPECT_DOUBLE_EQ(c.e, 0.994928);
  EXPECT_DOUBLE_EQ(c.peri_deg, 130.6448);
  EXPECT_DOUBLE_EQ(c.node_deg, 283.3593);
  EXPECT_DOUBLE_EQ(c.incl_deg, 88.9908);
  EXPECT_FLOAT_EQ(c.H, -2.0f);
  EXPECT_FLOAT_EQ(c.G, 10.0f);  // K = 2.5 x 4.0
  // Blank slope columns still give G = 10.
  ASSERT_TRUE(ParseCometLine(With(kPanstarrs, 97, "    "), c));
  EXPECT_FLOAT_EQ(c.G, 10.0f);
  // A periodic-comet key replaces the provisional one, and the line's e of 1.000000 is taken as it
  // is.
  ASSERT_TRUE(ParseCometLine(With(kPanstarrs, 1, "0001P         "), c));
  EXPECT_EQ(c.designation.view(), "0001P");
  EXPECT_DOUBLE_EQ(c.e, 1.0);
}

// Header and rule lines, empty lines, a bare CRLF and 210 blanks all return false rather than
// throw, so a loader can step over them.
TEST(OrbitLines, LinesWithoutARecord) {
  std::stringstream header(kHeader);
  TOrbElem o;
  for (std::string line; std::getline(header, line);) {
    EXPECT_FALSE(ParseMinorPlanetLine(line, o)) << line;
    EXPECT_FALSE(ParseCometLine(line, o)) << line;
  }
  for (const std::string& line : {std::string(), std::string("\r\n"), std::string(210, ' ')}) {
    EXPECT_FALSE(ParseMinorPlanetLine(line, o));
    EXPECT_FALSE(ParseCometLine(line, o));
  }
}

TEST(OrbitLines, DamagedRecordsNameTheField) {
  struct Case { size_t column; const char* text; const char* message; };
  // Each message is compared exactly; it names the field and the object name read from the same
  // line, and a blank angle field counts as damage, not as zero.
  const Case minor_planet[] = {
      {27, "16x.68631", "Error reading Anomaly for (1) Ceres"},
      {81, "0.2140x009 ", "Error reading mean Motion for (1) Ceres"},
      {38, "         ", "Error reading Longitude of Peihelion for (1) Ceres"},
      {49, "8O.28698 ", "Error reading Longitude of Node for (1) Ceres"},
      {60, "10;58862 ", "Error reading Inclination for (1) Ceres"},
      {71, "0.07755e1", "Error reading Excentricity for (1) Ceres"},
  };
  // The lambda fails whenever parse returns instead of throwing, whatever it returns.
  auto expect_error = [](bool (*parse)(std::string_view, TOrbElem&), const std::string& line, const char* message) {
    TOrbElem o;
    try {
      parse(line, o);
      ADD_FAILURE() << message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), message);
    }
  };
  for (const Case& c : minor_planet) expect_error(ParseMinorPlanetLine, With(kCeres, c.column, c.text), c.message);
  const Case comet[] = {
      {23, "29.6x33", "Error reading Perihelion Time for C/1995 O1 (Hale-Bopp)"},
      {30, " 0.9162x1 ", "Error reading Peihelion Distance for C/1995 O1 (Hale-Bopp)"},
      {41, "0.99492x ", "Error reading Excentricity for C/1995 O1 (Hale-Bopp)"},
  };
  for (const Case& c : comet) expect_error(ParseCometLine, With(kHaleBopp, c.column, c.text), c.message);
}

TEST(OrbitLines, NumbersReadAsTheGeneralParserReadsThem) {
  // Every field text gives the very double StrToFloatFlag gives, or the same damage.
  std::vector<std::string> fields = {"0.0775571", "  .5     ", "5.       ", "+0.25    ", "-0.0     ",
                                     "0,0775571", "1e-2     ", "0.1.2    ", "- 0.5    ", "  -      ",
                                     "123456789", "0.1234567", "9.9999999", "0000.0001", " 1 2     "};
  // A fixed seed makes every run test the same 3000 random fields, on top of the list above with
  // its signs, commas, exponents, doubled points and inner blanks.
  std::mt19937_64 rng(7);
  for (int k = 0; k < 3000; ++k) {  // digits and a point anywhere, up to the field's width
    std::string field = std::to_string(rng() % 1000000000);
    // The point goes anywhere from before the first digit to after the last.
    field.insert(rng() % (field.size() + 1), ".");
    fields.push_back(field.substr(0, 9));
  }
  for (std::string field : fields) {
    // Padding brings every field to the nine columns of e, which starts at column 71.
    field.resize(9, ' ');
    const ParsedFloat expected = StrToFloatFlag(field, true, true);
    TOrbElem o;
    try {
      ParseMinorPlanetLine(With(kCeres, 71, field), o);
      EXPECT_TRUE(expected.ok()) << field;
      // bit_cast compares exact bits, so even a difference in the last rounding step fails, and
      // -0.0 differs from 0.0.
      EXPECT_EQ(std::bit_cast<uint64_t>(o.e), std::bit_cast<uint64_t>(expected.value)) << field;
    } catch (const std::runtime_error&) {
      EXPECT_FALSE(expected.ok()) << field;
    }
  }
}

class OrbitFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = sky::MakePrivateTempFolder("orbits"); }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const std::string& name, const std::string& text) { sky::WriteFileAtomically(dir_ / name, text); }
  std::string Read(const std::string& name) { return sky::ReadWholeFile(dir_ / name); }
  OrbitList Load() {
    // Each log line is appended with a line end, so counting '\n' counts log lines.
    return TMPCOrbFile(dir_, ui_, [this](const std::string& line) { log_ += line + "\n"; }).Load();
  }
  static std::vector<std::string> Keys(const OrbitList& orbits) {
    std::vector<std::string> keys;
    for (const TOrbElem& o : orbits) keys.push_back(o.designation.str());
    return keys;
  }

  fs::path dir_;
  std::ostringstream messages_;
  HeadlessUserInterface ui_{messages_};
  std::string log_;
};

TEST_F(OrbitFiles, LoadsPublishedFilesSorted) {
  // An e of 1 gives q = 0, which the minor-planet file drops.
  const std::string zero_q = With(With(kCeres, 1, "00003  "), 71, "1.0000000");
  const std::string damaged = With(With(kCeres, 1, "00004  "), 27, "1x2.68631");
  Write("mpcorb.DAT", kHeader + kPallas + "\n" + With(kCeres, 1, "K14A00A") + "\n" + kCeres + "\n" +
                          zero_q + "\n" + damaged + "\n" + With(kCeres, 1, "~0000  ") + "\n\n\n");
  // Comet lines end in CRLF, with a trailing blank line.
  Write("COMET.dat", kPanstarrs + "\r\n" + kHaleBopp + "\r\n\r\n");
  Write("User.dat", kCeres + "\n" + zero_q);
  std::vector<int> progress;
  // Load reports its progress as percentages through this callback.
  OrbitList orbits = TMPCOrbFile(dir_, ui_, [this](const std::string& line) { log_ += line + "\n"; })
                         .Load([&](int percent) { progress.push_back(percent); });
  // q = 0 is left out of the minor-planet file, kept from the user file; the user's copy of
  // (1) Ceres stands beside the database's.
  EXPECT_EQ(Keys(orbits), (std::vector<std::string>{"00001", "00001", "00002", "00003", "K14A00A", "~0000",
                                                     "CJ95O010", "CK15A020"}));
  EXPECT_EQ(messages_.str(), "");
  EXPECT_NE(log_.find("Error reading Anomaly for (1) Ceres"), std::string::npos) << log_;
  // Only the damaged 00004 record is logged; the dropped q = 0 line is not.
  EXPECT_EQ(std::count(log_.begin(), log_.end(), '\n'), 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // Progress never goes back and ends at 100.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

// Files of several megabytes are read in pieces on all cores; the list must be what reading
// them line by line gives: every element record parsed, q = 0 left out of the minor-planet file,
// sorted by designation with equal ones in the order of the files and lines, and the damaged
// records logged in that order.
TEST_F(OrbitFiles, LargeFilesLoadAsReadLineByLine) {
  std::mt19937_64 rng(11);
  // pick(n) gives a value in [0, n).
  auto pick = [&rng](size_t n) { return size_t(rng() % n); };
  auto minor_planet = [&] {
    const std::string keys[] = {"00001  ", "K14A00A", "~0000  ", "a0017  ", "PLS2040"};
    // Two lines in three get a numbered key of up to five digits and the rest one of five fixed
    // keys, so many designations repeat.
    std::string line = With(kCeres, 1, pick(3) ? ZeroPad(std::to_string(pick(5000)), 5) + "  " : keys[pick(5)]);
    // A random M from 0 to 359.99999 exercises both perihelion branches and gives equal keys
    // different perihelion times.
    line = With(line, 27, FloatToStrFix(9, 5, false, double(pick(36000000)) / 1e5));
    if (pick(50) == 0) line = With(line, 71, "1.0000000");  // q = 0
    // One of the three angle fields, at columns 38, 49 or 60, is damaged.
    if (pick(50) == 0) line = With(line, 38 + 11 * pick(3), "1x.5     ");
    // Now and then a name is written at column 167.
    if (pick(50) == 0) line = With(line, 167, "(" + std::to_string(pick(99999)) + ") N" + std::to_string(pick(99)));
    return line;
  };
  struct File {
    std::string name, text;
    bool comets, skip_zero_q;
  };
  // Only the minor-planet file drops q = 0.
  std::vector<File> files = {{"MPCOrb.dat", kHeader, false, true}, {"Comet.dat", "", true, false}, {"User.dat", "", false, false}};
  files[0].text += minor_planet() + std::string(300000, '#') + "\n";  // longer than any read
  for (int k = 0; k < 30000; ++k) {
    // About 1% of iterations add a blank line and 1% a repeated header; a tenth of the records end
    // in CRLF.
    files[0].text += pick(100) == 0 ? "\n" : pick(100) == 0 ? kHeader : minor_planet() + (pick(10) ? "\n" : "\r\n");
    // 300 comet lines share 30 keys.
    if (k % 100 == 0) files[1].text += With(kHaleBopp, 5, "CK" + ZeroPad(std::to_string(pick(30)), 2) + "A010") + "\r\n";
    if (k % 1000 == 0) files[2].text += minor_planet() + "\n";
  }
  // The last line has no line end, yet its record must still be read.
  files[0].text += minor_planet();  // no line end
  // A damaged comet record closes the comet file, so the log also holds a comet error.
  files[1].text += With(kHaleBopp, 23, "29.6x33") + "\n";

  for (bool sorted : {false, true}) {
    if (sorted) {  // the files' lines in order: the records need no sorting
      for (File& file : {std::ref(files[0]), std::ref(files[1])}) {
        std::vector<std::string> lines;
        std::stringstream in(file.text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // Sorting the raw lines also moves header and blank lines among the records; they stay
        // non-records.
        std::sort(lines.begin(), lines.end());
        file.text.clear();
        for (const std::string& line : lines) file.text += line + "\n";
      }
      // The emptied user file is still written, so it exists and adds nothing.
      files[2].text.clear();
    }
    OrbitList expected;
    std::string expected_log;
    for (const File& file : files) {
      Write(file.name, file.text);
      std::stringstream in(file.text);
      for (std::string line; std::getline(in, line);) {
        TOrbElem o;
        try {
          // Lines that are no record are skipped; damaged ones throw and become one log line each,
          // in file and line order.
          if (!(file.comets ? ParseCometLine(line, o) : ParseMinorPlanetLine(line, o))) continue;
          if (!file.skip_zero_q || o.q_au != 0) expected.push_back(o);
        } catch (const std::runtime_error& e) {
          expected_log += "Skipped a damaged record in " + (dir_ / file.name).string() + ": " + e.what() + "\n";
        }
      }
    }
    // Comets go after minor planets, and stable_sort keeps equal designations in file order and
    // then line order, the order the loader must match.
    std::stable_sort(expected.begin(), expected.end(), [](const TOrbElem& a, const TOrbElem& b) {
      return a.IsComet() != b.IsComet() ? b.IsComet() : a.designation.view() < b.designation.view();
    });
    log_.clear();
    const OrbitList orbits = Load();
    ASSERT_EQ(orbits.size(), expected.size());
    for (size_t k = 0; k < orbits.size(); ++k) {
      ASSERT_EQ(orbits[k].designation, expected[k].designation) << k;
      ASSERT_EQ(orbits[k].name, expected[k].name) << k;
      // perihelion_jd comes from each line's own M, so comparing it shows that equal designations
      // are in the right order.
      ASSERT_EQ(orbits[k].perihelion_jd, expected[k].perihelion_jd) << k;  // the line's own M
    }
    EXPECT_EQ(log_, expected_log);
    EXPECT_EQ(messages_.str(), "");
  }
}

TEST_F(OrbitFiles, MissingFilesAreReportedAndSkipped) {
  Write("MPCOrb.dat", kCeres + "\n");
  OrbitList orbits = Load();
  EXPECT_EQ(Keys(orbits), std::vector<std::string>{"00001"});
  // Only Comet.dat is reported, so a missing User.dat gives no message.
  EXPECT_EQ(messages_.str(), "Error: File '" + (dir_ / "Comet.dat").string() + "' not found.\n");
  fs::remove(dir_ / "MPCOrb.dat");
  // With no files at all the list is empty.
  EXPECT_TRUE(Load().empty());
}

TEST_F(OrbitFiles, RealElementsFixture) {
  const fs::path fixture = fs::path(SKY_CORE_TEST_DATA) / "orbits";
  OrbitList orbits = TMPCOrbFile(fixture, ui_, [this](const std::string& line) { log_ += line; }).Load();
  // The fixture holds 31 minor planets and 22 comets.
  EXPECT_EQ(orbits.size(), 31u + 22u);
  EXPECT_EQ(messages_.str() + log_, "");
  EXPECT_EQ(orbits.front().name.view(), "(1) Ceres");
  // partition_point is only valid because every minor planet comes before every comet.
  const auto comets = std::partition_point(orbits.begin(), orbits.end(), [](const TOrbElem& o) { return !o.IsComet(); });
  EXPECT_EQ(orbits.end() - comets, 22);
  EXPECT_TRUE(std::is_sorted(orbits.begin(), comets, [](const TOrbElem& a, const TOrbElem& b) {
    return a.designation.view() < b.designation.view();
  }));
  // FindOrbit finds comets as well as minor planets.
  ASSERT_NE(FindOrbit(orbits, "0002I"), nullptr);
  EXPECT_EQ(FindOrbit(orbits, "0002I")->name.view(), "2I/Borisov");
}

TEST_F(OrbitFiles, UpdateMergesElementLines) {
  // A changed H in columns 9 to 13 marks the newer Pallas line.
  const std::string new_pallas = With(kPallas, 9, " 4.20");
  const std::string new_object = With(kCeres, 1, "K14A00A");
  const std::string lower_case_key = With(kCeres, 1, "k14A00A");
  Write("MPCOrb.dat", kHeader + kCeres + "\n" + kPallas + "\n" + new_object);
  // A published daily update: header, rule, element lines, blank lines.
  Write("daily.dat", kHeader + new_object + "\n" + new_pallas + "\n\n");
  Write("nea.dat", lower_case_key + "\n" + With(new_pallas, 9, " 4.30") + "\n");

  TMPCOrbFile file(dir_, ui_);
  ASSERT_TRUE(file.ReadUpdateFile(dir_ / "daily.dat"));
  // nea.dat is read after daily.dat, so its Pallas line with H 4.30 is the one that ends up in the
  // database.
  ASSERT_TRUE(file.ReadUpdateFile(dir_ / "nea.dat"));  // a later line replaces an earlier one
  std::optional<UpdateCounts> counts = file.Update();
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->updated, 2);  // Pallas and K14A00A
  EXPECT_EQ(counts->added, 1);    // k14A00A: keys match exactly
  // The header and order are kept: the changed line is replaced in place, the identical K14A00A
  // line stays, and the new key is appended at the end with a line end.
  EXPECT_EQ(Read("MPCOrb.dat"), kHeader + kCeres + "\n" + With(new_pallas, 9, " 4.30") + "\n" + new_object +
                                    "\n" + lower_case_key + "\n");
  EXPECT_EQ(messages_.str(), "");
  std::vector<std::string> left;
  // No temporary file is left beside the database, and the update files themselves stay.
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"MPCOrb.dat", "daily.dat", "nea.dat"}));

  // Every key known: nothing added; the pending lines went with the update.
  ASSERT_TRUE(file.ReadUpdateFile(dir_ / "daily.dat"));
  // daily.dat's two lines count as updated again even though they match the database.
  counts = file.Update();
  EXPECT_EQ(counts->updated, 2);
  EXPECT_EQ(counts->added, 0);
  // A fresh object has no pending lines, so both counts are zero.
  counts = TMPCOrbFile(dir_, ui_).Update();
  EXPECT_EQ(counts->updated + counts->added, 0);
}

TEST_F(OrbitFiles, UpdateFailuresKeepTheDatabase) {
  Write("MPCOrb.dat", kCeres + "\n");
  TMPCOrbFile file(dir_, ui_);
  // A missing update file returns false and is reported through the user interface.
  EXPECT_FALSE(file.ReadUpdateFile(dir_ / "missing.dat"));
  EXPECT_EQ(messages_.str(), "Error: File '" + (dir_ / "missing.dat").string() + "' not found.\n");

  fs::remove(dir_ / "MPCOrb.dat");
  Write("daily.dat", kPallas + "\n");
  ASSERT_TRUE(file.ReadUpdateFile(dir_ / "daily.dat"));
  // Without the database, Update returns no counts and creates no file, even with lines pending.
  EXPECT_FALSE(file.Update());
  EXPECT_FALSE(fs::exists(dir_ / "MPCOrb.dat"));

  // A folder the new file cannot be written to: the error leaves the old file as it was.
  Write("MPCOrb.dat", kCeres + "\n");
  // With only read and execute on the folder, no new file can be created in it.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  // Root ignores these permissions, so the check runs only when the folder is really not writable.
  if (::access(dir_.c_str(), W_OK) != 0) {  // root writes anyway
    EXPECT_THROW(file.Update(), std::runtime_error);
    EXPECT_EQ(Read("MPCOrb.dat"), kCeres + "\n");
  }
  // Write permission is restored so that TearDown can remove the folder.
  fs::permissions(dir_, fs::perms::owner_all);
}

}  // namespace
}  // namespace qm

/*
 * Tests ReadStarCat on six local catalogue layouts against one known truth list. The suite builds
 * each layout's file tree once from generated stars, and every test points the Settings folders at
 * those trees. The expected result is taken from the truth list with InBox and the magnitude
 * limit, so the reader must return exactly those stars, also across 0 h, at the pole and over many
 * zones. Other tests compare against wcstools' scat, corrupt records, apply proper motion, read
 * the USNO-B text list, refuse impossible requests, and prompt for a missing disc. Magnitude
 * conversions and catalogue names are checked on their own.
 */
#include "quillmere/reduction/star_catalogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/tests/catalog_tree.h"

namespace fs = std::filesystem;
using qm::testing::TruthStar;

namespace {

// A field of the truth list: its stars are scattered over 1.5 times the box.
struct TruthField {
  const char* name;
  double ra_h, dec_deg, width_arcmin, height_arcmin;
};
// MakeTruth makes 300 stars per field in this order, and tests pick fields by index. kFields[5]'s
// stars are truth entries 1500 to 1799, so reordering breaks those tests.
const TruthField kFields[] = {
    {"+12 degrees", 6.0, 12.0, 30, 30},
    {"across 0 h", 0.02, 30.0, 40, 40},
    {"on a zone boundary", 10.0, 15.0, 30, 30},
    {"at the pole", 3.0, 89.7, 60, 60},
    {"tall box over many zones", 12.0, -20.0, 20, 180},
    {"moving stars", 18.0, -40.0, 30, 30},
};

// SnapRa puts RA on a grid of 0.002 s of time, and SnapDec puts Dec on a grid of 0.01 arcsec:
// 12.3456789 times 360000 is 4444444.4, which rounds to 4444444.
double SnapRa(double ra_h) { return std::round(ra_h * 3600 / 0.002) * 0.002 / 3600; }
double SnapDec(double dec) { return std::round(dec * 360000) / 360000; }

std::vector<TruthStar> MakeTruth() {
  // A fixed seed makes the truth list, and the trees built from it, the same on every run.
  std::mt19937 gen(2026);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::vector<TruthStar> stars;
  for (const TruthField& f : kFields) {
    bool pole = std::string(f.name) == "at the pole", moving = std::string(f.name) == "moving stars";
    double h = f.height_arcmin / 60, w = f.width_arcmin / 60;
    for (int i = 0; i < 300; ++i) {
      TruthStar s{};
      // Moving stars stay near the centre, so their motion never carries them across the edge.
      double spread = moving ? 0.3 : 0.75;
      // Declination is capped at 89.99 so no star lands on the pole itself.
      s.dec_deg = std::min(89.99, f.dec_deg + unit(gen) * h * spread);
      // At the pole RA is uniform over 0 to 24 h. Elsewhere the offset in degrees is divided by
      // cos Dec, so the spread is on the sky, and then by 15 to convert to hours.
      s.ra_h = pole ? (unit(gen) + 1) * 12 : f.ra_h + unit(gen) * w * spread / std::cos(s.dec_deg * M_PI / 180) / 15;
      // Adding 24 before fmod wraps values below 0 h, from the field across 0 h, into [0, 24).
      s.ra_h = SnapRa(std::fmod(s.ra_h + 24, 24));
      s.dec_deg = SnapDec(s.dec_deg);
      // int((unit + 1) * 60) runs from 0 to 119, so r runs from 8.0 to 19.9 in steps of 0.1. b
      // exceeds r by 0.5 to 1.4.
      s.r = float(8 + 0.1 * int((unit(gen) + 1) * 60));
      s.b = s.r + float(0.1 * int(5 + (unit(gen) + 1) * 5));
      // Proper motions are even values from -498 to 498 in milliarcseconds a year, as the division
      // by 3.6e6 to degrees further down shows.
      if (moving) s.pm_ra = float(2 * int(unit(gen) * 250)), s.pm_dec = float(2 * int(unit(gen) * 250));
      stars.push_back(s);
    }
  }
  return stars;
}

// One local layout of the truth list.
struct LayoutCase {
  const char* name;
  uint8_t id;
  // The Settings member that holds this layout's folder. USNO-SA2.0 and USNO-A2.0 share one.
  std::string qm::TSettings::*folder;
  float mag_offset;                   // band R read from the layout minus the true red magnitude
  std::function<bool(double)> covers;  // the declinations the catalogue holds
};
const LayoutCase kLayouts[] = {
    {"USNO-A2.0", qm::kUSNOA2, &qm::TSettings::USNOA2Dir, 0, [](double) { return true; }},
    {"USNO-SA2.0", qm::kUSNOSA2, &qm::TSettings::USNOA2Dir, 0, [](double) { return true; }},
    {"USNO-B1.0", qm::kUSNOB1, &qm::TSettings::USNOB1Dir, 0, [](double) { return true; }},
    {"UCAC-2", qm::kUCAC2, &qm::TSettings::UCAC2Dir, 0, [](double d) { return d < 54; }},
    {"UCAC-3", qm::kUCAC3, &qm::TSettings::UCAC3Dir, 0, [](double) { return true; }},
    {"CMC-14", qm::kCMC14, &qm::TSettings::CMC14Dir, -0.22f, [](double d) { return d >= -30 && d < 55; }},
};

// Inside the box as a person would draw it: within half the height of the centre's Dec, and
// within half the width of its RA, measured at the box's edge nearest the pole.
bool InBox(const TruthField& f, double ra_h, double dec) {
  // Worked for "+12 degrees": h = w = 0.5, edge = 12.25, cos = 0.9772, so the RA half-width is 0.5
  // / 0.9772 / 15 / 2 = 0.01706 h.
  double h = f.height_arcmin / 60, w = f.width_arcmin / 60;
  if (std::fabs(dec - f.dec_deg) > h / 2) return false;
  // When the box reaches within 0.05 degrees of a pole, every RA is inside.
  if (std::fabs(f.dec_deg) + h > 89.95) return true;
  // The edge farther from the equator has the smallest cosine, so its RA span in hours is the
  // widest.
  double edge = std::max(std::fabs(f.dec_deg - h / 2), std::fabs(f.dec_deg + h / 2));
  // remainder with 24 gives a signed difference within half a day: 0.02 h minus 23.99 h gives
  // 0.03, not -23.97.
  double d_ra = std::remainder(ra_h - f.ra_h, 24);
  return std::fabs(d_ra) <= w / std::cos(edge * M_PI / 180) / 15 / 2;
}

class StarCatalogsTest : public ::testing::Test {
 protected:
  // The trees are written once for the whole suite. The static pointers hold the folder and the
  // truth list, since SetUpTestSuite is static.
  static void SetUpTestSuite() {
    root_ = new fs::path(sky::MakePrivateTempFolder("catalogs"));
    truth_ = new std::vector<TruthStar>(MakeTruth());
    qm::testing::WriteUSNOATree(*root_ / "usnoa", *truth_);
    qm::testing::WriteUSNOB1Tree(*root_ / "usnob", *truth_);
    // The USNO-B text list goes into the same folder as the USNO-B1.0 tree, where the text list
    // test reads it.
    qm::testing::WriteUSNOBList(*root_ / "usnob", *truth_);
    qm::testing::WriteUCAC2Tree(*root_ / "ucac2", *truth_);
    qm::testing::WriteUCAC3Tree(*root_ / "ucac3", *truth_);
    qm::testing::WriteCMC14Tree(*root_ / "cmc14", *truth_);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
    delete truth_;
  }
  void SetUp() override {
    qm::Settings = qm::TSettings{};
    qm::Settings.USNOA2Dir = (*root_ / "usnoa").string() + "/";
    qm::Settings.USNOB1Dir = (*root_ / "usnob").string() + "/";
    qm::Settings.UCAC2Dir = (*root_ / "ucac2").string() + "/";
    qm::Settings.UCAC3Dir = (*root_ / "ucac3").string() + "/";
    qm::Settings.CMC14Dir = (*root_ / "cmc14").string() + "/";
    qm::Settings.USNOB1Mode = qm::Settings.UCAC3Mode = qm::Settings.CMC14Mode = 1;  // local files
  }

  // The field box is passed in degrees, so the arcminute sizes are divided by 60.
  qm::CatalogStars Read(uint8_t id, char band, float limit, float epoch, const TruthField& f) {
    qm::CatalogStars stars;
    qm::ReadStarCat(id, band, stars, limit, epoch, {f.ra_h, f.dec_deg, f.width_arcmin / 60, f.height_arcmin / 60}, ui_);
    return stars;
  }

  static fs::path* root_;
  static std::vector<TruthStar>* truth_;
  std::ostringstream messages_;
  // Any prompt the reader makes is written to messages_, which lets tests require that nothing was
  // asked.
  qm::HeadlessUserInterface ui_{messages_};
};
fs::path* StarCatalogsTest::root_ = nullptr;
std::vector<TruthStar>* StarCatalogsTest::truth_ = nullptr;

// Sorting both lists by RA, then Dec, lines up the result with the expectation element by element.
bool ByPosition(const qm::CatalogStar& a, const qm::CatalogStar& b) {
  return a.ra_h != b.ra_h ? a.ra_h < b.ra_h : a.dec_deg < b.dec_deg;
}

TEST_F(StarCatalogsTest, EveryLayoutReturnsExactlyTheTrueStarsInsideTheBox) {
  for (const LayoutCase& layout : kLayouts) {
    for (const TruthField& f : kFields) {
      // Limit 25 takes every star, since r stays below 20. Limit 12 keeps only the brighter ones,
      // testing the magnitude cut.
      for (float limit : {25.0f, 12.0f}) {
        SCOPED_TRACE(std::string(layout.name) + ", " + f.name + ", limit " + std::to_string(limit));
        qm::CatalogStars expected;
        for (const TruthStar& s : *truth_)
          if (layout.covers(s.dec_deg) && InBox(f, s.ra_h, s.dec_deg) && s.r + layout.mag_offset <= limit)
            expected.push_back({s.ra_h, s.dec_deg, s.r + layout.mag_offset, false});
        if (layout.covers(f.dec_deg)) {
          // Requires enough stars where the layout covers the field, so an empty read cannot pass
          // by matching an empty expectation.
          EXPECT_GT(expected.size(), limit > 20 ? 100u : 10u);
        }
        qm::CatalogStars got = Read(layout.id, 'R', limit, 2000, f);
        std::sort(expected.begin(), expected.end(), ByPosition);
        std::sort(got.begin(), got.end(), ByPosition);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
          EXPECT_NEAR(got[i].ra_h, expected[i].ra_h, 1e-8) << i;
          EXPECT_NEAR(got[i].dec_deg, expected[i].dec_deg, 1e-7) << i;
          EXPECT_NEAR(got[i].mag, expected[i].mag, 1e-3) << i;
        }
      }
    }
  }
  EXPECT_EQ(messages_.str(), "");  // every zone file was there: no prompt
}

// wcstools' scat reads the same trees and lists the same stars over our box. (Across 0 h scat
// widens its RA box by 1/cos Dec and lists some stars twice, so its distinct stars inside our box
// are compared.)
TEST_F(StarCatalogsTest, ScatFindsTheSameStars) {
  if (!fs::exists("/usr/bin/scat")) GTEST_SKIP() << "wcstools' scat is not installed";
  struct Peer { const char* name; uint8_t id; const char* variable; const char* dir; };
  const Peer peers[] = {
      {"ua2", qm::kUSNOA2, "UA2_PATH", "usnoa"}, {"ub1", qm::kUSNOB1, "UB1_PATH", "usnob"},
      {"ucac2", qm::kUCAC2, "UCAC2_PATH", "ucac2"}, {"ucac3", qm::kUCAC3, "UCAC3_PATH", "ucac3"},
  };
  // scat keeps catalogue paths in short fixed buffers: it gets a short link to the trees.
  char link_dir[] = "/tmp/scat-XXXXXX";
  // mkdtemp replaces the XXXXXX in place and returns null on failure.
  ASSERT_NE(mkdtemp(link_dir), nullptr);
  struct RemoveLink {
    fs::path dir;
    ~RemoveLink() { fs::remove_all(dir); }  // the link, not the trees
  } remove_link{link_dir};
  fs::path trees = fs::path(link_dir) / "t";
  // The short link points at the shared trees, so scat gets a short path without copying anything.
  fs::create_directory_symlink(*root_, trees);
  for (const Peer& peer : peers) {
    for (const TruthField& f : kFields) {
      SCOPED_TRACE(std::string(peer.name) + ", " + f.name);
      double h = f.height_arcmin / 60, w = f.width_arcmin / 60;
      double edge = std::max(std::fabs(f.dec_deg - h / 2), std::fabs(f.dec_deg + h / 2));
      // The RA half-width in degrees, widened by 1/cos at the edge as InBox does. Near a pole, 180
      // covers every RA.
      double half_ra = std::fabs(f.dec_deg) + h > 89.95 ? 180 : w / std::cos(edge * M_PI / 180) / 2;  // [deg of RA]
      std::ostringstream command;
      command.precision(10);
      command << "env " << peer.variable << "='" << (trees / peer.dir).string() << "' /usr/bin/scat -c "
              << peer.name << " -d -n 5000 -y 2000.0 -rr " << half_ra * 3600 << ',' << h / 2 * 3600 << ' '
              << f.ra_h * 15 << ' ' << f.dec_deg << " J2000 2>/dev/null";
      std::vector<std::pair<double, double>> theirs, ours;
      FILE* pipe = popen(command.str().c_str(), "r");
      ASSERT_NE(pipe, nullptr);
      char line[512];
      while (std::fgets(line, sizeof line, pipe)) {
        double ra, dec;
        // The first field of each line is skipped, and RA and Dec are read in degrees. Only stars
        // InBox places inside the field are counted, and lines that do not parse are ignored.
        if (std::sscanf(line, "%*s %lf %lf", &ra, &dec) == 2 && InBox(f, ra / 15, dec)) theirs.emplace_back(ra, dec);
      }
      pclose(pipe);
      for (const qm::CatalogStar& s : Read(peer.id, 'R', 25, 2000, f)) ours.emplace_back(s.ra_h * 15, s.dec_deg);
      std::sort(theirs.begin(), theirs.end());
      theirs.erase(std::unique(theirs.begin(), theirs.end()), theirs.end());
      std::sort(ours.begin(), ours.end());
      // UCAC-2 has no stars above Dec 54, so there its field may be empty; elsewhere scat must
      // list at least 20 stars.
      EXPECT_GE(theirs.size(), peer.id == qm::kUCAC2 && f.dec_deg > 54 ? 0u : 20u) << command.str();  // not vacuous
      ASSERT_EQ(ours.size(), theirs.size()) << command.str();
      for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(ours[i].first, theirs[i].first, 2e-7) << i;
        EXPECT_NEAR(ours[i].second, theirs[i].second, 2e-7) << i;
      }
    }
  }
}

TEST_F(StarCatalogsTest, AcrossZeroHoursTheScanWrapsOnceInRaOrder) {
  // kFields[1] is the field across 0 h.
  qm::CatalogStars got = Read(qm::kUSNOB1, 'R', 25, 2000, kFields[1]);
  ASSERT_FALSE(got.empty());
  // Zone by zone: within a zone, the stars before 24 h come first, then those after 0 h.
  size_t wraps = 0;
  // Each step from above 23 h down to a smaller RA counts as one wrap; the comparison adds 0 or 1.
  for (size_t i = 1; i < got.size(); ++i) wraps += got[i].ra_h < got[i - 1].ra_h && got[i - 1].ra_h > 23;
  EXPECT_GT(wraps, 0u);
}

TEST_F(StarCatalogsTest, DamagedRecordsAreSkippedAndNothingOutsideTheFieldReturned) {
  // As usnoa-zone0975-negative-ra.cat of the reliability reproducers: a record whose RA is
  // -3680 degrees, and one whose magnitude word is 0x80000000.
  const TruthField& f = kFields[0];
  // The intact tree's result, for comparison after the two records are damaged.
  const qm::CatalogStars whole = Read(qm::kUSNOA2, 'R', 25, 2000, f);
  ASSERT_GT(whole.size(), 20u);
  fs::path copy = sky::MakePrivateTempFolder("usnoa-damaged");
  // The edits are made on a copy, so the shared tree stays intact for the other tests.
  fs::copy(*root_ / "usnoa", copy);
  const fs::path zone = copy / "zone0975.cat";
  std::string bytes = sky::ReadWholeFile(zone);
  // Scans 12-byte records and reads the first 4 bytes big-endian as RA in units of 1/5400000 hour.
  // It returns the offset of the record whose RA equals the star's.
  auto record_of = [&](const qm::CatalogStar& star) {
    for (size_t at = 0; at + 12 <= bytes.size(); at += 12) {
      uint32_t ra = uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
                    uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
      if (std::fabs(int32_t(ra) / 5400000.0 - star.ra_h) < 1e-9) return at;
    }
    ADD_FAILURE() << "record not found";
    return size_t(0);
  };
  // Writes the low 32 bits of value big-endian at offset at.
  auto put = [&](size_t at, int64_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = char(uint32_t(value) >> (24 - 8 * k));
  };
  // -3680 degrees in the file's units: -3680 / 15 hours times 5400000.
  put(record_of(whole[5]), int64_t(-3680.0 / 15 * 5400000));
  put(record_of(whole[10]) + 8, int64_t(0x80000000));
  sky::WriteFileAtomically(zone, bytes);
  qm::Settings.USNOA2Dir = copy.string() + "/";
  const qm::CatalogStars got = Read(qm::kUSNOA2, 'R', 25, 2000, f);
  // Exactly the two damaged records are dropped, and every other star is still returned.
  EXPECT_EQ(got.size(), whole.size() - 2);
  for (const qm::CatalogStar& star : got) {
    // RA within 0.1 h and Dec within half the height show that no damaged value leaked out as a
    // star far from the field.
    EXPECT_NEAR(star.ra_h, f.ra_h, 0.1) << star.ra_h;
    EXPECT_NEAR(star.dec_deg, f.dec_deg, f.height_arcmin / 120) << star.dec_deg;
  }
  fs::remove_all(copy);
}

TEST_F(StarCatalogsTest, ProperMotionMovesStarsToTheEpoch) {
  const TruthField& f = kFields[5];
  const uint8_t ids[] = {qm::kUSNOB1, qm::kUCAC2, qm::kUCAC3};
  for (uint8_t id : ids) {
    SCOPED_TRACE(qm::GetCatalogName(id));
    qm::CatalogStars got = Read(id, 'R', 25, 2010, f);
    // All 300 moving stars lie inside the box: their spread is 0.3 of the box, and motion over 10
    // years moves them at most 10 * 498 mas, about 5 arcsec.
    ASSERT_EQ(got.size(), 300u);
    // Field 5's stars are the sixth block of 300 in MakeTruth order.
    for (auto s = truth_->begin() + 5 * 300; s != truth_->end(); ++s) {
      // Proper motion in RA is on the sky: the hour angle moves by it over cos Dec.
      double ra = s->ra_h + 10 * s->pm_ra / std::cos(s->dec_deg * M_PI / 180) / 3.6e6 / 15;
      double dec = s->dec_deg + 10 * s->pm_dec / 3.6e6;
      auto near = std::find_if(got.begin(), got.end(), [&](const qm::CatalogStar& g) {
        return std::fabs(g.ra_h - ra) < 2e-9 && std::fabs(g.dec_deg - dec) < 1e-7;
      });
      EXPECT_NE(near, got.end()) << s->ra_h << " " << s->dec_deg << " " << s->pm_ra << " " << s->pm_dec;
    }
  }
}

TEST_F(StarCatalogsTest, TextListGivesEveryStarUnfiltered) {
  // USNOMode 1 reads the USNO-B text list. It is expected to return every star of the list, in
  // list order, whatever the field and the limit of 10.
  qm::Settings.USNOMode = 1;
  qm::CatalogStars got = Read(qm::kUSNOB1, 'V', 10, 2000, kFields[0]);
  ASSERT_EQ(got.size(), truth_->size());
  for (size_t i = 0; i < got.size(); ++i) {
    const TruthStar& s = (*truth_)[i];
    EXPECT_NEAR(got[i].ra_h, s.ra_h, 1e-8);
    EXPECT_NEAR(got[i].dec_deg, s.dec_deg, 1e-7);
    // 0.444 b + 0.556 r written as b - (b - r) * 0.556, the same V as USNOBMagnitude gives from
    // one epoch.
    EXPECT_NEAR(got[i].mag, s.b - (s.b - s.r) * 0.556f, 1e-3);
  }
  fs::path bad = *root_ / "badlist";
  qm::Settings.USNOB1Dir = bad.string() + "/";
  struct Case { std::string header, message; };
  // Each header lacks a different part, and reading must throw runtime_error with the matching
  // message.
  const Case cases[] = {
      {"no header here", "Error reading USNO Star List: List Header not found"},
      {std::string(70, ' ') + "|     B1|     R1|     B2|     R2|", "Error reading USNO Star List: Missing astrometric Data"},
      {std::string(60, ' ') + "|           RA|          DEC|  MuRA|  MuDEC|", "Error reading USNO Star List: Missing photometric Data"},
  };
  for (const Case& c : cases) {
    qm::testing::WriteBytes(bad / "usno-b.DAT", c.header + "\n");  // found ignoring case
    try {
      Read(qm::kUSNOB1, 'V', 25, 2000, kFields[0]);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST_F(StarCatalogsTest, ImpossibleRequestsAreRefusedWithTheirMessage) {
  struct Case { uint8_t id; char band; const char* message; };
  const Case cases[] = {
      {7, 'V', "ReadStarCat: Unhandeled Catalog"},
      {qm::kUSNOA2, 'X', "ReadUSNORec: Invalid Color Band"},
      {qm::kUCAC2, 'B', "ReadStarCat: UCAC-2 has no B magnitudes; choose the colour band R or V"},
  };
  for (const Case& c : cases) {
    try {
      Read(c.id, c.band, 25, 2000, kFields[0]);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(messages_.str(), "");
}

// Records the questions; on a retry it can put the missing files in place.
class DiscUi : public qm::HeadlessUserInterface {
 public:
  DiscUi(std::ostream& out, std::vector<qm::ModalResult> answers, std::function<void()> on_retry)
      : HeadlessUserInterface(out), answers_(std::move(answers)), on_retry_(std::move(on_retry)) {}
  // Checks the caption and buttons and records the question text. It takes the next scripted
  // answer, or Cancel once they run out, and runs on_retry before returning Retry, so the files
  // are in place when the reader tries again.
  qm::ModalResult Ask(std::string_view caption, std::string_view text, qm::Buttons buttons) override {
    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(buttons, qm::Buttons::RetryCancel);
    questions.emplace_back(text);
    qm::ModalResult a = answers_.empty() ? qm::ModalResult::Cancel : answers_.front();
    if (!answers_.empty()) answers_.erase(answers_.begin());
    if (a == qm::ModalResult::Retry) on_retry_();
    return a;
  }
  std::vector<std::string> questions;

 private:
  std::vector<qm::ModalResult> answers_;
  std::function<void()> on_retry_;
};

TEST_F(StarCatalogsTest, MissingDiscIsAskedForAndRetried) {
  fs::path disc = *root_ / "drive";
  fs::create_directories(disc);
  qm::Settings.USNOA2Dir = disc.string() + "/";
  auto insert = [&] {
    for (const char* ext : {".cat", ".acc"})
      fs::copy_file(*root_ / "usnoa" / (std::string("zone0975") + ext), disc / (std::string("ZONE0975") + ext),
                    fs::copy_options::overwrite_existing);
  };
  // The reader asks for upper-case file names and breaks the message with \r. The copies in insert
  // use the same names.
  const std::string prompt = "File " + disc.string() + "/ZONE0975.ACC not found.\rPlease insert USNO-A2.0 CD 8 in drive " + disc.string();
  // 0.5 by 0.5 degrees is the 30 by 30 arcminute box of kFields[0].
  qm::StarField field{kFields[0].ra_h, kFields[0].dec_deg, 0.5, 0.5};

  // Answering Cancel is expected to end the read with no stars after exactly one question.
  DiscUi cancel(messages_, {qm::ModalResult::Cancel}, insert);
  qm::CatalogStars none;
  qm::ReadStarCat(qm::kUSNOA2, 'R', none, 25, 2000, field, cancel);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(cancel.questions, std::vector<std::string>{prompt});

  // On Retry the files are copied in, the read succeeds after one question, and it finds as many
  // stars as the full tree gives for the same field.
  DiscUi retry(messages_, {qm::ModalResult::Retry}, insert);
  qm::CatalogStars stars;
  qm::ReadStarCat(qm::kUSNOA2, 'R', stars, 25, 2000, field, retry);
  EXPECT_EQ(retry.questions, std::vector<std::string>{prompt});
  EXPECT_EQ(stars.size(), Read(qm::kUSNOA2, 'R', 25, 2000, kFields[0]).size());
}

TEST(CatalogMagnitudes, BandsFollowEachCatalogue) {
  struct Case { const char* what; float got, expected; };
  // In these cases 30 marks a missing magnitude, and 30 also comes back when no value can be
  // formed. The first case uses the first-epoch pair; when its B is missing, the means 12 and (11
  // + 10) / 2 = 10.5 are used.
  const Case cases[] = {
      {"USNO-B V from first epoch", qm::USNOBMagnitude('V', 12, 11, 30, 30), 0.444f * 12 + 0.556f * 11},
      {"USNO-B V from means", qm::USNOBMagnitude('V', 30, 11, 12, 10), 0.444f * 12 + 0.556f * 10.5f},
      {"USNO-B B mean", qm::USNOBMagnitude('B', 12, 11, 13, 10), 12.5f},
      {"USNO-B R second only", qm::USNOBMagnitude('R', 12, 30, 13, 10), 10},
      {"USNO-B V without red", qm::USNOBMagnitude('V', 12, 30, 13, 30), 30},
      {"USNO-B other band", qm::USNOBMagnitude('I', 12, 11, 13, 10), 30},
      {"UCAC-3 B", qm::UCAC3Magnitude('B', 14, 13), 14},
      {"UCAC-3 V", qm::UCAC3Magnitude('V', 14, 13), 13},
      {"UCAC-3 other", qm::UCAC3Magnitude('I', 14, 13), 30},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(c.got, c.expected) << c.what;

  struct CmcCase { char band; float r, j, ks, mag; bool flagged; };
  // R comes out 0.22 below the red value, as in the layout table. V is 0.995 r + 0.628 (J - Ks):
  // with J - Ks = 0.5 and r = 12 it is 12.254. no_photometry is expected for J - Ks of 0.8 and for
  // J of 30.
  const CmcCase cmc[] = {
      {'R', 12, 11, 10.5f, 11.78f, false}, {'V', 12, 11, 10.5f, 0.995f * 12 + 0.628f * 0.5f, false},
      {'V', 12, 11, 10.2f, 0.995f * 12 + 0.628f * 0.8f, true}, {'V', 12, 30, 10.2f, 12.2f, true},
      {'B', 12, 11, 10.5f, 30, false},
  };
  for (const CmcCase& c : cmc) {
    qm::CMC14Mag m = qm::CMC14Magnitude(c.band, c.r, c.j, c.ks);
    EXPECT_NEAR(m.mag, c.mag, 1e-5) << c.band << c.j - c.ks;
    EXPECT_EQ(m.no_photometry, c.flagged) << c.band << c.j - c.ks;
  }
}

TEST(CatalogMagnitudes, FieldToFloatTakesFixedColumns) {
  struct Case { const char* line; int start, count; double value; };
  // The start column counts from 1. A count past the end is cut to the line; a start past the end,
  // blanks or non-numbers give 0.
  const Case cases[] = {
      {"ab 12.5 cd", 4, 4, 12.5}, {"ab 12.5", 4, 10, 12.5}, {"ab -0.25x", 4, 5, -0.25},
      {"ab xy", 4, 2, 0}, {"short", 9, 3, 0}, {"ab     ", 4, 3, 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(qm::FieldToFloat(c.line, c.start, c.count), c.value) << c.line;
}

TEST(CatalogNames, NamesAndCodesOfEveryId) {
  struct Case { uint8_t id; const char* name; const char* code; };
  const Case cases[] = {
      {0, "USNO-SA2.0", "1041"}, {1, "USNO-A2.0", "1021"}, {2, "USNO-B1.0", "1022"}, {3, "UCAC-2", "1082"},
      {4, "NOMAD", "????"},      {5, "CMC-14", "????"},    {6, "UCAC-3", "????"},    {0x81, "USNO-A2.0", "1021"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qm::GetCatalogName(c.id), c.name);
    EXPECT_EQ(qm::GetCatalogCode(c.id), c.code);
  }
  EXPECT_THROW(qm::GetCatalogName(7), std::invalid_argument);
  try {
    qm::GetCatalogCode(7);
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "GetCatalogCode: Unhandeled Catalog");
  }
}

}  // namespace

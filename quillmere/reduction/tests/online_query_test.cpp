/*
 * Checks the catalogue query against a loopback HTTP server that serves a prepared answer from a
 * temporary folder and logs each request path. Row, Pad and UsnoBRow build answer rows in the
 * fixed-column layout the parser reads. The fixture points the global Settings and the
 * star-catalogue cache file at that server and folder. Read goes through ReadStarCat, so a call
 * may or may not reach the server, and Requests counts the calls that did. The last two tests
 * check the request text and the NOMAD magnitudes without a server.
 */
#include "quillmere/reduction/online_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "common/tests/loopback_server.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"

namespace fs = std::filesystem;

namespace {

// One table row of an answer: `fields` at their offsets from the row's "</EM></A>" anchor, as
// the service lays them out, with colour tags around it that the parser must strip.
std::string Row(const std::vector<std::pair<int, std::string>>& fields) {
  // The 90 blanks leave room after the anchor for every field; the largest offset used plus its
  // width is 79.
  std::string line = "<A HREF=\"VizieR-5?-source=x\"><EM>    1</EM></A>" + std::string(90, ' ');
  size_t anchor = line.find("</EM></A>");
  // Replacing exactly the text's length overwrites blanks in place, so the line keeps its length
  // and the other fields keep their offsets.
  for (const auto& [offset, text] : fields) line.replace(anchor + size_t(offset), text.size(), text);
  return "<FONT COLOR=\"#0000FF\">" + line + "</FONT>\n";
}

// The text must be no longer than width; the result is right-aligned, so Pad("0", 7) gives six
// blanks and then 0.
std::string Pad(const std::string& text, size_t width) { return std::string(width - text.size(), ' ') + text; }

// USNO-B1.0 rows: RA, Dec [deg], pmRA, pmDE [mas/yr], B1, R1, B2, R2 (blank for none).
std::string UsnoBRow(const char* ra, const char* dec, const char* pm_ra, const char* pm_de, const char* b1,
                     const char* r1, const char* b2, const char* r2) {
  return Row({{11, Pad(ra, 10)}, {23, Pad(dec, 10)}, {34, Pad(pm_ra, 7)}, {42, Pad(pm_de, 7)},
              {51, Pad(b1, 5)}, {58, Pad(r1, 5)}, {65, Pad(b2, 5)}, {72, Pad(r2, 5)}});
}

// The first row has both red magnitudes, the second has R1 blank and a proper motion, and the
// third is fainter than the limit of 18.
const std::string kUsnoBAnswer =
    "<HTML><BODY><PRE>\n#RAJ2000 DEJ2000 pmRA pmDE B1mag R1mag B2mag R2mag\n" +
    UsnoBRow("187.500000", "-0.500000", "0", "0", "14.20", "13.10", "14.40", "13.30") +
    UsnoBRow("187.510000", "-0.490000", "100", "-50", "15.00", "", "15.20", "14.00") +
    UsnoBRow("187.520000", "-0.480000", "0", "0", "19.50", "19.00", "19.70", "19.20") +
    "</PRE></BODY></HTML>\n";

class OnlineQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = sky::MakePrivateTempFolder("online");
    fs::create_directories(dir_ / "root" / "viz-bin");
    sky::WriteFileAtomically(dir_ / "root" / "viz-bin" / "VizieR", kUsnoBAnswer);
    // Every query path /viz-bin/VizieR is answered from the one file written above, whatever its
    // parameters, and each request line goes to the log that Requests reads.
    server_ = std::make_unique<sky::testing::LoopbackServer>(
        "http_server.py", std::vector<std::string>{"--root", (dir_ / "root").string(), "--log", Log().string()});
    qm::Settings = qm::TSettings{};
    qm::Settings.VizierServer = server_->Address();
    qm::Settings.MinMag = 18;
    qm::Settings.Catalog = qm::kUSNOB1;  // USNOB1Mode 0: online
    // The answer cache lives in the temporary folder, so each test starts without one.
    qm::StarCatTmpFile = (dir_ / "StarCat.tmp").string();
    // The query counter is a global, so it is reset to keep counts from earlier tests out.
    qm::LastQueryCount = 0;
  }
  void TearDown() override {
    // The server stops before the folder it serves and logs to is removed.
    server_.reset();
    fs::remove_all(dir_);
  }
  fs::path Log() const { return dir_ / "requests.log"; }
  std::vector<std::string> Requests() const {
    std::ifstream in(Log());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  qm::CatalogStars Read(char band, double ra_h, double dec, double size_deg, float limit = 18, float epoch = 2000) {
    qm::CatalogStars stars;
    qm::ReadStarCat(qm::kUSNOB1, band, stars, limit, epoch, {ra_h, dec, size_deg, size_deg / 2}, ui_);
    return stars;
  }

  fs::path dir_;
  std::unique_ptr<sky::testing::LoopbackServer> server_;
  std::ostringstream messages_;
  qm::HeadlessUserInterface ui_{messages_};
};

TEST_F(OnlineQueryTest, SendsTheQueryAndParsesTheAnswer) {
  qm::CatalogStars stars = Read('R', 12.5, -0.5, 0.5, 18, 2010);
  ASSERT_EQ(Requests().size(), 1u);
  // RA 12.5 h becomes 12 30 00.0 and Dec -0.5° becomes -00 30 00, with blanks and the sign
  // percent-encoded. The R2 limit is the 18 from MinMag plus 0.1.
  EXPECT_EQ(Requests()[0],
            "/viz-bin/VizieR?-out.max=9999&-out.form=ascii%20table&-c=12%2030%2000.0%20%2d00%2030%2000"
            "&-c.eq=J2000&-c.geom=b&-c.r=30.0&-c.u=arcmin&-out=RAJ2000&-out=DEJ2000&-out=pmRA&-out=pmDE"
            "&-out=B1mag&-out=R1mag&-out=B2mag&-out=R2mag&R2mag=<18.1&-source=I/284/out");
  // The third row's red magnitudes, 19.0 and 19.2, are both above 18.
  ASSERT_EQ(stars.size(), 2u);  // the third is fainter than the limit
  EXPECT_NEAR(stars[0].ra_h, 187.5 / 15, 1e-12);
  EXPECT_NEAR(stars[0].dec_deg, -0.5, 1e-12);
  EXPECT_NEAR(stars[0].mag, (13.1f + 13.3f) / 2, 1e-5);
  // Ten years of proper motion; red only from the second epoch.
  EXPECT_NEAR(stars[1].ra_h, (187.51 + 10 * 100 / std::cos(-0.49 * M_PI / 180) / 3.6e6) / 15, 1e-12);
  EXPECT_NEAR(stars[1].dec_deg, -0.49 - 10 * 50 / 3.6e6, 1e-12);
  EXPECT_NEAR(stars[1].mag, 14.0f, 1e-5);
  EXPECT_EQ(messages_.str(), "");
}

TEST_F(OnlineQueryTest, ReusesTheAnswerOnlyForTheSameQuery) {
  // With a 5' tolerance, moving the centre by 0.05° (3') reuses the cached answer and moving it by
  // 0.2° (12') does not. A larger box or another band always makes a new request.
  qm::Settings.Pointing = 5;  // [arcmin]
  struct Step { const char* what; char band; double ra_h, dec, size; size_t requests; };
  const Step steps[] = {
      {"first query", 'R', 12.5, -0.5, 0.5, 1},
      {"same query", 'R', 12.5, -0.5, 0.5, 1},
      {"centre moved 3 arcmin", 'R', 12.5, -0.45, 0.5, 1},
      {"larger box", 'R', 12.5, -0.5, 1.0, 2},
      {"other band", 'B', 12.5, -0.5, 1.0, 3},
      {"centre moved 12 arcmin", 'B', 12.5, -0.3, 1.0, 4},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Read(s.band, s.ra_h, s.dec, s.size).size(), 2u) << s.what;
    EXPECT_EQ(Requests().size(), s.requests) << s.what;
  }
  // The limit is part of the request text, so changing it alone makes a fifth request.
  qm::Settings.MinMag = 16;  // another faint limit in the request
  Read('B', 12.5, -0.3, 1.0);
  EXPECT_EQ(Requests().size(), 5u);
}

TEST_F(OnlineQueryTest, FailedAnswersGiveNoStarsAndNoReuse) {
  ASSERT_EQ(Read('R', 12.5, -0.5, 0.5).size(), 2u);
  const std::string good = sky::ReadWholeFile(qm::StarCatTmpFile);
  // Each of these three paths must end in an HTTP failure message rather than in rows.
  const char* paths[] = {"/viz-bin/Missing", "/__status/500/VizieR", "/__cut/viz-bin/VizieR"};
  size_t requests = 1;
  for (const char* path : paths) {
    qm::Settings.VizierPath = path;
    for (int attempt = 0; attempt < 2; ++attempt) {  // the second may not reuse the failure
      messages_.str("");
      EXPECT_TRUE(Read('R', 12.5, -0.5, 0.5).empty()) << path;
      EXPECT_EQ(Requests().size(), ++requests) << path;
      EXPECT_EQ(messages_.str().rfind("Error: HTTP access failed:", 0), 0u) << messages_.str();
      // A failed answer must leave the cached file from the good query unchanged, and it must not
      // count as cached, since the second attempt reaches the server again.
      EXPECT_EQ(sky::ReadWholeFile(qm::StarCatTmpFile), good) << path;
    }
  }
}

// VizierQueryUrl only builds the text, so the server name never has to resolve.
TEST(OnlineQuery, RequestTextFollowsCatalogueBandAndSettings) {
  qm::Settings = qm::TSettings{};
  qm::Settings.VizierServer = "vizier.example.org";
  qm::Settings.MinMag = 17;
  struct Case { uint8_t id; char band; double dec; int max; const char* contains; };
  // V taken from a red column (USNO-B1.0 R2mag, CMC14 r'mag) gets MinMag + 0.5 = 17.5, and every
  // other case gets MinMag + 0.1 = 17.1. A VizierMax of -1 gives "unlimited", and Dec 12.25 gives
  // +12 15 00.
  const Case cases[] = {
      {qm::kUSNOB1, 'B', 12.25, 9999, "&-c=03%2000%2000.0%20%2b12%2015%2000&"},
      {qm::kUSNOB1, 'V', 12.25, -1, "VizieR?-out.max=unlimited&"},
      {qm::kUSNOB1, 'B', 1, 9999, "&-out=R2mag&B2mag=<17.1&-source=I/284/out"},
      {qm::kUSNOB1, 'V', 1, 9999, "&R2mag=<17.5&"},
      {qm::kNOMAD, 'V', 1, 9999, "&-out=pmRA&-out=pmDE&-out=Bmag&-out=Vmag&-out=Rmag&Vmag=<17.1&-source=I/297/out"},
      {qm::kUCAC3, 'B', 1, 9999, "&-out=a.mag&-out=Bmag&Bmag=<17.1&-source=I/315/out"},
      {qm::kUCAC3, 'R', 1, 9999, "&a.mag=<17.1&"},
      {qm::kCMC14, 'V', 1, 9999, "&-out=DEJ2000&-out=r'mag&-out=Jmag&-out=Ksmag&r'mag=<17.5&-source=I/304/out"},
      {qm::kCMC14, 'R', 1, 9999, "&r'mag=<17.1&"},
  };
  for (const Case& c : cases) {
    qm::Settings.VizierMax = c.max;
    std::string url = qm::VizierQueryUrl(c.id, c.band, 0.25, c.dec, 3.0);
    EXPECT_NE(url.find(c.contains), std::string::npos) << url;
    EXPECT_EQ(url.rfind("http://vizier.example.org/viz-bin/VizieR?", 0), 0u) << url;
    // Every case passes the same 0.25 argument, and each expects a 15.0 arcmin radius.
    EXPECT_NE(url.find("&-c.r=15.0&"), std::string::npos) << url;
  }
}

TEST(OnlineQuery, NomadRowsTakeVFromBAndRWhenBlank) {
  fs::path dir = sky::MakePrivateTempFolder("nomad");
  // A NOMAD row holds RA, Dec, two proper motions, then B, V and R.
  auto row = [](const char* ra, const char* b, const char* v, const char* r) {
    return Row({{11, Pad(ra, 11)}, {24, Pad("10.0000000", 11)}, {36, Pad("0", 9)}, {46, Pad("0", 9)},
                {57, Pad(b, 6)}, {65, Pad(v, 6)}, {73, Pad(r, 6)}});
  };
  sky::WriteFileAtomically(dir / "answer", "header line\n" + row("30.0000000", "13.000", "12.500", "12.000") +
                                               row("31.0000000", "13.000", "", "12.000") +
                                               row("32.0000000", "", "", "12.000"));
  struct Case { char band; std::vector<float> mags; };
  // A blank V is interpolated as 0.444 B + 0.556 R, so 0.444·13 + 0.556·12 = 12.444. A row with
  // neither V nor B is dropped for V, and a row without B is dropped for B.
  const Case cases[] = {
      {'V', {12.5f, 0.444f * 13 + 0.556f * 12}},  // the third has neither V nor B
      {'B', {13, 13}},
      {'R', {12, 12, 12}},
  };
  for (const Case& c : cases) {
    qm::CatalogStars stars;
    // The limit of 29 keeps every row from being dropped for brightness.
    qm::ReadVizierFromTmp(qm::kNOMAD, (dir / "answer").string(), c.band, stars, 29, 2000);
    ASSERT_EQ(stars.size(), c.mags.size()) << c.band;
    for (size_t i = 0; i < stars.size(); ++i) EXPECT_NEAR(stars[i].mag, c.mags[i], 1e-5) << c.band << i;
    // The first row's RA of 30° is 2 h in every band.
    EXPECT_NEAR(stars[0].ra_h, 2.0, 1e-12);
  }
  qm::CatalogStars stars;
  // 'I' is a band this reader does not handle, so it throws instead of returning no stars.
  EXPECT_THROW(qm::ReadVizierFromTmp(qm::kNOMAD, (dir / "answer").string(), 'I', stars, 29, 2000),
               std::invalid_argument);
  fs::remove_all(dir);
}

}  // namespace

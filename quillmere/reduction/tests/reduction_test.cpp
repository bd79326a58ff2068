/*
 * Runs the data-reduction driver end to end on synthetic FITS frames, then checks the results
 * grid, designation checks, catalogue alignment and field-centre parsing one unit at a time. The
 * fixture draws 40 random stars plus one moving object into shifted, noisy 256-pixel frames. It
 * writes a catalogue of the brightest stars and loads each frame as a `TCCD`. `Reduce` drives
 * `DoDataReduction` with a script of dialog answers and turns a thrown stop into its message.
 * Tests then inspect the global `Settings`, `Report`, `Log` and `MoverInfos`, which SetUp
 * recreates and TearDown clears.
 */
#include "quillmere/reduction/reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

#include "catalog_tree.h"
#include "common/atomic_file.h"
#include "quillmere/core/catalogs.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/fits_reader.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/tests/image_files.h"
#include "quillmere/core/time_coords.h"
#include "quillmere/reduction/match_recovery.h"
#include "quillmere/reduction/mover_verification.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/reduction/report.h"
#include "quillmere/reduction/results_grid.h"
#include "quillmere/reduction/scripted_dialogs.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Frame width and height in pixels; the reference pixel passed to the driver is its middle, 128.
constexpr int kSide = 256;
constexpr double kRa0 = 10.0, kDec0 = 20.0;  // field centre [h, deg]

struct Star {
  double x, y;  // in image 0 [pixel]
  float mag;
};

// A series of frames 10 minutes apart, each shifted by (2i, -i) pixels, written as FITS files:
// `stars` fixed stars and one object moving 6 pixels a frame. The catalogue of the field, the
// `catalogue_stars` brightest, goes into a USNO-B1.0 text list.
class ReductionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempFile("x")).parent_path();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    // Starts each test from default settings and then sets only what the reduction needs.
    Settings = TSettings{};
    TSettings& s = Settings;
    s.OutDir = (dir_ / "out").string() + "/";
    s.FocalLength = 1000;
    s.PixelWide = s.PixelHigh = 0.009f;
    s.Catalog = kUSNOB1;
    s.USNOMode = 1;
    s.USNOB1Dir = dir_.string() + "/";
    s.Color = 'R';
    s.NoMatch = 30;
    s.MPCCode = "500";
    // Fixed seeds make the star field and the noise the same on every run.
    std::mt19937 rng(5);
    // Stars are placed at least 20 pixels inside the frame, which leaves room for the shift of
    // later frames and for the 8-pixel drawing box.
    std::uniform_real_distribution<double> pos(20, kSide - 20), mag(11, 15);
    // Magnitudes are rounded to one decimal, so they lie between 11.0 and 15.0.
    for (int i = 0; i < 40; ++i) stars_.push_back({pos(rng), pos(rng), float(std::round(mag(rng) * 10) / 10)});
    Report = std::make_unique<TMPCReport>();
    Log = std::make_unique<TLogFile>();
    MoverInfos.clear();
  }
  void TearDown() override {
    MoverInfos.clear();
    lists_ = {};
    Report.reset();
    Log.reset();
  }

  // Sky place of a pixel of image 0 (north up, east left, as the projection lays it out).
  RaDec SkyOf(double x, double y) const {
    // Pixel size over focal length, 0.009/1000 = 9e-6 rad, about 1.86 arcseconds per pixel; it
    // matches the pixel size and focal length set in SetUp.
    const double scale = 0.009 / 1000.0;  // [rad/pixel]
    // Offsets are taken from the frame middle, and y is negated so that image y growing downward
    // becomes northward standard coordinates.
    return StandardToRaDec((x - kSide / 2.0) * scale, -(y - kSide / 2.0) * scale, kRa0, kDec0);
  }

  void WriteCatalogue(size_t count) {
    std::vector<Star> sorted = stars_;
    // Sorted brightest first, so a `count` smaller than 40 keeps the brightest stars.
    std::sort(sorted.begin(), sorted.end(), [](const Star& a, const Star& b) { return a.mag < b.mag; });
    std::vector<testing::TruthStar> truth;
    for (size_t i = 0; i < std::min(count, sorted.size()); ++i) {
      RaDec p = SkyOf(sorted[i].x, sorted[i].y);
      truth.push_back({p.ra_h, p.dec_deg, sorted[i].mag + 0.5f, sorted[i].mag, 0, 0});
    }
    testing::WriteUSNOBList(dir_, truth);
  }

  void WriteFrames(int count, double minutes_apart = 10) {
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0, 8);
    for (int i = 0; i < count; ++i) {
      const double sx = 2.0 * i, sy = -1.0 * i;
      std::vector<Star> here;
      for (const Star& st : stars_) here.push_back({st.x + sx, st.y + sy, st.mag});
      here.push_back({60 + 6.0 * i + sx, 200 - 3.0 * i + sy, 12.5f});  // the mover
      std::vector<double> pixels(size_t(kSide) * kSide, 1000);
      for (const Star& st : here) {
        // Mag 11 peaks at 30000 counts over the background, and each magnitude fainter divides it
        // by 10^0.4; mag 15 peaks near 754.
        const double amplitude = 30000 * std::pow(10.0, -0.4 * (st.mag - 11));
        for (int y = int(st.y) - 8; y <= int(st.y) + 8; ++y)
          for (int x = int(st.x) - 8; x <= int(st.x) + 8; ++x) {
            if (x < 0 || y < 0 || x >= kSide || y >= kSide) continue;
            const double r2 = (x - st.x) * (x - st.x) + (y - st.y) * (y - st.y);
            // Adds a Gaussian of sigma 1.4 pixels within a 17×17 box around the star on a
            // background of 1000 counts.
            pixels[size_t(y) * kSide + size_t(x)] += amplitude * std::exp(-r2 / (2 * 1.4 * 1.4));
          }
      }
      // Adds noise with sigma 8, then rounds and clamps to 1..65535 so every value fits the 16-bit
      // FITS pixels.
      for (double& p : pixels) p = std::clamp(std::round(p + noise(rng)), 1.0, 65535.0);
      const int minutes = int(i * minutes_apart);
      char date[64];
      // Only the minute field varies: 10-minute spacing gives 03:00, 03:10 and 03:20, and a
      // spacing of 0 gives every frame the same time.
      std::snprintf(date, sizeof date, "DATE-OBS= '2026-03-01T03:%02d:%02d'", minutes / 1, 0);
      const std::string path = (dir_ / ("f" + std::to_string(i) + ".fits")).string();
      testing::WriteBytes(path, testing::Fits16(kSide, kSide, [&](int x, int y) { return pixels[size_t(y) * kSide + size_t(x)]; },
                                                {date, "EXPTIME =                 60.0"}));
      auto image = std::make_unique<TCCD>();
      NullInterface ui;
      // Reads the file back through the normal loader, so the image carries the header time and
      // exposure as the reduction would see them.
      image->LoadImage(ui, path, LoadImageOptions::FromSettings());
      images_.push_back(std::move(image));
    }
  }

  struct NullInterface : UserInterface {
    std::ostringstream shown;
    void ShowMessage(MessageKind, std::string_view caption, std::string_view text) override {
      shown << caption << ": " << text << "\n";
    }
    // Every question is answered Cancel.
    ModalResult Ask(std::string_view, std::string_view, Buttons) override { return ModalResult::Cancel; }
    void SetBusy(bool) override {}
    void ShowProgress(bool) override {}
    void SetProgressPosition(int) override {}
  };

  // Runs the driver on every frame with the answers; the stop message, or "" when it finished.
  std::string Reduce(const std::string& answers_text, bool movers, int count = -1) {
    // Each call replaces the answers, the message stream and the dialogs, so `Rows` and
    // `MatchErrors` describe only this run.
    answers_ = AnswerScript::FromText(answers_text);
    messages_.str("");
    dialogs_ = std::make_unique<ScriptedReductionDialogs>(answers_, messages_);
    std::vector<TCCD*> images;
    for (auto& image : images_) images.push_back(image.get());
    try {
      // The field centre is the catalogue centre, the reference pixel is the frame middle, and
      // `count` defaults to all loaded images.
      DoDataReduction(ui_, *dialogs_, kRa0, kDec0, kSide / 2.0, kSide / 2.0, images, lists_,
                      count < 0 ? int(images.size()) : count, movers, movers);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::string LogText() const { return sky::ReadWholeFile(Log->GetFileName()); }
  bool AnyPlate() const {
    for (const auto& image : images_)
      if (image->HasPlateSolution()) return true;
    return false;
  }

  fs::path dir_;
  std::vector<Star> stars_;
  std::vector<std::unique_ptr<TCCD>> images_;
  std::array<std::unique_ptr<TObjList>, kSeriesSlotCount> lists_;
  NullInterface ui_;
  AnswerScript answers_;
  std::ostringstream messages_;
  std::unique_ptr<ScriptedReductionDialogs> dialogs_;
};

TEST_F(ReductionTest, SeriesIsSolvedAndTheAcceptedMoverReported) {
  WriteCatalogue(40);
  WriteFrames(3);
  ASSERT_EQ(Reduce("verify accept K26E05X\n", true), "") << messages_.str();
  ASSERT_EQ(dialogs_->Rows().size(), 3u);
  for (const ResultsRow& row : dialogs_->Rows()) {
    EXPECT_EQ(row.count_title, "Stars");
    // More than 5 stars entered the plate of each frame.
    EXPECT_GT(row.astrometric, 5) << row.file_name;
    EXPECT_LT(row.mean_dra, 0.5f);
  }
  ASSERT_EQ(MoverInfos.size(), 1u);
  EXPECT_EQ(MoverInfos[0].Designation, "K26E05X");
  int lines = 0;
  for (const std::string& line : Report->Observations()) lines += line.find("K26E05X") != std::string::npos;
  // One report line for each of the three frames.
  EXPECT_EQ(lines, 3);
  EXPECT_TRUE(fs::exists(Report->GetFileName()));
  EXPECT_FALSE(Log->IsOpen());
  const std::string log = LogText();
  EXPECT_NE(log.find(" - Start "), std::string::npos);
  EXPECT_NE(log.find(" - End"), std::string::npos);
  EXPECT_NE(log.find("Moving Object detected ("), std::string::npos);

  // The mover's measured place on frame 0 is where it was drawn.
  const RaDec truth = SkyOf(60, 200);
  const TCCDObj& first = *MoverInfos[0].Obj;
  // 0.3 arcseconds is about 0.16 pixel at 1.86 arcseconds per pixel.
  EXPECT_LT(AngularDistance(first.RA, first.Dec, truth.ra_h, truth.dec_deg) * 3600, 0.3);
}

TEST_F(ReductionTest, TooFewReferenceStarsStopAndClearTheLists) {
  struct Case {
    size_t catalogue;
    const char* message;
  };
  const Case cases[] = {
      {0, "Error: No Reference Star Records read.\rData reduction aborted!"},
      {2, "Error: Only 2 Reference Star Records read.\rData reduction aborted!"},
  };
  WriteFrames(2);
  for (const Case& c : cases) {
    WriteCatalogue(c.catalogue);
    EXPECT_EQ(Reduce("", false), c.message);
    // An abort for too few reference stars leaves the first detection list empty.
    EXPECT_TRUE(lists_[0]->Empty());
    EXPECT_FALSE(AnyPlate());
    EXPECT_FALSE(Log->IsOpen());
    // The report file is written even when the run is aborted.
    EXPECT_TRUE(fs::exists(Report->GetFileName()));
  }
}

// Five reference stars never make an image good (more than 5 must enter the plate): the
// match-error dialog opens, and each answer goes its way.
TEST_F(ReductionTest, FailedMatchFollowsEachAnswer) {
  struct Case {
    const char* answers;
    bool finishes;
    int dialogs;
  };
  const Case cases[] = {
      {"match-error cancel", false, 1},
      {"", false, 1},  // closing the dialog cancels
      {"match-error present", true, 1},
      {"match-error auto 20", false, 2},
      {"match-error auto 9", false, 1},  // refused number: cancelled
      {"match-error manual", false, 2},
      {"match-error manual\nmatch-error present", true, 2},
  };
  WriteCatalogue(5);
  WriteFrames(2);
  for (const Case& c : cases) {
    const std::string stop = Reduce(c.answers, false);
    EXPECT_EQ(stop.empty(), c.finishes) << c.answers << ": " << stop << messages_.str();
    if (!c.finishes) {
      EXPECT_EQ(stop, "Data reduction aborted by User!") << c.answers;
    }
    EXPECT_EQ(dialogs_->MatchErrors(), c.dialogs) << c.answers;
    EXPECT_EQ(AnyPlate(), c.finishes) << c.answers;
    EXPECT_FALSE(lists_[0]->Empty()) << c.answers;  // the detections stay
    EXPECT_FALSE(Log->IsOpen());
  }
}

// A cancel in the verification ends the verification, not the reduction: the run succeeded, so
// the plates stay.
TEST_F(ReductionTest, CancelInVerificationDropsTheMoverAndSavesTheReport) {
  WriteCatalogue(40);
  WriteFrames(3);
  ASSERT_EQ(Reduce("verify cancel\n", true), "") << messages_.str();
  EXPECT_TRUE(AnyPlate());
  ASSERT_EQ(MoverInfos.size(), 1u);
  EXPECT_EQ(MoverInfos[0].Name, "Cancelled by User");
  EXPECT_EQ(MoverInfos[0].Obj->Kind, ObjKind::New);
  EXPECT_TRUE(Report->Observations().empty());
  EXPECT_TRUE(fs::exists(Report->GetFileName()));
  EXPECT_FALSE(Log->IsOpen());
  EXPECT_NE(LogText().find(" - End"), std::string::npos);
}

TEST_F(ReductionTest, OneImageRunCountsDetectionsAndSkipsTheSearch) {
  WriteCatalogue(40);
  WriteFrames(1);
  ASSERT_EQ(Reduce("", true), "") << messages_.str();
  ASSERT_EQ(dialogs_->Rows().size(), 1u);
  EXPECT_EQ(dialogs_->Rows()[0].count_title, "Detections");
  // A single image reports its detection count, which equals the size of the first list.
  EXPECT_EQ(dialogs_->Rows()[0].count, int(lists_[0]->Count()));
  EXPECT_TRUE(MoverInfos.empty());
  EXPECT_NE(ui_.shown.str().find("Information: No moving Objects detected."), std::string::npos);
  EXPECT_NE(LogText().find("Moving-object search skipped: only one image"), std::string::npos);
}

TEST_F(ReductionTest, EqualImageTimesSkipTheSearch) {
  WriteCatalogue(40);
  // A spacing of 0 minutes gives all three frames the same DATE-OBS.
  WriteFrames(3, 0);
  ASSERT_EQ(Reduce("", true), "") << messages_.str();
  EXPECT_TRUE(MoverInfos.empty());
  EXPECT_NE(LogText().find("Moving-object search skipped: all images have the same time"), std::string::npos);
}

TEST_F(ReductionTest, WorldCoordinatesGoIntoACopy) {
  WriteCatalogue(40);
  WriteFrames(2);
  Settings.SaveWCS = true;
  const std::string original = sky::ReadWholeFile(images_[0]->FileName);
  ASSERT_EQ(Reduce("", false), "") << messages_.str();
  EXPECT_EQ(sky::ReadWholeFile(images_[0]->FileName), original);
  const std::string copy = sky::ReadWholeFile(WCSCopyName(images_[0]->FileName));
  // The copy keeps whole 2880-byte FITS records.
  ASSERT_EQ(copy.size() % 2880, 0u);
  // Compares the final 256×256×2 = 131072 bytes of both files, the size of the 16-bit pixels, so
  // the copy keeps the original's image data.
  EXPECT_EQ(copy.substr(copy.size() - kSide * kSide * 2), original.substr(original.size() - kSide * kSide * 2));
  TCCD reread;
  NullInterface ui;
  reread.LoadImage(ui, WCSCopyName(images_[0]->FileName), LoadImageOptions::FromSettings());
  ASSERT_TRUE(reread.HasWCS());
  // The plate solution written into the copy must place pixel (100, 50) within 0.5 arcseconds of
  // where it was drawn.
  SkyPlace centre = WCSPixelToRaDec(reread.WCS, 100, 50);
  RaDec truth = SkyOf(100, 50);
  EXPECT_LT(AngularDistance(centre.ra_h, centre.dec_deg, truth.ra_h, truth.dec_deg) * 3600, 0.5);
}

TEST(ResultsGrid, CellsAndLimits) {
  Settings = TSettings{};
  Settings.FitOrder = 2;
  Settings.PosResidual = 1.0f;
  Settings.MagResidual = 0.5f;
  ResultsRow row{"m1.fits", "Stars", 40, 20, 5, 18, 2, 1.0f, 1.25f, 0.5f};
  const auto cells = ResultsCells(row);
  // The residual limit prints with two decimals and an arcsecond sign.
  EXPECT_EQ(cells[5], "1.00\"");
  EXPECT_EQ(cells[8], "0.50mag");
  struct Case {
    int column;
    const char* text;
    bool red;
  };
  // A star count of 5 is red and 6 is not. Position values are red only above the 1.00 limit and
  // magnitudes only above 0.50, and column 0 is never red.
  const Case cases[] = {{3, "5", true},      {3, "6", false},         {4, "1", true},   {4, "2r", false},
                        {5, "1.00\"", false}, {6, "1.01\"", true},     {8, "0.50mag", false},
                        {8, "0.51mag", true}, {0, "anything", false}};
  for (const Case& c : cases) EXPECT_EQ(ResultsCellOutOfLimit(c.column, c.text), c.red) << c.column << c.text;
}

TEST(Verification, DesignationsOfFiveToEightCharacters) {
  struct Case {
    const char* text;
    const char* accepted;  // nullptr: refused
  };
  // Surrounding spaces are trimmed before the length check, so "  1234  " is refused at 4
  // characters.
  const Case cases[] = {{"1234", nullptr}, {" K26E05X ", "K26E05X"}, {"12345", "12345"},
                        {"12345678", "12345678"}, {"123456789", nullptr}, {"  1234  ", nullptr}};
  for (const Case& c : cases) {
    auto d = AcceptedDesignation(c.text);
    EXPECT_EQ(d.has_value(), c.accepted != nullptr) << c.text;
    if (d && c.accepted) {
      EXPECT_EQ(*d, c.accepted);
    }
  }
  TMoverInfo m{"?", "", 0.854f, 123.44f, nullptr, ' '};
  // Speed is printed with two decimals and the position angle with one.
  EXPECT_EQ(VerifyCaption(m, 1, 2), "Verify Object 1/2 (0.85\"/min, PA 123.4\xB0)");
}

TEST(Alignment, ThreePairsFitTheSixTerms) {
  TObjList catalogue, detections;
  // Three stars are brighter than the limit of 17 used below, and the fourth, at 18, is fainter.
  const double stars[][3] = {{-10, -10, 12}, {20, -5, 13}, {0, 15, 14}, {30, 30, 18}};
  for (const auto& s : stars) {
    auto star = std::make_unique<TObj>();
    star->X = float(s[0]);
    star->Y = float(s[1]);
    star->Mag = float(s[2]);
    catalogue.Add(std::move(star));
    auto det = std::make_unique<TCCDObj>();
    det->X = float(100 + s[0] + 1.5);  // the overlay is 1.5 pixels off
    det->Y = float(100 + s[1]);
    detections.Add(std::move(det));
  }
  // `C[0]` = 100 + 1.5 takes up the x offset, `C[1]` = 1 keeps the scale, and `C[3]` = 100 is the
  // y offset.
  EXPECT_EQ(FitAlignment(catalogue, detections, 100, 100, 17, 1.5f), 3);  // the 18 mag star is too faint
  EXPECT_NEAR(catalogue.C[0], 101.5, 1e-6);
  EXPECT_NEAR(catalogue.C[1], 1, 1e-9);
  EXPECT_NEAR(catalogue.C[3], 100, 1e-6);
  TObjList far = std::move(catalogue);
  // With 1.4 in place of 1.5, the 1.5-pixel offset is out of reach, so no pair forms.
  EXPECT_EQ(FitAlignment(far, detections, 100, 100, 17, 1.4f), 0);
}

TEST(ScriptedDialogs, FieldCentreText) {
  auto c = ParseFieldCentre("12 30 00 -00 30 00");
  ASSERT_TRUE(c);
  // "12 30 00" is 12.5 hours, and the minus sign in "-00" still applies to a zero-degree field,
  // giving -0.5 degrees.
  EXPECT_DOUBLE_EQ(c->ra_h, 12.5);
  EXPECT_DOUBLE_EQ(c->dec_deg, -0.5);
  // Five fields, with the declination seconds missing, are refused.
  EXPECT_FALSE(ParseFieldCentre("12 30 00 10 30"));
}

}  // namespace
}  // namespace qm

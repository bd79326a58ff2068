/*
 * Builds a short image series in which one mover follows a catalogued orbit and a second one
 * crosses its track, then runs IdentifyMinorPlanets on it and checks which mover takes the orbit's
 * name and designation. SetUp resets the global Settings and loads the orbit fixture. MakeSeries
 * must run before Identify, because Identify reads the images, movers and centre that MakeSeries
 * fills. Each mover points at the first of a chain of per-image detections linked through Next and
 * held in chains_. The log text is returned for the tests that check why identification was
 * skipped.
 */
#include "quillmere/reduction/identification.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/atomic_file.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/tests/image_files.h"
#include "quillmere/core/time_coords.h"
#include "quillmere/reduction/orbit_database.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Two movers over images 50 minutes apart: one on (9) Metis's computed places (2" and 0.3 mag
// off), one moving the same speed at right angles to it. The plates give 1"/pixel.
class IdentificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings is a global, so resetting it keeps values set by other tests out of this one.
    Settings = TSettings{};
    Settings.OutDir = fs::path(testing::TempFile("x")).parent_path().string() + "/";
    Settings.Color = 'V';
    Settings.Longitude = -11.5f;
    Settings.Latitude = 48;
    Settings.DeltaT = 69;
    std::ostringstream messages;
    HeadlessUserInterface ui(messages);
    // The messages of the load go to a local stream that no test reads.
    orbits_ = TMPCOrbFile(fs::path(SKY_CORE_TEST_DATA) / "orbits", ui).Load();
  }

  // `count` images from 2022-08-09 21:00 UT, `minutes` apart; the movers as found on them.
  void MakeSeries(int count, double minutes) {
    // ASSERT_NE in a void method only returns from MakeSeries, and the test stops as failed.
    const TOrbElem* metis = FindOrbit(orbits_, "00009");
    ASSERT_NE(metis, nullptr);
    const TSettings& s = Settings;
    images_.assign(size_t(count), TCCD{});
    chains_.assign(2, std::vector<TCCDObj>(size_t(count)));
    std::vector<Ephemeris> places;
    for (int i = 0; i < count; ++i) {
      TCCD& image = images_[size_t(i)];
      image.Width = image.Height = 1000;
      image.PixelWidth = image.PixelHeight = 0.009f;
      // 1440 minutes per day turn the spacing into Julian-date steps, so 50 minutes is about
      // 0.0347 d.
      image.ObsTime = 2459801.375 + i * minutes / 1440;
      // The reciprocal of 206264.806 is one arcsecond in radians, so each plate term makes one
      // pixel 1".
      image.PlateX[1] = -1 / 206264.806;
      image.PlateY[2] = 1 / 206264.806;
      // DeltaT is in seconds, so dividing by 86400 turns it into days before it is added to the
      // observation time.
      places.push_back(ComputeEphemeris(*metis, 'V', image.ObsTime + s.DeltaT / 86400, s.DeltaT, s.Longitude,
                                        s.Latitude, s.Height));
      TCCDObj& known = chains_[0][size_t(i)];
      // 2/3600 degrees divided by 15 gives the 2" offset in hours of RA.
      known.RA = places.back().ra_h + 2.0 / 3600 / 15;
      known.Dec = places.back().dec_deg;
      known.Mag = places.back().mag + 0.3f;
      TCCDObj& other = chains_[1][size_t(i)];
      other.RA = known.RA;
      // The crossing mover starts on the Metis detection and drifts 0.01° (36") in Dec per image,
      // so at 50-minute spacing it is 72" away by the third image.
      other.Dec = known.Dec + (i == 0 ? 0 : 0.01 * i);
      other.Mag = known.Mag;
      // The comma operator links both chains in one statement; the Next pointers and the movers
      // address vector elements, so chains_ must not be resized while movers_ is in use.
      if (i > 0) chains_[0][size_t(i) - 1].Next = &known, chains_[1][size_t(i) - 1].Next = &other;
    }
    const double span_min = (count - 1) * minutes;
    const DistancePA motion = AngularDistancePA(places.front().ra_h, places.front().dec_deg, places.back().ra_h,
                                                places.back().dec_deg);
    // Speed is in arcseconds per minute over the whole span; three images 50 minutes apart give a
    // 100-minute span, and with no span a nominal 0.5 keeps the movers defined.
    const float speed = span_min > 0 ? float(motion.distance_deg * 3600 / span_min) : 0.5f;
    movers_ = {{"?", "1", speed, float(motion.pa_deg), &chains_[0][0], ' '},
               {"?", "2", speed, float(motion.pa_deg + 90), &chains_[1][0], ' '}};
    centre_ = {places.front().ra_h, places.front().dec_deg};
  }

  // Runs the identification; the log's text.
  std::string Identify() {
    TLogFile log;
    log.Open();
    std::vector<const TCCD*> images;
    for (const TCCD& image : images_) images.push_back(&image);
    // The identification changes movers_ and their chained detections in place, and the tests read
    // them back from there.
    IdentifyMinorPlanets(images, nullptr, centre_.first, centre_.second, movers_, orbits_, &log);
    log.Close();
    return sky::ReadWholeFile(log.GetFileName());
  }

  OrbitList orbits_;
  std::vector<TCCD> images_;
  std::vector<std::vector<TCCDObj>> chains_;
  std::vector<TMoverInfo> movers_;
  std::pair<double, double> centre_;
};

TEST_F(IdentificationTest, TheMoverOnAnOrbitGetsItsNameAndDesignation) {
  MakeSeries(3, 50);
  Identify();
  EXPECT_EQ(movers_[0].Name, "(9) Metis");
  EXPECT_EQ(movers_[0].Designation, "00009");
  for (const TCCDObj* o = movers_[0].Obj; o; o = o->Next) EXPECT_EQ(o->Designation, "00009");
  EXPECT_EQ(movers_[1].Name, "?");  // moving across Metis's track
  EXPECT_EQ(movers_[1].Designation, "2");
}

// Without a time span no motion can be compared: nothing is identified, the log says why.
TEST_F(IdentificationTest, NoTimeSpanIsSkippedWithALogLine) {
  // These are the two ways of having no span: three images at the same instant, and a single
  // image.
  for (auto [count, minutes] : {std::pair{3, 0.0}, std::pair{1, 50.0}}) {
    MakeSeries(count, minutes);
    const std::string log = Identify();
    EXPECT_EQ(movers_[0].Name, "?") << count;
    EXPECT_EQ(movers_[0].Designation, "1") << count;
    EXPECT_NE(log.find("Identification skipped: the images have no time span"), std::string::npos) << count;
  }
}

}  // namespace
}  // namespace qm

// The manual measurement's modes and backgrounds on a synthetic star, and the known-object
// overlay's magnitude limit on a real orbit.
#include "quillmere/reduction/manual_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/orbit_elements.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/star_measure.h"
#include "quillmere/reduction/known_objects.h"
#include "quillmere/reduction/orbit_database.h"

namespace qm {
namespace {

constexpr double kStarX = 40.3, kStarY = 31.6;

// A star of amplitude 2000 on a sloped sky at (40.3, 31.6), a plate of 2"/pixel about the centre.
std::unique_ptr<TCCD> SolvedImage() {
  auto image = std::make_unique<TCCD>();
  image->Resize(80, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 80; ++x) {
      const double r2 = (x - kStarX) * (x - kStarX) + (y - kStarY) * (y - kStarY);
      image->SetPixel(x, y, uint16_t(500 + 2 * x + ((x * 7 + y * 13) % 5) + 2000 * std::exp(-r2 / 4.5)));
    }
  const double scale = 2.0 / 206264.806;
  image->PlateX[0] = image->PlateY[0] = 1e-12;  // solved: both constant terms set
  image->PlateX[1] = -scale;
  image->PlateY[2] = -scale;
  image->CenterRA = 12;
  image->CenterDec = 30;
  image->PixelWidth = image->PixelHeight = 0.009f;
  image->ZeroPoint = 20;
  image->CombinedCount = 1;
  return image;
}

class ManualMeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = TSettings{};
    image = SolvedImage();
    auto detection = std::make_unique<TCCDObj>();
    detection->X = float(kStarX);
    detection->Y = float(kStarY);
    list.Add(std::move(detection));
  }
  MeasureOutcome Measure(int x, int y, MeasureKeys keys = {}) { return MeasureAt(*image, list, x, y, keys, result); }

  std::unique_ptr<TCCD> image;
  TObjList list;
  ManualMeasurement result;
};

TEST_F(ManualMeasureTest, ModesAndPreconditions) {
  // Normal: the brightest pixel near the click, then the profile fit.
  ASSERT_EQ(Measure(41, 33), MeasureOutcome::Measured);
  EXPECT_NEAR(result.obj->X, kStarX, 0.05);
  EXPECT_NEAR(result.obj->Y, kStarY, 0.05);
  EXPECT_EQ(result.obj->PeakX, 40);
  EXPECT_EQ(result.obj->PeakY, 32);
  EXPECT_GE(result.obj->FitRMS, 0);
  EXPECT_NEAR(result.obj->Mag, 20 - 2.5 * std::log10(result.obj->Flux), 1e-4);
  EXPECT_NEAR(result.obj->RA, 12, 1e-3);
  EXPECT_TRUE(result.fresh);

  // Blank sky: the brightest pixel of the aperture circle, not the clicked one.
  ASSERT_EQ(Measure(70, 10), MeasureOutcome::Measured);
  int best = 0, bx = 0, by = 0;
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx)
      if (dx * dx + dy * dy <= 16 && image->GetPixel(70 + dx, 10 + dy) > best) {
        best = image->GetPixel(70 + dx, 10 + dy);
        bx = 70 + dx;
        by = 10 + dy;
      }
  EXPECT_EQ(result.obj->PeakX, bx);
  EXPECT_EQ(result.obj->PeakY, by);
  EXPECT_NE(bx * 100 + by, 70 * 100 + 10);

  // Ctrl+Shift: the clicked pixel is the centre, no fit.
  ASSERT_EQ(Measure(41, 33, {false, true, true}), MeasureOutcome::Measured);
  EXPECT_EQ(result.obj->X, 41);
  EXPECT_EQ(result.obj->Y, 33);
  EXPECT_FLOAT_EQ(result.obj->FitRMS, -99.99f);

  // Alt picks the nearest detection; on a stack it measures a new object instead.
  ASSERT_EQ(Measure(45, 30, {true, false, false}), MeasureOutcome::Measured);
  EXPECT_EQ(result.obj, &list[0]);
  EXPECT_FALSE(result.fresh);
  image->CombinedCount = 3;
  ASSERT_EQ(Measure(41, 33, {true, false, false}), MeasureOutcome::Measured);
  EXPECT_TRUE(result.fresh);
  image->CombinedCount = 1;

  // Off the image, without a plate, or with only known objects: nothing happens.
  EXPECT_EQ(Measure(80, 10), MeasureOutcome::NotApplicable);
  EXPECT_EQ(Measure(-1, 10), MeasureOutcome::NotApplicable);
  image->PlateY[0] = 0;
  EXPECT_EQ(Measure(41, 33), MeasureOutcome::NotApplicable);
}

TEST_F(ManualMeasureTest, BackgroundOfEachMode) {
  struct Case {
    bool ctrl;
    uint8_t bk_ground;
  };
  for (const Case c : {Case{false, 0}, Case{true, 0}, Case{false, 1}, Case{true, 1}}) {
    SCOPED_TRACE(std::to_string(c.ctrl) + " " + std::to_string(c.bk_ground));
    Settings.BkGround = c.bk_ground;
    ASSERT_EQ(Measure(40, 32, {false, c.ctrl, false}), MeasureOutcome::Measured);
    const int cx = int(std::lround(result.obj->X)), cy = int(std::lround(result.obj->Y));
    double want;
    if (c.bk_ground)  // the annulus around the centre
      want = AreaStatistics(*image, cx, cy, false, 4).background;
    else if (c.ctrl)  // the square ring of box 4 around the click
      want = AreaStatistics(*image, 40, 32, true, 4).background;
    else  // the profile fit's own
      want = result.obj->Background;
    EXPECT_FLOAT_EQ(result.obj->Background, float(want));
    if (!c.ctrl && !c.bk_ground)
      EXPECT_NE(result.obj->Background, float(AreaStatistics(*image, 40, 32, true, 4).background));
  }
}

TEST(KnownObjectLimit, EqualPassesFainterDoesNot) {
  std::ostringstream messages;
  HeadlessUserInterface ui(messages);
  Settings = TSettings{};
  Settings.Longitude = -11.5f;
  Settings.Latitude = 48.0f;
  Settings.Height = 500.0f;
  const OrbitList orbits = TMPCOrbFile(std::string(SKY_CORE_TEST_DATA) + "/orbits", ui).Load();
  const TOrbElem* metis = FindOrbit(orbits, "00009");
  ASSERT_NE(metis, nullptr);
  TCCD image;
  image.Resize(1024, 1024);
  image.ObsTime = 2459801.375347;
  const Ephemeris e = ComputeEphemeris(*metis, 'V', image.ObsTime + Settings.DeltaT / 86400.0, Settings.DeltaT,
                                       Settings.Longitude, Settings.Latitude, Settings.Height);
  image.WCS = {"RA---TAN", "DEC--TAN", 2000, 512.5, 512.5, e.ra_h * 15, e.dec_deg, -0.00086, -0.00086, 0, 0};
  auto marked = [&] {
    for (const auto& o : KnownObjects(image, orbits, 1))
      if (o->Designation.starts_with("00009 (")) return true;
    return false;
  };
  EXPECT_EQ(KnownObjectLimit(image), 24.0);
  ASSERT_TRUE(marked());
  float mag = 0;
  for (const auto& o : KnownObjects(image, orbits, 1))
    if (o->Designation.starts_with("00009")) mag = o->Mag;
  image.ZeroPoint = mag;
  EXPECT_TRUE(marked());
  image.ZeroPoint = mag - 0.01;
  EXPECT_FALSE(marked());
  // A stack of 4 exposures goes deeper by log2.5(sqrt 4); with no zero point it stays 24.
  image.CombinedCount = 4;
  image.Exposure = 240;
  image.Stack.MeanExposure = 60;
  EXPECT_NEAR(KnownObjectLimit(image), mag - 0.01 + std::log(2.0) / std::log(2.5), 1e-6);
  EXPECT_TRUE(marked());
  image.ZeroPoint = 0;
  EXPECT_EQ(KnownObjectLimit(image), 24.0);
  // The result does not depend on the thread count.
  const auto one = KnownObjects(image, orbits, 1), all = KnownObjects(image, orbits, 0);
  ASSERT_EQ(one.size(), all.size());
  for (size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i]->Designation, all[i]->Designation);
}

}  // namespace
}  // namespace qm

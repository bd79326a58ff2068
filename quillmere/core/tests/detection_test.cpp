#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/settings.h"

namespace qm {
namespace {

struct Star {
  double x, y, amplitude, sigma;
};

// Stars sampled at pixel centres on a flat sky; optional deterministic noise.
TCCD Field(int width, int height, const std::vector<Star>& stars, double sky, double noise = 0) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(-1, 1);
  TCCD image;
  image.Resize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = sky + noise * uniform(random);
      for (const Star& s : stars)
        v += s.amplitude *
             std::exp(-((x - s.x) * (x - s.x) + (y - s.y) * (y - s.y)) / (2 * s.sigma * s.sigma));
      image.SetPixel(x, y, uint16_t(std::lround(std::min(v, 65535.0))));
    }
  }
  return image;
}

class Detection : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Settings; }
  void TearDown() override { Settings = saved_; }

  // Detection as the reduction calls it: the aperture radius and limits of the settings.
  std::vector<const TCCDObj*> Detect(const TCCD& image, uint16_t box = 0, unsigned threads = 1) {
    list_.Clear();
    list_.DetectObjects(image, Settings.ApertureRadius, box, nullptr, Settings.Saturation,
                        Settings.SigmaLimit, threads);
    std::vector<const TCCDObj*> found;
    for (size_t i = 0; i < list_.Count(); ++i) found.push_back(list_[i].Measured());
    return found;
  }

  TObjList list_;

 private:
  TSettings saved_;
};

TEST_F(Detection, MeasuresAStar) {
  const TCCD image = Field(40, 30, {{20.3, 14.6, 3000, 1.3}}, 1000);
  auto found = Detect(image);
  ASSERT_EQ(found.size(), 1u);
  const TCCDObj& o = *found[0];
  EXPECT_NEAR(o.X, 20.3, 1e-3);
  EXPECT_NEAR(o.Y, 14.6, 1e-3);
  EXPECT_EQ(o.XT, o.X);
  EXPECT_EQ(o.YT, o.Y);
  EXPECT_EQ(o.PeakX, 20);
  EXPECT_EQ(o.PeakY, 15);
  EXPECT_NEAR(o.Sigma, 1.3, 1e-3);
  EXPECT_NEAR(o.Amplitude, 3000, 3);
  EXPECT_NEAR(o.Background, 1000, 1);
  EXPECT_LT(o.FitRMS, 0.01);
  EXPECT_EQ(o.Aperture, 4);
  EXPECT_EQ(o.Kind, ObjKind::New);
  // The tapered disc of radius 4 holds the light within about 3.5 pixels: 97 % of the total
  // 2 pi sigma^2 A of a star sampled at pixel centres.
  const double total = 2 * M_PI * 1.3 * 1.3 * 3000;
  EXPECT_NEAR(o.Flux, 0.97 * total, 0.01 * total);
  EXPECT_GT(o.SNR, 100);
  // Noise 1 on a noiseless sky: A / sqrt(1 + A).
  EXPECT_NEAR(o.PeakSNR, o.Amplitude / std::sqrt(1 + o.Amplitude), 1e-3);
}

TEST_F(Detection, SearchAreaBoxAndMargins) {
  // A star near each corner and one in the middle of an 80 x 60 image.
  const std::vector<Star> stars{
      {10, 10, 3000, 1.2}, {70, 10, 3000, 1.2}, {10, 50, 3000, 1.2}, {70, 50, 3000, 1.2},
      {40, 30, 3000, 1.2}};
  const TCCD image = Field(80, 60, stars, 800);
  struct Case {
    const char* what;
    uint16_t box, left, right, top, bottom;
    size_t count;
  };
  const Case cases[] = {
      {"whole image", 0, 0, 0, 0, 0, 5},
      {"centred box", 30, 0, 0, 0, 0, 1},
      {"box larger than the image", 500, 0, 0, 0, 0, 5},
      {"left margin", 0, 20, 0, 0, 0, 3},
      {"right and bottom margins", 0, 0, 20, 0, 20, 2},  // columns ..60, rows ..40
      {"top margin", 0, 0, 0, 20, 0, 3},
      {"margins leaving no columns: whole width", 0, 50, 50, 0, 0, 5},
  };
  for (const Case& c : cases) {
    Settings.OverscanLeft = c.left;
    Settings.OverscanRight = c.right;
    Settings.OverscanTop = c.top;
    Settings.OverscanBottom = c.bottom;
    EXPECT_EQ(Detect(image, c.box).size(), c.count) << c.what;
  }
}

TEST_F(Detection, Rejections) {
  struct Case {
    const char* what;
    Star star;
    size_t count;
  };
  const Case cases[] = {
      {"a saturated peak", {20, 15, 60000, 1.3}, 0},  // 61000 >= Saturation 60000
      {"below the limit", {20, 15, 3, 1.3}, 0},        // 3 over a sky with noise 1
      {"narrower than MinFWHM", {20, 15, 3000, 0.35}, 0},
      {"just below saturation", {20, 15, 58000, 1.3}, 1},
  };
  for (const Case& c : cases) {
    const TCCD image = Field(40, 30, {c.star}, 1000);
    EXPECT_EQ(Detect(image).size(), c.count) << c.what;
  }
  // The widest FWHM is twice the ApertureRadius setting, whatever radius the caller passes.
  const TCCD image = Field(40, 30, {{20, 15, 3000, 1.3}}, 1000);  // FWHM 3.06
  Settings.ApertureRadius = 1;
  list_.Clear();
  list_.DetectObjects(image, 4, 0, nullptr, 60000, 4.0f, 1);
  EXPECT_EQ(list_.Count(), 0u);
}

TEST_F(Detection, PlateauGivesAnObjectAtEachEqualPeak) {
  // Centred between two columns: two equal peak pixels, each a candidate; no de-duplication.
  const TCCD image = Field(40, 30, {{20.5, 15, 3000, 1.3}}, 1000);
  auto found = Detect(image);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->PeakX, 20);
  EXPECT_EQ(found[1]->PeakX, 21);
  EXPECT_NEAR(found[0]->X, 20.5, 1e-3);
  EXPECT_NEAR(found[1]->X, 20.5, 1e-3);
}

TEST_F(Detection, FindsAPeakInEveryColumn) {
  // The scan takes pixels eight at a time between its edge columns and one at a time at the
  // edges and the rest of a row: a star in each column and row shows none is skipped.
  for (int x = 4; x <= 36; ++x) {
    const int y = 4 + x % 5;
    const TCCD image = Field(41, 13, {{double(x), double(y), 3000, 1.1}}, 1000);
    auto found = Detect(image);
    ASSERT_EQ(found.size(), 1u) << x;
    EXPECT_EQ(found[0]->PeakX, x);
    EXPECT_EQ(found[0]->PeakY, y);
  }
}

TEST_F(Detection, SameListForAnyThreadCount) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Star> stars;
  for (int i = 0; i < 60; ++i)
    stars.push_back({5 + 190 * u(random), 5 + 140 * u(random), 200 + 5000 * u(random),
                     0.9 + 0.8 * u(random)});
  const TCCD image = Field(200, 150, stars, 1000, 30);
  auto one = Detect(image, 0, 1);
  std::vector<TCCDObj> reference;
  for (const TCCDObj* o : one) reference.push_back(*o);
  ASSERT_GT(reference.size(), 40u);
  for (unsigned threads : {2u, 3u, 8u, 0u}) {
    auto found = Detect(image, 0, threads);
    ASSERT_EQ(found.size(), reference.size()) << threads;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i]->PeakX, reference[i].PeakX) << threads << " #" << i;
      EXPECT_EQ(found[i]->PeakY, reference[i].PeakY) << threads << " #" << i;
      EXPECT_EQ(found[i]->X, reference[i].X) << threads << " #" << i;
      EXPECT_EQ(found[i]->Flux, reference[i].Flux) << threads << " #" << i;
    }
  }
}

// Records the cursor and the progress bar.
class RecordingInterface : public UserInterface {
 public:
  void ShowMessage(MessageKind, std::string_view, std::string_view) override {}
  ModalResult Ask(std::string_view, std::string_view, Buttons) override { return ModalResult::Cancel; }
  void SetBusy(bool busy) override { busy_calls.push_back(busy); }
  void ShowProgress(bool) override {}
  void SetProgressPosition(int percent) override { positions.push_back(percent); }
  std::vector<bool> busy_calls;
  std::vector<int> positions;
};

TEST_F(Detection, HourglassAndProgressByRows) {
  const TCCD image = Field(30, 101, {{15, 50, 3000, 1.3}}, 1000);
  RecordingInterface ui;
  {
    TProgressWin progress(ui);
    progress.SetStages(2);
    progress.NextStage();  // detection is the second stage: 50 % .. 100 %
    list_.DetectObjects(image, 4, 0, &progress, 60000, 4.0f, 1);
    EXPECT_EQ(progress.Position(), 100);  // the last row starts at fraction 100 / 100
  }
  EXPECT_EQ(list_.Count(), 1u);
  EXPECT_EQ(ui.busy_calls, (std::vector<bool>{true, false}));
  // Stage start, then one position per row (rows 0..100 of 101).
  ASSERT_EQ(ui.positions.size(), 2u + 101u);
  EXPECT_TRUE(std::is_sorted(ui.positions.begin(), ui.positions.end()));
  EXPECT_EQ(ui.positions[2], 50);
  EXPECT_EQ(ui.positions[2 + 50], 75);
}

}  // namespace
}  // namespace qm

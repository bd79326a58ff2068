#include "quillmere/core/star_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "quillmere/core/ccd_image.h"

namespace qm {
namespace {

TCCD Flat(int width, int height, uint16_t value) {
  TCCD image;
  image.Resize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.SetPixel(x, y, value);
  return image;
}

TEST(SkyBackground, FlatSkyAndMissingSamples) {
  // A flat sky has nothing below its level: noise 1. Samples off the image read 0 and are
  // skipped; with none left the sky is 0, noise 1 (and nothing is read past the samples).
  const TCCD image = Flat(40, 30, 500);
  struct Case { int x, y, r; bool ring; double background, noise; };
  const Case cases[] = {
      {20, 15, 4, true, 500, 1},   {20, 15, 4, false, 500, 1},
      {0, 0, 4, true, 500, 1},     {39, 29, 2, false, 500, 1},  // mostly off the image
      {200, 200, 4, true, 0, 1},   {-50, 10, 3, false, 0, 1},   // wholly off the image
  };
  for (const Case& c : cases) {
    AreaStats s = AreaStatistics(image, c.x, c.y, c.ring, c.r);
    EXPECT_DOUBLE_EQ(s.background, c.background) << c.x << "," << c.y << " ring " << c.ring;
    EXPECT_DOUBLE_EQ(s.noise, c.noise) << c.x << "," << c.y << " ring " << c.ring;
  }
}

TEST(SkyBackground, RingUpperMedianAndNoiseBelowIt) {
  // r = 0: the rings at distance 2 and 3, 24 samples. Four of them below the sky of 100:
  // the median stays 100; noise = (10 + 6 + 4 + 2) / (4 - 1). A star in the ring does not move
  // them, whether the samples span a narrow or a wide range of values.
  for (uint16_t star : {uint16_t(100), uint16_t(101), uint16_t(5000), uint16_t(65535)}) {
    TCCD image = Flat(20, 20, 100);
    image.SetPixel(10 + 1, 10 + 2, 90);
    image.SetPixel(10 - 3, 10, 94);
    image.SetPixel(10, 10 - 3, 96);
    image.SetPixel(10 + 2, 10 - 1, 98);
    image.SetPixel(10 + 2, 10 + 2, 1);  // a corner: not a sample
    image.SetPixel(10 + 3, 10 + 1, star);
    AreaStats s = RingBackground(image, 10, 10, 0);
    EXPECT_DOUBLE_EQ(s.background, 100) << star;
    EXPECT_DOUBLE_EQ(s.noise, 22.0 / 3) << star;
  }
}

// The ring as first written down: sort every sample, read the upper median of the non-zero
// ones, walk up from the first non-zero sample while below it.
AreaStats SortedRing(const TCCD& image, int x, int y, int r) {
  const int d = r + 2;
  std::vector<uint16_t> s;
  for (int i = 1 - d; i <= d - 1; ++i)
    for (auto [px, py] : {std::pair{x + i, y + d}, {x + i, y + d + 1}, {x + i, y - d},
                          {x + i, y - d - 1}, {x + d, y + i}, {x + d + 1, y + i}, {x - d, y + i},
                          {x - d - 1, y + i}})
      s.push_back(image.GetPixel(px, py));
  std::sort(s.begin(), s.end());
  const int count = int(s.size());
  int k = 0;
  while (k < count && s[size_t(k)] == 0) ++k;
  if (k == count) return {1.0, 0.0};
  const int m = count - k + 1;
  const double background = s[size_t(count - m / 2)];
  double sum = 0;
  int j = 0;
  for (int i = k; i < count && (i == k || s[size_t(i)] < background); ++i, ++j)
    sum += background - s[size_t(i)];
  return {j > 1 ? sum / (j - 1) : 1.0, background};
}

TEST(SkyBackground, RingAsSortingGivesIt) {
  // Narrow and wide spreads of values, with missing pixels, near and away from the edges, for
  // rings whose rows split into pieces of four in either way, and one too large for the stack.
  // The sky for a peak gives the same, or nothing only where the peak falls short of the limit.
  std::mt19937 random(5);
  int proved_faint = 0;
  for (int spread : {3, 200, 1500, 60000}) {
    TCCD image = Flat(120, 110, 0);
    std::uniform_int_distribution<int> value(0, spread), missing(0, 9), peak(1000, 1400);
    for (int y = 0; y < image.Height; ++y)
      for (int x = 0; x < image.Width; ++x)
        image.SetPixel(x, y, uint16_t(missing(random) == 0 ? 0 : 1000 + value(random) % 64536));
    struct Case { int r, x0, x1, y0, y1, step; };
    for (const Case& c : {Case{0, -3, 51, -3, 43, 3}, Case{1, -3, 51, -3, 43, 3},
                          Case{2, -3, 51, -3, 43, 3}, Case{3, -3, 51, -3, 43, 3},
                          Case{4, -3, 51, -3, 43, 3}, Case{50, 40, 80, 50, 60, 7}}) {
      for (int y = c.y0; y < c.y1; y += 2) {
        for (int x = c.x0; x < c.x1; x += c.step) {
          SCOPED_TRACE(testing::Message() << spread << " " << x << "," << y << " r " << c.r);
          const AreaStats want = SortedRing(image, x, y, c.r);
          const AreaStats got = RingBackground(image, x, y, c.r);
          ASSERT_EQ(got.background, want.background);
          ASSERT_EQ(got.noise, want.noise);
          const uint16_t p = uint16_t(peak(random));
          for (double limit : {0.5, 4.0, 6.0}) {
            const auto sky = RingBackgroundUnlessFaint(image, x, y, c.r, p, limit);
            if (!sky) {
              ASSERT_LT((p - want.background) / want.noise, limit);
              ++proved_faint;
            } else {
              ASSERT_EQ(sky->background, want.background);
              ASSERT_EQ(sky->noise, want.noise);
            }
          }
        }
      }
    }
  }
  EXPECT_GT(proved_faint, 1000);  // the bound does its work
}

TEST(SkyBackground, AnnulusWithOneSampleOnTheImage) {
  // Only the pixel (0, 0) lies in the annulus around (0, -1): the central 60 % would reach one
  // past the samples; the sky is that pixel.
  TCCD image = Flat(1, 1, 50);
  AreaStats s = AnnulusBackground(image, 0, -1, 0);
  EXPECT_DOUBLE_EQ(s.background, 50);
  EXPECT_DOUBLE_EQ(s.noise, 1);
}

TEST(SkyBackground, AnnulusMeanOfTheCentralSamples) {
  // r = 2: thickness Round(3.1 / 4 + 1.5) = 2, d = 3: 4 x 2 x 7 = 56 samples (corners twice).
  // Half the image at 100, half at 200 along x: the annulus is split by the column x = 10.
  TCCD image = Flat(21, 21, 100);
  for (int y = 0; y < 21; ++y)
    for (int x = 11; x < 21; ++x) image.SetPixel(x, y, 200);
  AreaStats s = AnnulusBackground(image, 10, 10, 2);
  // From the four strips: 30 samples at 100, 26 at 200. m = 57, c = 56 - 28 = 28,
  // lo = Round(10.9) = 11, hi = Round(45.1) = 45: 19 samples of 100 and 16 of 200.
  const double mean = (19 * 100.0 + 16 * 200.0) / 35;
  EXPECT_DOUBLE_EQ(s.background, mean);
  // From sample 11 the 19 samples of 100 lie below the mean.
  EXPECT_DOUBLE_EQ(s.noise, 19 * (mean - 100) / 18);
}

TEST(Aperture, WeightsAndPixelsCounted) {
  // One bright pixel on a flat sky: it alone is above the sky and has weight 1 (r = 3).
  TCCD image = Flat(21, 21, 100);
  image.SetPixel(10, 10, 1100);
  struct Case { bool count_all; int n; };
  for (const Case& c : {Case{false, 1}, Case{true, 25}}) {  // 25 pixel centres closer than 3
    ApertureMeasure a = ApertureFlux(image, 3, c.count_all, 5.0, 100.0, 10, 10);
    EXPECT_DOUBLE_EQ(a.flux, 1000);
    EXPECT_DOUBLE_EQ(a.snr, 1000 / std::sqrt(25.0 * c.n + 1000)) << c.count_all;
  }
  // Off-centre by half a pixel the pixel lies 0.5 inside a radius of 1: weight 0.5.
  EXPECT_DOUBLE_EQ(ApertureFlux(image, 1, false, 5.0, 100.0, 10.5, 10).flux, 500);
  // No flux above the sky: signal-to-noise 0.
  EXPECT_DOUBLE_EQ(ApertureFlux(Flat(9, 9, 100), 2, false, 5.0, 100.0, 4, 4).snr, 0);
}

TEST(StarCentroid, BlockAroundThePeak) {
  struct Pixel { int dx, dy, value; };
  struct Case {
    const char* what;
    std::vector<Pixel> pixels;  // on a flat 100
    uint8_t r;
    double xc, yc, radius;
  };
  const Case cases[] = {
      {"single peak", {{0, 0, 300}}, 3, 10, 10, (1.0 / 6) / 200},
      {"flat block", {}, 3, 10, 10, 1.0 / 6},
      {"excess to the right", {{0, 0, 300}, {1, 0, 200}}, 3, 10 + 100.0 / 300, 10, 100.0 / 300},
      // r = 1: the disc misses the diagonals, so a low diagonal weighs negatively.
      {"low diagonal", {{0, 0, 200}, {1, 1, 90}}, 1, 10 - 10.0 / 90, 10 - 10.0 / 90,
       -10 * std::sqrt(2.0) / 90},
      // A low pixel in the disc sets the minimum for the whole block.
      {"low disc pixel", {{0, 0, 300}, {0, 3, 50}}, 3, 10, 10, 8 * 50 * 1.0 / (250 + 8 * 50) +
       (4 * 50 * (std::sqrt(2.0) - 1)) / (250 + 8 * 50)},
  };
  for (const Case& c : cases) {
    TCCD image = Flat(21, 21, 100);
    for (const Pixel& p : c.pixels) image.SetPixel(10 + p.dx, 10 + p.dy, uint16_t(p.value));
    StarCentroid s = MeasureStar(image, 10, 10, c.r);
    EXPECT_NEAR(s.xc, c.xc, 1e-12) << c.what;
    EXPECT_NEAR(s.yc, c.yc, 1e-12) << c.what;
    EXPECT_NEAR(s.radius, c.radius, 1e-12) << c.what;
  }
}

}  // namespace
}  // namespace qm

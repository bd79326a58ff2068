/*
 * Checks the star-profile fitter, the linear least-squares solver and the straight-line regression
 * against inputs whose answers are known. Each synthetic star is made by sampling GaussProfile on
 * a 21x21 grid and rounding to 16-bit values, and FitPSF reads it through a PixelReader closure.
 * The tests check that parameters are recovered, that failed fits return their start values, that
 * concurrent fits match sequential ones bit for bit, and the exception types and texts for
 * degenerate input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <vector>

#include "quillmere/core/least_squares.h"
#include "quillmere/core/psf_fit.h"

namespace qm {
namespace {

// Row-major 16-bit raster; Reader captures `this`, so the Image must outlive every call made
// through the returned reader.
struct Image {
  int width, height;
  std::vector<uint16_t> pixels;
  PixelReader Reader() const {
    // No bounds check: the fitter must keep x and y inside width and height.
    return [this](int x, int y) { return pixels[size_t(y * width + x)]; };
  }
};

// GaussProfile takes sigma, background, amplitude, centre, then the pixel, in a different order
// from Star's own arguments; values are rounded with lround.
Image Star(double xc, double yc, double sigma, double amplitude, double background) {
  Image im{21, 21, {}};
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x)
      im.pixels.push_back(
          uint16_t(std::lround(GaussProfile(sigma, background, amplitude, xc, yc, x, y))));
  return im;
}

TEST(PsfFit, RecoversAStar) {
  Image im = Star(10.3, 9.8, 1.6, 5000, 200);
  // Start pixel (10, 10), radius 5, and start values a little off each true value: background 190
  // against 200, amplitude 4700 against 5000, centre (10, 10) and sigma 1.5 against 1.6.
  PsfFit fit = FitPSF(im.Reader(), im.width, im.height, 10, 10, 5, {190, 4700, 10, 10, 1.5});
  ASSERT_TRUE(fit.converged);
  EXPECT_NEAR(fit.params.xc, 10.3, 1e-3);
  EXPECT_NEAR(fit.params.yc, 9.8, 1e-3);
  EXPECT_NEAR(fit.params.sigma, 1.6, 1e-3);
  EXPECT_NEAR(fit.params.amplitude, 5000, 2);
  EXPECT_LT(fit.quality, 1e-3);  // only the rounding to whole pixel values is left
}

TEST(PsfFit, FailedFitsReturnTheStartValues) {
  struct Case { const char* what; Image image; int x, radius; PsfParams start; };
  const Case cases[] = {
      // No star and no start amplitude: nothing to fit, and no division by the amplitude.
      {"flat", Star(10, 10, 1, 0, 100), 10, 3, {100, 0, 10, 10, 1.5}},
      // The star lies beyond the radius from the start pixel: the centre wanders off.
      {"wandering", Star(12.6, 10, 1.5, 3000, 100), 10, 2, {100, 500, 10, 10, 1.5}},
  };
  for (const Case& c : cases) {
    // Width and height are fixed at 21 to match Star, and the start row is always 10.
    PsfFit fit = FitPSF(c.image.Reader(), 21, 21, c.x, 10, c.radius, c.start);
    EXPECT_FALSE(fit.converged) << c.what;
    EXPECT_EQ(fit.params.xc, c.start.xc) << c.what;
    EXPECT_EQ(fit.params.amplitude, c.start.amplitude) << c.what;
    EXPECT_EQ(fit.params.sigma, c.start.sigma) << c.what;
    // Even a failed fit must report a quality that is a number.
    EXPECT_FALSE(std::isnan(fit.quality)) << c.what;
  }
}

TEST(PsfFit, ConcurrentFitsMatchSequentialOnes) {
  std::vector<Image> stars;
  // Sixteen stars with sigma 1.0 to 2.5 and amplitude 1000 to 16000; the vector is complete before
  // any thread starts, so the pointers the readers capture stay valid.
  for (int i = 0; i < 16; ++i) stars.push_back(Star(10 + 0.05 * i, 10 - 0.03 * i, 1 + 0.1 * i, 1000 * (i + 1), 100));
  auto fit = [&](int i) {
    // The start amplitude is 90% of each star's true amplitude.
    return FitPSF(stars[size_t(i)].Reader(), 21, 21, 10, 10, 5, {100, 900.0 * (i + 1), 10, 10, 1.5});
  };
  std::vector<std::future<PsfFit>> running;
  // std::launch::async puts each fit on its own thread, so any state FitPSF shared between calls
  // would show up as differing results.
  for (int i = 0; i < 16; ++i) running.push_back(std::async(std::launch::async, fit, i));
  for (int i = 0; i < 16; ++i) {
    PsfFit parallel = running[size_t(i)].get(), sequential = fit(i);
    EXPECT_EQ(parallel.params.xc, sequential.params.xc) << i;
    EXPECT_EQ(parallel.params.sigma, sequential.params.sigma) << i;
    EXPECT_EQ(parallel.quality, sequential.quality) << i;
  }
}

TEST(LinLsqFit, ExactAndSingularSystems) {
  // Three unknowns: 2a+b=4, b+4c=14 and a+c=4 have the single solution a=1, b=2, c=3.
  LsqRows exact(3);
  exact.Add(std::vector<double>{2, 1, 0}, 4);
  exact.Add(std::vector<double>{0, 1, 4}, 14);
  exact.Add(std::vector<double>{1, 0, 1}, 4);
  std::vector<double> x = LinLsqFit(exact);
  EXPECT_NEAR(x[0], 1, 1e-12);
  EXPECT_NEAR(x[1], 2, 1e-12);
  EXPECT_NEAR(x[2], 3, 1e-12);

  LsqRows twice(3);  // two identical rows cannot fix three variables
  twice.Add(std::vector<double>{1, 2, 3}, 1);
  twice.Add(std::vector<double>{1, 2, 3}, 1);
  // A system with no rows at all must fail the same way.
  LsqRows none(2);
  for (LsqRows* rows : {&twice, &none}) {
    try {
      LinLsqFit(*rows);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      // Both cases must throw std::runtime_error with exactly this text.
      EXPECT_STREQ(e.what(), "Error: Singular Matrix in Function LinLsqFit.");
    }
  }
}

TEST(LinearRegression, LineAndVertical) {
  // The points (1,3), (2,5), (4,9) lie on y = 2x + 1, so the fit is exact and the line gives 21 at
  // x = 10.
  std::vector<double> x{1, 2, 4}, y{3, 5, 9};
  Line line = LinearRegression(x, y);
  EXPECT_DOUBLE_EQ(line.slope, 2);
  EXPECT_DOUBLE_EQ(line.intercept, 1);
  EXPECT_DOUBLE_EQ(LinearValue(10, line), 21);
  std::vector<double> same{0.1, 0.1, 0.1};
  // Equal x values (a vertical line) and empty input both throw std::domain_error.
  EXPECT_THROW(LinearRegression(same, y), std::domain_error);
  EXPECT_THROW(LinearRegression(std::vector<double>{}, std::vector<double>{}), std::domain_error);
}

}  // namespace
}  // namespace qm

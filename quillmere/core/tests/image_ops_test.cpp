// Histogram, calibration, mirroring and display mapping of loaded images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "image_files.h"
#include "quillmere/core/calibration_rows.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/histogram.h"
#include "quillmere/core/settings.h"

namespace qm {
namespace {

using testing::Fits16;
using testing::TempFile;
using testing::WriteBytes;

class ImageOps : public ::testing::Test {
 protected:
  // Every test starts and ends with a default TSettings, so bitmap depth, overscan and other
  // options set by one test never reach the next.
  void SetUp() override { Settings = TSettings{}; }
  void TearDown() override { Settings = TSettings{}; }

  // Writes a 16-bit FITS file of value(x, y) under a fresh temporary name, then loads it through
  // LoadImage with the given options. Every image therefore passes through the same calibration,
  // mirroring and display mapping as a real load. The counter names files img0.fits, img1.fits and
  // so on, in call order within a test.
  template <class F>
  TCCD Make(int width, int height, F value, LoadImageOptions options = {},
            const std::vector<std::string>& cards = {}) {
    const std::string path = TempFile("img" + std::to_string(count_++) + ".fits");
    WriteBytes(path, Fits16(width, height, value, cards));
    options.no_progress = true;
    TCCD image;
    image.LoadImage(ui, path, options);
    return image;
  }
  int count_ = 0;
  // The headless interface writes its warnings and questions here, where tests search for them.
  std::ostringstream messages;
  HeadlessUserInterface ui{messages};
};

TEST_F(ImageOps, HistogramPercentiles) {
  // Ninety-nine pixels at 10 and one at 20.
  TCCD image = Make(10, 10, [](int x, int y) { return x == 0 && y == 0 ? 20 : 10; });
  THistogram h;
  h.Compute(image, 0, nullptr, 9, 9, 0);
  EXPECT_EQ(h.GetPercentile(50.0f), 10);
  EXPECT_EQ(h.GetPercentile(100.0f), 20);
  // PercentBelow counts values up to and including its argument: 99 of the 100 pixels are at most
  // 10.
  EXPECT_FLOAT_EQ(h.PercentBelow(10), 99.0f);
  EXPECT_FLOAT_EQ(h.PercentBelow(0), 0.0f);
  // With the second argument at -5, half of the hundred points land in bin 0, while the total
  // stays 100.
  h.Compute(image, -5, nullptr, 9, 9, 0);  // points outside count as missing
  EXPECT_EQ(h.Count(0), 50u);
  EXPECT_EQ(h.Total(), 100u);

  TCCD dark = Make(4, 4, [](int, int) { return 0; });
  h.Compute(dark, 0, nullptr, 3, 3, 0);
  // Zero pixels are not counted. The percentile of the empty histogram comes out as 1 instead of
  // failing.
  EXPECT_EQ(h.Total(), 0u);
  EXPECT_EQ(h.GetPercentile(50.0f), 1);
}

TEST_F(ImageOps, DarkAndFlat) {
  auto light = [](int x, int) { return x == 0 ? 2000 : x == 1 ? 2000 : x == 2 ? 65535 : 100; };
  auto dark_value = [](int x, int) { return x == 3 ? 200 : 0; };  // brighter than the light
  // Flat: median 1000, and 500, 0, 100 under the test pixels.
  auto flat_value = [](int x, int y) { return y > 0 ? 1000 : x == 0 ? 500 : x == 1 ? 0 : x == 2 ? 100 : 1000; };
  LoadImageOptions options;
  TCCD dark = Make(4, 3, dark_value);
  TCCD flat = Make(4, 3, flat_value);
  options.dark = &dark;
  options.flat = &flat;
  TCCD image = Make(4, 3, light, options);
  // Column 0: 2000 x 1000 / 500 = 4000. Column 1: flat 0 leaves 2000. Column 2: the quotient is
  // clamped at 65535. Column 3: 100 - 200 is clamped at 0.
  const uint16_t want[] = {4000, 2000, 65535, 0};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(image.GetPixel(x, 0), want[x]) << x;
  EXPECT_TRUE(image.DarkSubtracted);
  EXPECT_TRUE(image.FlatApplied);
  EXPECT_EQ(image.DarkFile, dark.FileName);
  EXPECT_EQ(image.FlatFile, flat.FileName);

  // A dark of another size: OK goes on uncorrected, Cancel refuses the image.
  TCCD small = Make(2, 2, dark_value);
  options.flat = nullptr;
  options.dark = &small;
  // The scripted "ok" answers the size question, so the image loads without dark subtraction and
  // keeps its raw 100.
  ui.Answers() = AnswerScript::FromText("question ok\n");
  TCCD uncorrected = Make(4, 3, light, options);
  EXPECT_FALSE(uncorrected.DarkSubtracted);
  EXPECT_EQ(uncorrected.GetPixel(3, 0), 100);
  // The second mismatched load has no scripted answer left and throws. The fixture's counter makes
  // its file img5.fits.
  try {
    Make(4, 3, light, options);
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error subtracting Dark Farme from 'img5.fits'");
  }
  EXPECT_NE(messages.str().find("Warning? Size of Dark Frame and Image does not match."), std::string::npos);

  // The flat's factors stay with the options for the next frame; another flat replaces them.
  options.dark = nullptr;
  options.flat = &flat;
  EXPECT_EQ(Make(4, 3, light, options).GetPixel(0, 0), 4000);
  TCCD even_flat = Make(4, 3, [](int, int) { return 2000; });
  options.flat = &even_flat;
  // The even flat's median equals its pixel value, so its factor is 1 and the pixel keeps 2000.
  EXPECT_EQ(Make(4, 3, light, options).GetPixel(0, 0), 2000);
}

// The flat correction divides several pixels at once where the processor can, one by one
// elsewhere: both must give the division's pixels for every value, including quotients on a
// half. Slices of 13 pixels send 8 through the first road and 5 through the second.
TEST_F(ImageOps, FlatDivisionExact) {
  for (int median : {3, 1000, 20000}) {
    // With pixels 1, median and 65535, the flat's median is the chosen value.
    TCCD flat = Make(3, 1, [&](int x, int) { return x == 0 ? 1 : x == 1 ? median : 65535; });
    const FlatDivisor divisor(flat);
    std::vector<uint16_t> values(65536), row(65536), flat_row(65536);
    for (int v = 0; v < 65536; ++v) values[size_t(v)] = uint16_t(v);
    // Flat values include 0, values around the median and twice the median, and extremes. At twice
    // the median, odd pixel values give quotients on a half.
    for (int f : {0, 1, 2, 3, 7, 999, 1000, 1001, 2 * median, 19999, 20000, 20001, 40000, 65535}) {
      row = values;
      std::fill(flat_row.begin(), flat_row.end(), uint16_t(f));
      for (int x = 0; x < 65536; x += 13)
        divisor.ApplyRow(row.data() + x, flat_row.data() + x, std::min(13, 65536 - x));
      const double relative = double(f) / median;
      // nearbyint rounds halves to even in the default rounding mode. With f = 2 x median, v = 5
      // gives 2.5, which rounds to 2.
      for (int v = 0; v < 65536; ++v)
        ASSERT_EQ(row[size_t(v)],
                  f == 0 ? v : uint16_t(std::min(std::nearbyint(v / relative), 65535.0)))
            << "median " << median << " flat " << f << " value " << v;
    }
    // Every value against random flat values, across the whole range.
    std::mt19937 generator{uint32_t(median)};
    for (uint16_t& f : flat_row) f = uint16_t(generator() % 65536);
    row = values;
    divisor.ApplyRow(row.data(), flat_row.data(), 65536);
    for (int v = 0; v < 65536; ++v) {
      const int f = flat_row[size_t(v)];
      ASSERT_EQ(row[size_t(v)],
                f == 0 ? v : uint16_t(std::min(std::nearbyint(v / (double(f) / median)), 65535.0)))
          << "median " << median << " flat " << f << " value " << v;
    }
  }
}

// Loading reads, mirrors, corrects and counts each row in one pass on several threads; the
// result must be that of the separate operations in their order.
TEST_F(ImageOps, LoadingEqualsSeparateOperations) {
  auto value = [](int seed) {
    return [seed](int x, int y) {
      // Values run from 900 to 5899 off the diagonal and from 60000 to 64999 on it, and the seed
      // shifts the pattern, so dark, flat and light all differ.
      return (x * 7919 + y * 104729 + seed * 31) % 5000 + (x == y ? 60000 : 900);
    };
  };
  const int w = 1100, h = 1000;  // several threads, runs of rows
  Settings.OverscanLeft = 13;
  Settings.OverscanBottom = 40;
  const LoadImageOptions plain;
  for (bool palette : {true, false}) {
    // Setting 8 gives a palette bitmap and 24 a true-colour one; both paths are compared.
    Settings.Bitmap = palette ? 8 : 24;
    for (int flips = 0; flips < 4; ++flips) {
      LoadImageOptions options;
      options.flip_horizontal = flips & 1;
      options.flip_vertical = flips & 2;
      // Dark and flat are loaded with the same flips, so they are already mirrored like the frame
      // they correct.
      TCCD mirrored_dark = Make(w, h, value(1), options),
           mirrored_flat = Make(w, h, value(2), options);
      options.dark = &mirrored_dark;
      options.flat = &mirrored_flat;
      const TCCD loaded = Make(w, h, value(3), options);

      // The reference frame is loaded unmirrored and uncorrected. Its steps then follow the load's
      // order: mirror, subtract, divide, set the range, render.
      TCCD steps = Make(w, h, value(3), plain);
      if (options.flip_horizontal) steps.FlipHorizontal(false, true);
      if (options.flip_vertical) steps.FlipVertical(false, true);
      ASSERT_TRUE(steps.SubtractDark(ui, &mirrored_dark, nullptr));
      ASSERT_TRUE(steps.ApplyFlat(ui, &mirrored_flat, nullptr));
      steps.AutoDisplayRange(false, 0, nullptr);
      steps.RenderBitmap(nullptr);

      EXPECT_EQ(loaded.DisplayLow, steps.DisplayLow) << flips;
      EXPECT_EQ(loaded.DisplayHigh, steps.DisplayHigh) << flips;
      for (int y = 0; y < h; ++y) {
        ASSERT_TRUE(std::equal(loaded.Row(y), loaded.Row(y) + w, steps.Row(y)))
            << "row " << y << ", " << flips;
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(loaded.Bitmap().ColorAt(x, y), steps.Bitmap().ColorAt(x, y)) << x << "," << y;
      }
    }
  }
}

TEST_F(ImageOps, SkyLevelAndMirroring) {
  auto value = [](int x, int y) { return 1 + x + 10 * y; };
  TCCD image = Make(3, 2, value, {},
                    {"CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRVAL1  = 10", "CRVAL2  = 20",
                     "CRPIX1  = 1.5", "CRPIX2  = 0.5", "CDELT1  = -0.001", "CDELT2  = 0.001"});
  const TWCSRecord wcs = image.WCS;
  // Flipping both ways moves old pixel (2, 1) to (0, 0) and sets CRPIX to size - CRPIX + 1: 3 -
  // 1.5 + 1 and 2 - 0.5 + 1.
  image.FlipHorizontal(false, false);
  image.FlipVertical(false, false);
  EXPECT_EQ(image.GetPixel(0, 0), value(2, 1));
  EXPECT_EQ(image.WCS.CRPIX1, 3 - 1.5 + 1);
  EXPECT_EQ(image.WCS.CRPIX2, 2 - 0.5 + 1);
  // The same sky at the same pixel of the sky.
  SkyPlace a = WCSPixelToRaDec(wcs, 2, 1), b = WCSPixelToRaDec(image.WCS, 0, 0);
  EXPECT_NEAR(a.ra_h, b.ra_h, 1e-12);
  EXPECT_NEAR(a.dec_deg, b.dec_deg, 1e-12);
  // Flipping back with these arguments restores the WCS exactly and the pixels in their places.
  image.FlipHorizontal(true, true);
  image.FlipVertical(true, true);
  EXPECT_EQ(image.WCS, wcs);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(image.GetPixel(x, 1), value(x, 1));

  image.SubtractSkyLevel(50.0f, nullptr);  // level 3: 1 2 3 11 12 13 -> 0 0 0 8 9 10
  EXPECT_EQ(image.GetPixel(2, 0), 0);
  EXPECT_EQ(image.GetPixel(0, 1), 8);
}

TEST_F(ImageOps, DisplayTable) {
  struct Case {
    uint8_t bitmap_setting;
    bool logarithmic, invert;
    int range;
    uint16_t value;
    uint32_t entry;
  };
  // Low is 1000 in every case, and palette entries run up to 236. Linear: 1050 with range 100
  // gives 50 / 100 x 236 = 118. Log: 1010 gives log 10 / log 100 x 236 = 118. 255 x 65793 is
  // 0xFFFFFF. Range 0 maps any value above low to the top entry.
  const Case cases[] = {
      {8, false, false, 100, 1000, 0},          {8, false, false, 100, 1050, 118},
      {8, false, false, 100, 1100, 236},        {8, false, false, 100, 60000, 236},
      {8, false, true, 100, 1000, 236},         {24, false, false, 100, 1100, 255 * 65793},
      {8, true, false, 100, 1001, 0},           {8, true, false, 100, 1100, 236},
      {8, true, false, 100, 1010, 118},         {8, false, false, 0, 1001, 236 /* range 0 */},
      {8, true, false, 1, 1001, 236},           {8, true, false, 1, 1000, 0},
      {8, false, true, 100, 500, 236},          {8, true, true, 100, 2000, 0},
      {24, true, true, 100, 0, 255 * 65793},    {8, false, false, 100, 65535, 236},
  };
  for (const Case& c : cases) {
    Settings.Bitmap = c.bitmap_setting;
    TCCD image = Make(2, 2, [](int, int) { return 1; });
    image.SetDisplayRange(1000, c.range, false, c.logarithmic, c.invert);
    EXPECT_EQ(image.LookUp(c.value), c.entry) << c.value << " range " << c.range;
  }
}

TEST_F(ImageOps, AutomaticRangeAndBitmap) {
  // Median 1000 = the 15.87 % level; the 65.87 % level is 5 above: s = 5.
  auto value = [](int x, int y) { return (x + 10 * y) < 65 ? 1000 : 1005; };
  TCCD image = Make(10, 10, value);
  // With s = 5, the range runs from 1000 - 3 x 5 = 985 to 1000 + 6 x 5 = 1030.
  EXPECT_EQ(image.DisplayLow, 985);
  EXPECT_EQ(image.DisplayHigh, 1030);
  const TDisplayBitmap& bitmap = image.Bitmap();
  ASSERT_TRUE(bitmap.Palette());
  // Palette bitmaps store the lookup entry as the pixel's index.
  EXPECT_EQ(bitmap.IndexRow(0)[0], image.LookUp(1000));
  EXPECT_EQ(bitmap.ColorAt(9, 9), GrayPalette()[image.LookUp(1005)]);
  EXPECT_EQ(GrayPalette()[236], 0xFFFFFFu);
  EXPECT_EQ(GrayPalette()[246], 0x0000FFu);  // red, 0x00BBGGRR

  // A flat image: range 0 becomes 16.
  TCCD flat = Make(4, 4, [](int, int) { return 500; });
  EXPECT_EQ(flat.DisplayHigh - flat.DisplayLow, 16);

  // Overscan: the bright last rows stay out of the range.
  Settings.OverscanBottom = 2;
  // Only the last row is bright, and with two overscan rows it is kept out of the automatic range.
  TCCD scan = Make(10, 10, [](int, int y) { return y >= 9 ? 60000 : 1000; });
  EXPECT_LT(scan.DisplayHigh, 2000);

  // A part picture in true colours at twice the scale, leaving the image's own table alone.
  const uint32_t before = image.LookUp(1005);
  // The part starts at (4, 6) and covers 2 by 1 source pixels at scale 2, giving a 4 by 2 bitmap.
  // Part pixel (0, 0) shows source (4, 6), where x + 10y = 64 gives 1000, the range's low end,
  // black. Part pixel (3, 1) shows source (5, 6), where 65 gives 1005.
  TDisplayBitmap part = image.DrawToBitmap(4, 6, 2, 1, 1000, 1016, false, 2, nullptr);
  EXPECT_EQ(part.Width(), 4);
  EXPECT_EQ(part.Height(), 2);
  EXPECT_EQ(part.ColorAt(0, 0), 0u);
  EXPECT_EQ(part.ColorAt(3, 1), GrayPalette()[74]);  // (5, 6) = 1005: 5 / 16 x 236 = 74
  EXPECT_EQ(image.LookUp(1005), before);
}

}  // namespace
}  // namespace qm

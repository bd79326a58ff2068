/*
 * Tests the bitmap representation's layout queries, sample pointers and pixel readers, its refusal
 * of bad layouts, and the image's encoders and decoder. Counting fills a bitmap with ascending
 * samples so that neighbouring pixels differ. The encoder tests read both the source and the
 * decoded bitmap through get16BitPixel, so the two are compared after the same widening.
 */
#include "fenwarde/kit/bitmap_rep.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fenwarde/kit/image.h"

namespace fw {
namespace {

// A bitmap whose samples count up from `start`.
std::shared_ptr<BitmapRep> Counting(BitmapLayout layout, int start = 1) {
  auto rep = std::make_shared<BitmapRep>(layout);
  // The sample count is taken in 64 bits, so the product of width, height and samples per pixel
  // cannot overflow int.
  const int64_t samples = int64_t(layout.pixelsWide) * layout.pixelsHigh * layout.samplesPerPixel;
  for (int64_t i = 0; i < samples; ++i) {
    const int v = int(start + i);
    // An 8-bit sample keeps only the low byte of v, so a start of 200 gives 200, 201, 202 and 203.
    if (layout.bitsPerSample == 8) {
      rep->planeData(0)[i] = uint8_t(v);
    } else {
      // Multiplying by 257 repeats v in both bytes, so 3 becomes 0x0303; the value is copied two
      // bytes per sample in native byte order.
      const uint16_t s = uint16_t(v * 257);
      std::memcpy(rep->planeData(0) + 2 * i, &s, 2);
    }
  }
  return rep;
}

TEST(BitmapRep, QueriesFollowTheLayout) {
  struct Case {
    BitmapLayout layout;
    int bitsPerPixel, bitDepth, bytesPerRow;
    const char* signature;
  };
  // The expected values follow from the layouts. Meshed RGBA at 8 bits gives 4 × 8 = 32 bits per
  // pixel and 4 × 32 / 8 = 16 bytes per row. The planar RGB case gives 16 bits per pixel and 8
  // bytes per row. The last case gives 2 × 32 = 64 bits per pixel and 32 bytes per row.
  const Case cases[] = {
      {{4, 2, 8, 1, false, false, false}, 8, 8, 4, "Gray  8bit int   1 plane  (meshed) 4 x 2"},
      {{4, 2, 8, 4, true, false, false}, 32, 8, 16, "RGBA  8bit int   1 plane  (meshed) 4 x 2"},
      {{4, 2, 16, 3, false, true, false}, 16, 16, 8, "RGB  16bit int   3 planes (planar) 4 x 2"},
      {{4, 2, 32, 2, true, false, true}, 64, 32, 32, "Gray 32bit float 1 plane  (meshed) 4 x 2"},
  };
  for (const Case& c : cases) {
    BitmapRep rep(c.layout);
    EXPECT_EQ(rep.bitsPerPixel(), c.bitsPerPixel);
    EXPECT_EQ(rep.bitDepth(), c.bitDepth);
    EXPECT_EQ(rep.bytesPerRow(), c.bytesPerRow);
    EXPECT_EQ(rep.imageSignature().toStdString(), c.signature);
  }
}

TEST(BitmapRep, DataForColourClampsBothWays) {
  auto meshed = Counting({2, 2, 8, 3, false, false, false});
  // With 3 meshed 8-bit samples, colour 7 clamps to the last index, 2, which is two bytes into
  // plane 0; -4 clamps to 0. In the planar case, 9 clamps to plane 2.
  EXPECT_EQ(meshed->bitmapDataForColor(7), meshed->planeData(0) + 2);
  EXPECT_EQ(meshed->bitmapDataForColor(-4), meshed->planeData(0));
  auto planar = Counting({2, 2, 16, 3, false, true, false});
  EXPECT_EQ(planar->bitmapDataForColor(9), planar->planeData(2));
}

TEST(BitmapRep, PixelReadersSpreadGreyAndWidenAlpha) {
  auto greyAlpha = Counting({2, 1, 8, 2, true, false, false}, 200);  // pixels (200, 201), (202, 203)
  uint16_t p16[4] = {0, 0, 0, 0};
  greyAlpha->get16BitPixel(p16, 1, 0);  // the last pixel: nothing past the row's end is read
  // The 8-bit grey 202 is widened by a shift of 8 and copied into all three colour slots, and
  // alpha goes in the fourth.
  EXPECT_EQ(std::vector<uint16_t>(p16, p16 + 4), (std::vector<uint16_t>{202 << 8, 202 << 8, 202 << 8, 203 << 8}));
  float pf[4] = {0, 0, 0, 0};
  greyAlpha->getFloatPixel(pf, 1, 0);
  // The float reader scales 8-bit samples by 1/255.
  EXPECT_FLOAT_EQ(pf[0], 202 * 0.003921569f);
  EXPECT_FLOAT_EQ(pf[3], 203 * 0.003921569f);

  BitmapRep white8({1, 1, 8, 1, false, false, false});
  white8.planeData(0)[0] = 255;
  float w[4] = {0, 0, 0, -1};
  white8.getFloatPixel(w, 0, 0);
  EXPECT_NEAR(w[0], 1.0f, 1e-6);
  EXPECT_EQ(w[3], -1);  // no alpha: left as given
  BitmapRep white16({1, 1, 16, 3, false, false, false});
  // Six 0xff bytes make three 16-bit samples of 65535, each read as 1.0.
  std::memset(white16.planeData(0), 0xff, 6);
  white16.getFloatPixel(w, 0, 0);
  EXPECT_NEAR(w[2], 1.0f, 1e-6);
  // x = 1 lies outside a bitmap one pixel wide.
  EXPECT_THROW(white16.getFloatPixel(w, 1, 0), std::out_of_range);
}

TEST(BitmapRep, HugeLayoutsAreRefusedBeforeAllocation) {
  // 40000 × 40000 is 1.6 billion pixels. A zero width and 12 bits per sample are refused as well.
  EXPECT_THROW(BitmapRep({40000, 40000, 8, 1, false, false, false}), ImageError);
  EXPECT_THROW(BitmapRep({0, 5, 8, 1, false, false, false}), ImageError);
  EXPECT_THROW(BitmapRep({5, 5, 12, 1, false, false, false}), ImageError);
}

// Every encoder's output decodes to the same pixels where the format is lossless.
TEST(Image, LosslessFormatsRoundTripTheirLayouts) {
  struct Case {
    BitmapLayout layout;
    FormatTag tag;
  };
  const Case cases[] = {
      {{5, 3, 8, 1, false, false, false}, FormatTag::Png},  {{5, 3, 8, 2, true, false, false}, FormatTag::Png},
      {{5, 3, 8, 4, true, false, false}, FormatTag::Png},   {{5, 3, 8, 3, false, false, false}, FormatTag::Tiff},
      {{5, 3, 8, 4, true, false, false}, FormatTag::Tiff},  {{5, 3, 8, 3, false, false, false}, FormatTag::Bmp},
      {{5, 3, 8, 1, false, false, false}, FormatTag::Bmp},  {{5, 3, 8, 3, false, false, false}, FormatTag::Gif},
      {{5, 3, 8, 3, false, false, false}, FormatTag::Jpeg2000}, {{5, 3, 8, 2, true, false, false}, FormatTag::Jpeg2000},
  };
  for (const Case& c : cases) {
    const Image image(Counting(c.layout));
    QString error;
    // The call uses quality 1.0 and LZW compression. Null bytes mean encoding failed, and the
    // reason is then in error.
    const QByteArray bytes = image.representation(c.tag, 1.0, TiffCompression::Lzw, &error);
    ASSERT_FALSE(bytes.isNull()) << error.toStdString();
    const auto back = decodeBitmap(bytes);
    SCOPED_TRACE(int(c.tag));
    const int colours = c.layout.hasAlpha ? c.layout.samplesPerPixel - 1 : c.layout.samplesPerPixel;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        uint16_t want[4] = {0, 0, 0, 0}, got[4] = {0, 0, 0, 0};
        image.bitmapImageRep()->get16BitPixel(want, x, y);
        back->get16BitPixel(got, x, y);
        // Only the three colour slots are compared, plus alpha when the layout has one; because
        // grey is spread across the colour slots, grey and RGB layouts compare alike.
        for (int s = 0; s < (c.layout.hasAlpha ? 4 : 3); ++s) EXPECT_EQ(got[s], want[s]) << x << "," << y << "," << s;
        (void)colours;
      }
  }
}

TEST(Image, SixteenBitPicturesEncodeAsEightBitAtTheirPointSize) {
  auto rep = Counting({6, 4, 16, 3, false, false, false});
  // 6 × 4 pixels over 3 × 2 points is two pixels per point, so render8 yields a 3 × 2 bitmap at 8
  // bits.
  rep->setSize(QSizeF(3, 2));  // 144 dpi
  const Image image(rep);
  const auto eight = image.render8();
  EXPECT_EQ(eight->pixelsWide(), 3);
  EXPECT_EQ(eight->pixelsHigh(), 2);
  EXPECT_EQ(eight->bitDepth(), 8);
  // JPEGRepresentation with no argument must give the same bytes as compression 1.0.
  EXPECT_EQ(image.JPEGRepresentation(), image.JPEGRepresentationWithCompression(1.0));
  // 9 names no format, so the result is null.
  EXPECT_TRUE(image.representation(FormatTag(9)).isNull());
}

TEST(Image, DamagedAndUnknownDataFailWithAReason) {
  const Image image(Counting({8, 8, 8, 3, false, false, false}));
  for (FormatTag tag : {FormatTag::Bmp, FormatTag::Gif, FormatTag::Jpeg, FormatTag::Jpeg2000, FormatTag::Png, FormatTag::Tiff}) {
    const QByteArray bytes = image.representation(tag);
    // Each format's output, cut to its first third, must fail to decode with an ImageError.
    EXPECT_THROW(decodeBitmap(bytes.left(bytes.size() / 3)), ImageError) << int(tag);
  }
  EXPECT_THROW(decodeBitmap(QByteArray("hello")), ImageError);
  EXPECT_THROW(decodeBitmap(QByteArray()), ImageError);
  // A default Image holds no bitmap.
  EXPECT_EQ(Image().bitmapImageRep(), nullptr);
}

}  // namespace
}  // namespace fw

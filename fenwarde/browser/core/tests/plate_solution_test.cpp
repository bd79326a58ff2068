/*
 * Tests NGCFITSer, which reads a plate solution from FITS header cards, converts between image
 * pixels and RA/Dec, stores the solution as a binary record of big-endian doubles and reports the
 * object position, north angle and sky bounds. withCard varies one card of a real header, and
 * solved parses the result and sets a 100 by 100 image size before any conversion. Later cases
 * check that bad keywords clear an earlier solution, that keywords count only as card names, and
 * that bounds near a pole hold the whole image.
 */
#include "fenwarde/browser/core/plate_solution.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "common/atomic_file.h"

namespace fw {
namespace {

std::string realHeader() { return sky::ReadWholeFile(FENWARDE_BROWSER_TEST_DATA "/dss.14.29.56-62.41.05.hdr"); }

// The header with one card's value replaced (the card stays 80 characters).
std::string withCard(std::string header, const std::string& name, const std::string& value) {
  // FITS cards are 80 characters each; the loop visits card starts only, so text inside a card
  // never matches.
  for (size_t at = 0; at + 80 <= header.size(); at += 80) {
    // The name is padded to 8 columns, so "PLTDECS " does not match the PLTDECSN card.
    if (header.compare(at, 8, (name + "        ").substr(0, 8)) != 0) continue;
    std::string card = (name + "        ").substr(0, 8) + "= " + value;
    // Padding back to 80 keeps every later card at its offset.
    header.replace(at, 80, card.append(80 - card.size(), ' '));
    return header;
  }
  // A misspelt name fails the test instead of quietly leaving the header as it was.
  ADD_FAILURE() << name << " not in the header";
  return header;
}

NGCFITSer solved(const std::string& header) {
  NGCFITSer fitser;
  EXPECT_TRUE(fitser.parseFitsHeader(header));
  fitser.setImageSize(QSizeF(100, 100));
  return fitser;
}

TEST(PlateSolutionTest, ReadsTheRealHeader) {
  const NGCFITSer fitser = solved(realHeader());
  const WorldCoor& w = fitser.wcs();
  EXPECT_DOUBLE_EQ(w.plate_scale, 67.2);
  EXPECT_DOUBLE_EQ(w.x_pixel_offset, 8860);
  EXPECT_DOUBLE_EQ(w.ppo_coeff[2], 1.7661698338150E+05);
  EXPECT_DOUBLE_EQ(w.x_coeff[0], 6.7226158492105E+01);
  EXPECT_LT(w.plate_dec, 0);  // PLTDECSN '-'
  // Only the sign card changed, and the declination turns positive.
  EXPECT_GT(solved(withCard(realHeader(), "PLTDECSN", "'+'")).wcs().plate_dec, 0);
}

TEST(PlateSolutionTest, ConversionsInvertEachOther) {
  const NGCFITSer fitser = solved(realHeader());
  // The grid runs from -50 to 150 in steps of 12.5, so pixels beyond the 100 by 100 image must
  // round-trip too.
  for (double x = -50; x <= 150; x += 12.5)
    for (double y = -50; y <= 150; y += 12.5) {
      double ra = 0, dec = 0, xb = 0, yb = 0;
      fitser.convertPixel(x, y, ra, dec);
      fitser.covertRADeg(ra, dec, xb, yb);
      ASSERT_NEAR(xb, x, 1e-6);
      ASSERT_NEAR(yb, y, 1e-6);
    }
}

TEST(PlateSolutionTest, RecordIsBigEndianAndRoundTripsBitForBit) {
  NGCFITSer fitser = solved(realHeader());
  const QByteArray data = fitser.wcsData();
  // 440 bytes are 55 doubles of 8 bytes.
  ASSERT_EQ(data.size(), 440);
  const double objctx = fitser.wcs().objctx;
  std::uint64_t bits = 0;
  // The first 8 bytes, read big-endian, are objctx.
  for (int b = 0; b < 8; ++b) bits = bits << 8 | std::uint8_t(data[b]);
  EXPECT_EQ(std::bit_cast<double>(bits), objctx);

  NGCFITSer copy;
  EXPECT_TRUE(copy.loadWorldCoorData(data + QByteArray("extra bytes are ignored")));
  EXPECT_EQ(copy.wcsData(), data);
  // One byte short is rejected, and the failed load leaves no solution, not even the one loaded
  // before.
  EXPECT_FALSE(copy.loadWorldCoorData(data.left(439)));
  EXPECT_FALSE(copy.hasSolution());
  EXPECT_THROW(copy.objectCoord(), NoPlateSolution);
}

TEST(PlateSolutionTest, WithoutUsableKeywordsThereIsNoSolution) {
  for (const char* name : {"PLTRAH", "PLTDECS", "PLTSCALE", "XPIXELSZ", "YPIXELSZ", "PPO3", "PPO6", "AMDX1", "AMDY1"}) {
    NGCFITSer fitser = solved(realHeader());
    EXPECT_FALSE(fitser.parseFitsHeader(withCard(realHeader(), name, "'unreadable'"))) << name;
    // A failed parse drops the earlier solution instead of mixing old and new values.
    EXPECT_THROW(fitser.convertPixel(0, 0), NoPlateSolution) << "no mix with the older header: " << name;
  }
  EXPECT_FALSE(NGCFITSer().parseFitsHeader(withCard(realHeader(), "PLTSCALE", "0")));
  NGCFITSer kept = solved(realHeader());
  // An empty header keeps the current solution, but a fresh object has none, so the next line
  // gives false.
  EXPECT_TRUE(kept.parseFitsHeader(""));  // no header arrived: the solution stays
  EXPECT_FALSE(NGCFITSer().parseFitsHeader(""));
}

// Keywords are names in columns 1-8 of a card: a comment naming one, or " END " inside a
// comment, changes nothing; the header stops at the END card.
TEST(PlateSolutionTest, KeywordsAreCardsNotSubstrings) {
  const std::string real = realHeader();
  std::string decoy = real;
  auto card = [](std::string text) { return text.append(80 - text.size(), ' '); };
  // Inserted after the first card, so these decoys sit inside the header before its END card.
  decoy.insert(80, card("COMMENT OBJCTX  =   1.0 and PLTSCALE= 5.0, then END of the note") +
                       card("HISTORY PLTDECSN= '+' PPO3 = 1.0"));
  NGCFITSer a = solved(real), b = solved(decoy);
  EXPECT_EQ(a.wcsData(), b.wcsData());

  // Cards after END are not the header's.
  const size_t end = real.find("END     ");
  // A card after END that would change the scale is ignored.
  std::string after = real.substr(0, end) + card("END") + card("PLTSCALE=   99.0");
  EXPECT_EQ(solved(after).wcs().plate_scale, 67.2);
  // A FITS file: data after the header may hold line breaks.
  EXPECT_EQ(solved(real + std::string(2880, '\n')).wcsData(), a.wcsData());
  // One card a line reads the same.
  std::string lines;
  // Each card up to and including END (end + 80) on a line of its own.
  for (size_t at = 0; at < end + 80; at += 80) lines += real.substr(at, 80) + "\n";
  EXPECT_EQ(solved(lines).wcsData(), a.wcsData());
}

TEST(PlateSolutionTest, ObjectCoordIsTheObjectPlatePixel) {
  NGCFITSer fitser = solved(realHeader());
  const WorldCoor& w = fitser.wcs();
  // The forward model puts image x on plate x + offset + 0.5.
  EXPECT_EQ(fitser.objectCoord(), fitser.convertPixel(w.objctx - w.x_pixel_offset - 0.5, w.objcty - w.y_pixel_offset - 0.5));
  for (int size : {100, 2000, 301}) {
    const NGCCoord before = fitser.objectCoord();
    // Resizing keeps the object's sky position and puts it at the image centre within 1.5 pixels,
    // the odd size 301 included.
    fitser.updateWorldCoorUsingWidth(size, size + 10);
    EXPECT_EQ(fitser.objectCoord(), before);
    double x = 0, y = 0;
    fitser.covertRADeg(before.ra(), before.dec(), x, y);
    EXPECT_NEAR(x, size / 2.0, 1.5);
    EXPECT_NEAR(y, (size + 10) / 2.0, 1.5);
  }
}

TEST(PlateSolutionTest, NorthAngleKeepsItsQuadrant) {
  NGCFITSer fitser = solved(realHeader());
  const double upright = fitser.angleCorrection();
  EXPECT_LT(std::fabs(upright), 5);
  // The plate read with its rows reversed: north points down the image, which atan folded back up.
  WorldCoor flipped = fitser.wcs();
  // Negating the y pixel size and ppo_coeff[5] mirrors the rows.
  flipped.y_pixel_size = -flipped.y_pixel_size;
  flipped.ppo_coeff[5] = -flipped.ppo_coeff[5];
  QByteArray data;
  // The record is written by hand: each value from values() as 8 big-endian bytes, in that order.
  for (double d : flipped.values())
    for (int shift = 56; shift >= 0; shift -= 8) data.append(char(std::bit_cast<std::uint64_t>(d) >> shift));
  NGCFITSer down;
  ASSERT_TRUE(down.loadWorldCoorData(data));
  // Above 175 degrees, so the angle kept its quadrant and was not folded back near 0.
  EXPECT_GT(std::fabs(down.angleCorrection()), 175);
}

// The header moved to Dec +89 (or +89.97, the pole on the image) with a 1 degree image at the
// plate centre.
NGCFITSer nearPole(const std::string& minutes) {
  // The sign card is made positive and the degrees set to 89, placing the plate near the north
  // pole.
  std::string h = withCard(withCard(realHeader(), "PLTDECSN", "'+'"), "PLTDECD", "89");
  h = withCard(withCard(h, "OBJCTX", "6985"), "OBJCTY", "7008");
  NGCFITSer fitser = solved(withCard(h, "PLTDECM", minutes));
  fitser.updateWorldCoorUsingWidth(2100, 2100);
  return fitser;
}

TEST(PlateSolutionTest, BoundsHoldTheWholeImageNearAPole) {
  const NGCFITSer fitser = nearPole("0");
  const SkyBounds b = fitser.imageBounds();
  double highest = -90;
  // Every edge pixel is sampled in steps of 10 to find the highest declination on the border.
  for (double t = 0; t <= 2100; t += 10)
    for (auto [x, y] : {std::pair{t, 0.0}, {t, 2100.0}, {0.0, t}, {2100.0, t}}) {
      double ra = 0, dec = 0;
      fitser.convertPixel(x, y, ra, dec);
      highest = std::max(highest, dec);
    }
  EXPECT_GT(highest, 89.5);
  // The bounds must reach at least as far north as any sampled edge point.
  EXPECT_GE(b.decMax, highest);

  // Within 0.1 degree of the pole the probe stops short of it instead of wrapping past it.
  const NGCFITSer polar = nearPole("57");
  const NGCCoord object = polar.objectCoord();
  ASSERT_GT(object.dec(), 89.9);
  double x1 = 0, y1 = 0, xp = 0, yp = 0;
  polar.covertRADeg(object.ra(), object.dec(), x1, y1);
  polar.covertRADeg(0, 90, xp, yp);
  // The north angle matches the direction from the object's pixel to the pole's pixel within 0.5
  // degree.
  EXPECT_NEAR(polar.angleCorrection(), std::atan2(xp - x1, yp - y1) * 180 / std::numbers::pi, 0.5);

  const SkyBounds pole = polar.imageBounds();
  // With the pole on the image, the box spans every RA up to Dec 90.
  EXPECT_EQ(pole.decMax, 90);
  EXPECT_EQ(pole.raMin, 0);
  EXPECT_EQ(pole.raMax, 360);
  for (double ra : {0.0, 90.0, 181.0, 359.9})
    EXPECT_TRUE(NGCFITSer::boxContains(pole.raMin, pole.decMin, pole.raMax, pole.decMax, ra, 89.99)) << ra;
}

TEST(PlateSolutionTest, BoxTakesTheShortWayRound) {
  // raMin 350 above raMax 10 makes the box cross RA 0, so RA 0 is inside and 180 is not.
  EXPECT_TRUE(NGCFITSer::boxContains(350, 10, 10, 20, 0, 15));
  EXPECT_FALSE(NGCFITSer::boxContains(350, 10, 10, 20, 180, 15));
  EXPECT_FALSE(NGCFITSer::boxContains(350, 10, 10, 20, 0, 25));
  const QVariantMap region{{"RA Min", 10.0}, {"Dec Min", -5.0}, {"RA Max", 20.0}, {"Dec Max", 5.0}};
  EXPECT_TRUE(NGCFITSer::regionContains(region, 15, 0));
  EXPECT_FALSE(NGCFITSer::regionContains(region, 25, 0));
}

}  // namespace
}  // namespace fw

/*
 * Tests NGCCoord and NGCEmbellishedCoord. The setters round and wrap what they store, and the
 * parts and texts are read from those stored values, whole arcminutes included. Further cases
 * cover construction from parts, adding, distances, and archives that come back only as their own
 * class.
 */
#include "fenwarde/browser/core/sky_coord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace fw {
namespace {

TEST(NGCCoordTest, StoresQuantisedAndWrapped) {
  struct Case {
    double in;
    double out;
  };
  // One step is 1/2400 degree (about 0.000417), so 10.0002, under half a step above 10, rounds
  // down, while 10.00021 rounds up one step.
  for (const Case& c : {Case{360, 0}, {370, 10}, {-10, -10}, {10.0002, 10.0}, {10.00021, 10 + 1.0 / 2400}}) {
    NGCCoord coord;
    coord.setRa(c.in);
    EXPECT_DOUBLE_EQ(coord.ra(), c.out) << "setRa " << c.in;
  }
  // The poles stay where they are; beyond them the declination wraps with period 180.
  for (const Case& c : {Case{45.00001, 45}, {91, -89}, {90, 90}, {-90, -90}, {-100, 80}, {269, 89}}) {
    NGCCoord coord;
    coord.setDec(c.in);
    EXPECT_DOUBLE_EQ(coord.dec(), c.out) << "setDec " << c.in;
  }
}

TEST(NGCCoordTest, PartsAndTextsOfKnownPositions) {
  // 83.633 × 2400 = 200719.2, rounded to 200719 steps, so RA is stored as 83.6329166…, which reads
  // 5h 34m 31.9s.
  const NGCCoord crab(83.633, 22.0145);
  EXPECT_NEAR(crab.ra(), 83.6329166666, 1e-9);
  EXPECT_EQ(crab.raString(), "RA: 05h 34' 31.9\"");
  // The stored 52.2 seconds read as 52 in this form.
  EXPECT_EQ(crab.decString(), QString("Dec: +22\u00B0 00' 52\""));
  EXPECT_EQ(crab.string(), crab.raString() + " \r" + crab.decString());
  EXPECT_EQ(crab.description(), crab.raString() + " " + crab.decString());

  const NGCCoord south(0, -0.5);
  EXPECT_EQ(south.decSign(), -1);
  // Below the equator but under one degree: the sign part is -1 while decDeg is 0, giving "-00".
  EXPECT_EQ(south.decDeg(), 0);
  EXPECT_EQ(south.decMin(), 30);
  EXPECT_EQ(south.decString(), QString("Dec: -00\u00B0 30' 00\""));
}

// Floating remainders turned a whole arcminute into 59.999... seconds ("00' 60\""); the parts
// come from whole tenths and every whole arcminute reads as itself.
TEST(NGCCoordTest, WholeArcminutesNeverReadSixtySeconds) {
  // Every arcminute from 0 to 90 degrees, 5401 positions.
  for (int minutes = 0; minutes <= 90 * 60; ++minutes) {
    const NGCCoord c(0, minutes / 60.0);
    ASSERT_EQ(c.decDeg() * 60 + c.decMin(), minutes) << minutes;
    ASSERT_EQ(c.decSec(), 0) << minutes;
    ASSERT_TRUE(c.decShortString().endsWith(QString::asprintf("%02d' 00\"", minutes % 60))) << minutes;
  }
  // Every seventh tenth of a second over 24 hours (864000 tenths).
  for (int tenths = 0; tenths < 24 * 36000; tenths += 7) {
    const NGCCoord c(tenths / 2400.0, 0);
    ASSERT_EQ(c.raHour() * 36000 + c.raMin() * 600 + std::lround(c.raSec() * 10), tenths);
  }
  // Seconds rounded for the short form carry into the minutes.
  EXPECT_EQ(NGCCoord(0, 1 + 59.5 / 3600).decShortString(), QString("+01\u00B0 01' 00\""));
  // 59' 59.6" carries through the minutes to 1° 00' 00".
  EXPECT_EQ(NGCCoord(0, 59 / 60.0 + 59.6 / 3600).decShortString(), QString("+01\u00B0 00' 00\""));
}

TEST(NGCCoordTest, ConstructionFromParts) {
  const NGCCoord c = NGCCoord::coordWithRaHour(5, 34, 31.9, -1, 22, 0, 52.2);
  EXPECT_NEAR(c.ra(), (5 + 34 / 60.0 + 31.9 / 3600) * 15, 1e-12);
  EXPECT_NEAR(c.dec(), -(22 + 52.2 / 3600), 1e-12);
  NGCCoord d;
  // decDeg is -2, but only decSign sets the sign: 2° 30' south is -2.5.
  d.setRaHour(1, 0, 0, -1, -2, 30, 0);  // the sign comes from decSign only
  EXPECT_DOUBLE_EQ(d.dec(), -2.5);
  d.add(NGCCoord(359, 1));
  // RA 15 + 359 = 374, wrapped to 14; Dec -2.5 + 1 = -1.5.
  EXPECT_DOUBLE_EQ(d.ra(), 14);  // 15 + 359 wrapped
  EXPECT_DOUBLE_EQ(d.dec(), -1.5);
}

TEST(NGCCoordTest, Distances) {
  const NGCCoord a(123.456, -33.3);
  EXPECT_EQ(NGCCoord::distanceBetween(a, a), 0);  // the clamp keeps acos defined
  // Within 1e-11 rather than exact, since the degree constant falls short of pi/180 by about 4e-14
  // and 90 degrees multiply that.
  EXPECT_NEAR(NGCCoord::distanceBetween(NGCCoord(0, 0), NGCCoord(0, 90)), std::numbers::pi / 2, 1e-11);
  // The short way round gives 2 degrees, not 358.
  EXPECT_DOUBLE_EQ(NGCCoord::raChordLength(NGCCoord(359, 0), NGCCoord(1, 0)), 2);
  EXPECT_DOUBLE_EQ(NGCCoord::decChordLength(NGCCoord(0, -10), NGCCoord(0, 20)), 30);
}

TEST(NGCCoordTest, ArchivesRoundTripAsTheirOwnClass) {
  const NGCCoord plain(10.5, -20.25);
  const auto back = unarchiveObject(archiveObject(plain.archived()));
  ASSERT_TRUE(back);
  EXPECT_EQ(NGCCoord::fromArchived(*back), plain);
  // A plain coordinate's archive is not read back as a catalogue object.
  EXPECT_FALSE(NGCEmbellishedCoord::fromArchived(*back));

  NGCEmbellishedCoord object(10.684792, 41.269056);
  object.name = "NGC0224";
  object.otherName = "Messier 31";
  object.commonName = "\"Andromeda Galaxy\"";
  object.type = "Galaxy";
  object.constellation = "Andromeda";
  object.magnitude = 4.36;
  object.majorDia = 177.83;
  object.minorDia = 69.66;
  const auto archived = unarchiveObject(archiveObject(object.archived()));
  ASSERT_TRUE(archived);
  EXPECT_EQ(archived->className, "NGCEmbellishedCoord");
  EXPECT_EQ(NGCEmbellishedCoord::fromArchived(*archived), object);
  EXPECT_EQ(object.description(), "NGC0224: " + object.raString() + " " + object.decString());
}

}  // namespace
}  // namespace fw

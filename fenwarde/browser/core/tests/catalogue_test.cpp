/*
 * Tests the catalogue built from text lines: lookup by designation, the object name found at a
 * position, the built-in constellation and type tables with the user-defaults keys, and prettify.
 * One static catalogue of hand-made lines serves the lookup tests. Its lines include one that is
 * no catalogue line, one with only four numbers, one too short to reach its text columns and two
 * objects at the same position. The last tests reach the shared catalogue and check every line of
 * its built-in table against the two tables.
 */
#include "fenwarde/browser/core/catalogue.h"

#include <gtest/gtest.h>

#include <QDir>

#include "fenwarde/kit/string_helpers.h"

namespace fw {
namespace {

// A line in the catalogue's layout: numbers, then the columns at 55, 59, 66 and 87.
QString line(const QString& numbers, const QString& constellation, const QString& type,
             const QString& classification, const QString& names) {
  // leftJustified pads each field to its width, so the columns fall at 55, 59 (55 + 3 + 1), 66 (59
  // + 6 + 1) and 87 (66 + 20 + 1). It does not cut longer text, so an overlong field would shift
  // every later column.
  return numbers.leftJustified(55) + constellation.leftJustified(3) + " " + type.leftJustified(6) + " " +
         classification.leftJustified(20) + " " + names;
}

const NGCCatalog& fixture() {
  // A function-local static, so the catalogue is built once and every test reads the same lines.
  static const NGCCatalog catalogue(QStringList{
      "not a catalogue line",
      line("NGC0224: 10.684792 +41.269056 177.83 69.66 4.36", "And", "G", "",
           "NGC 0224 = Messier 031 \"Andromeda Galaxy\""),
      line("NGC2244: 97.98 4.94 24 0 4.8", "Mon", "*Cl", "", "missing in NED"),
      line("  ngc4258: 184.74 47.30 18.6 7.2 8.4", "CVn", "Zz", "SAB(s)bc", "Messier 106"),
      line("IC1000: 1 2 3 4", "Cra", "G", "", "four numbers only"),
      "IC2000: 200.5 -30.25 1 2 15.5",  // short: the columns read blank
      line("TWIN1: 300 10 1 1 1", "Cra", "G", "", ""),
      line("TWIN2: 300 10 1 1 1", "Cra", "G", "", ""),
  });
  return catalogue;
}

TEST(CatalogueTest, SearchByDesignation) {
  // Lower case and a trailing "#" still find NGC0224, and the name comes back as the line writes
  // it.
  const NGCEmbellishedCoord m31 = fixture().searchTable("ngc0224#");
  EXPECT_EQ(m31.name, "NGC0224");
  EXPECT_EQ(m31, NGCEmbellishedCoord::fromArchived(m31.archived()).value());
  // Compared with a coordinate built through the quantising setter, because the catalogue stores
  // the rounded RA and not the raw 10.684792.
  EXPECT_DOUBLE_EQ(m31.ra(), NGCCoord(10.684792, 0).ra());
  // Leading zeros are dropped from the numbers of the other name: "0224" gives "224" and "031"
  // gives "31".
  EXPECT_EQ(m31.otherName, "NGC 224 = Messier 31");
  EXPECT_EQ(m31.commonName, "\"Andromeda Galaxy\"");
  EXPECT_EQ(m31.constellation, "Andromeda");
  EXPECT_EQ(m31.type, "Galaxy");
  EXPECT_EQ(m31.galaxyClassification, "");
  EXPECT_DOUBLE_EQ(m31.magnitude, 4.36);
  EXPECT_DOUBLE_EQ(m31.majorDia, 177.83);
  EXPECT_DOUBLE_EQ(m31.minorDia, 69.66);

  const NGCEmbellishedCoord cluster = fixture().searchTable("NGC2244");
  // The "missing in NED" text is rewritten, and with no quoted name the common name reads ".....".
  EXPECT_EQ(cluster.otherName, "Not in NED");
  EXPECT_EQ(cluster.commonName, ".....");
  EXPECT_EQ(cluster.type, "Star cluster");
  EXPECT_EQ(cluster.constellation, "Monoceros");

  // Leading white space, an unknown type code and a classification.
  const NGCEmbellishedCoord m106 = fixture().searchTable("NGC4258");
  // The name keeps its leading spaces and lower case, yet "NGC4258" found it.
  EXPECT_EQ(m106.name, "  ngc4258");
  EXPECT_EQ(m106.constellation, "Canes Venatici");
  // An unknown type code passes through with the bracketed classification after it.
  EXPECT_EQ(m106.type, "Zz [SAB(s)bc]");
  EXPECT_EQ(m106.galaxyClassification, "[SAB(s)bc]");

  // A line that stops after its numbers still loads; its text columns read as empty strings.
  const NGCEmbellishedCoord shortLine = fixture().searchTable("IC2000");
  EXPECT_EQ(shortLine.name, "IC2000");
  EXPECT_EQ(shortLine.otherName, "");
  EXPECT_EQ(shortLine.commonName, ".....");
  EXPECT_EQ(shortLine.constellation, "");
  EXPECT_EQ(shortLine.type, "");
  // "Cra" maps to Crater, while the table holds "CrA" as Corona Australis: the codes are
  // case-sensitive.
  EXPECT_EQ(fixture().searchTable("TWIN1").constellation, "Crater");

  // Each miss returns a default object: "NGC22" is no prefix match, and IC1000 cannot be found by
  // name because it has only four numbers.
  for (const char* missing : {"NGC22", "IC1000", "NGC", "", "M999"})
    EXPECT_EQ(fixture().searchTable(missing), NGCEmbellishedCoord()) << missing;
}

TEST(CatalogueTest, SearchByPosition) {
  const NGCCatalog& c = fixture();
  EXPECT_EQ(c.findObjectNameAtCoord(NGCCoord(10.684792, 41.269056)), "NGC0224");
  // 0.05 arcminute (3 arcseconds) off still names the object itself, without "#".
  EXPECT_EQ(c.findObjectNameAtCoord(NGCCoord(10.684792, 41.269056 + 0.05 / 60)), "NGC0224");
  // One degree off gives the nearest name with "#", which prettify shows as "Vicinity".
  EXPECT_EQ(c.findObjectNameAtCoord(NGCCoord(10.684792, 42.269056)), "NGC0224#");
  EXPECT_EQ(c.findObjectNameAtCoord(NGCCoord(200.5, -30.25)), "IC2000");   // a short line
  // Both twins are 0.5 degree away; the earlier line wins.
  EXPECT_EQ(c.findObjectNameAtCoord(NGCCoord(300.5, 10)), "TWIN1#");      // the earlier of a tie
  // Found by position although a search by its name fails: two numbers are enough here.
  EXPECT_EQ(c.findObjectNameAtCoord(NGCCoord(1, 2)), "IC1000");           // RA and Dec suffice
  // Without a readable line the result is an empty string.
  EXPECT_EQ(NGCCatalog(QStringList{"nothing", ""}).findObjectNameAtCoord(NGCCoord()), "");
}

TEST(CatalogueTest, BuiltInTablesAndCatalogue) {
  EXPECT_EQ(NGCCatalog::celestialAbbreviationTable().size(), 113);
  EXPECT_EQ(NGCCatalog::celestialObjectTypeTable().size(), 66);
  EXPECT_EQ(NGCCatalog::celestialAbbreviationTable().value("CrA"), "CORONA AUSTRALIS");
  // The abbreviation table also holds survey descriptions, not only constellations.
  EXPECT_EQ(NGCCatalog::celestialAbbreviationTable().value("DSS1 description"),
            "Red in North, blue in South, 1.7 arcsec/pixel");
  const QStringList& keys = NGCCatalog::userDefaultsKeys();
  EXPECT_EQ(keys.size(), 30);
  EXPECT_EQ(keys.first(), "Camera Angle Correction BOOL");
  EXPECT_EQ(keys.last(), "Opacity Using Magnitude");

  const NGCCatalog& shared = NGCCatalog::shared();
  // The Cameras folder is expected to exist once the shared catalogue has been reached.
  EXPECT_TRUE(QDir(appSupportPath() + "/Cameras").exists());
  EXPECT_EQ(shared.builtinCelestialObjectTable().first().left(5), "M001:");
  // Every constellation and type code of the resource is one of the tables'.
  for (const QString& text : shared.builtinCelestialObjectTable()) {
    // The same column positions, 55 and 59, that line() writes.
    ASSERT_TRUE(NGCCatalog::celestialAbbreviationTable().contains(text.mid(55, 3))) << text.toStdString();
    ASSERT_TRUE(NGCCatalog::celestialObjectTypeTable().contains(text.mid(59, 6).trimmed())) << text.toStdString();
  }
  const NGCEmbellishedCoord m31 = shared.searchTable("M031");
  EXPECT_EQ(m31.otherName, "NGC 224");
  EXPECT_EQ(m31.commonName, "\"Andromeda Galaxy\"");
  // An object's own position gives its name back, without "#".
  EXPECT_EQ(shared.findObjectNameAtCoord(m31), "M031");
}

TEST(CatalogueTest, Prettify) {
  // Every "M" becomes "Messier ", as "MM" shows. Leading zeros are dropped, and "#" becomes "
  // Vicinity".
  const char* cases[][2] = {{"M001", "Messier 1"},           {"NGC7000#", "NGC 7000 Vicinity"},
                            {"NGC0224", "NGC 224"},          {"M031", "Messier 31"},
                            {"IC0342#", "IC 342 Vicinity"},  {"NGC0010", "NGC 10"},
                            {"MM", "Messier Messier "},      {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(prettify(c[0]), c[1]) << c[0];
  // A null string stays null rather than becoming an empty one.
  EXPECT_TRUE(prettify(QString()).isNull());
}

}  // namespace
}  // namespace fw

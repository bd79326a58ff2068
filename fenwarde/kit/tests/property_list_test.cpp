/*
 * Checks property-list serializing and parsing in the XML and binary formats, and the archive
 * layer built on them. Sample holds one value of each supported type, nested lists and maps
 * included. The tests round-trip it, check key order in XML, give the parser damaged input and
 * give unarchiveObject foreign or damaged data.
 */
#include "fenwarde/kit/property_list.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPointF>
#include <QTimeZone>

#include "fenwarde/kit/archive.h"

namespace fw {
namespace {

QVariantMap Sample() {
  return {{"name", "M 33"},
          {"count", qint64(-7)},
          {"zoom", 2.5},
          {"on", true},
          {"blob", QByteArray("\x00\x01\xff", 3)},
          {"when", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)},
          {"list", QVariantList{qint64(1), "two", QVariantMap{{"three", 3.0}}}}};
}

TEST(PropertyList, RoundTripsEveryTypeInBothFormats) {
  for (PropertyListFormat format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
    const QByteArray bytes = serializePropertyList(Sample(), format);
    QString error;
    const QVariant back = parsePropertyList(bytes, &error);
    ASSERT_TRUE(back.isValid()) << error.toStdString();
    EXPECT_EQ(back.toMap(), Sample());
    // Equality alone might not catch a qint64 coming back as a double, so the type is checked as
    // well.
    EXPECT_EQ(back.toMap().value("count").typeId(), QMetaType::LongLong);  // integers stay integers
    EXPECT_EQ(back.toMap().value("zoom").typeId(), QMetaType::Double);
    EXPECT_EQ(isBinaryPropertyList(bytes), format == PropertyListFormat::Binary);
  }
}

TEST(PropertyList, LeadingKeysComeFirstThenAscending) {
  const QByteArray xml = serializePropertyList(QVariantMap{{"b", 1}, {"a", 2}, {"Identifier", "x"}, {"c", 3}},
                                               PropertyListFormat::Xml, {"Identifier"});
  const qsizetype id = xml.indexOf("<key>Identifier"), a = xml.indexOf("<key>a"),
                  b = xml.indexOf("<key>b"), c = xml.indexOf("<key>c");
  EXPECT_LT(id, a);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
}

TEST(PropertyList, DamagedInputGivesAnInvalidValueAndAReason) {
  const QByteArray good = serializePropertyList(Sample(), PropertyListFormat::Binary);
  const QByteArray xml = serializePropertyList(Sample(), PropertyListFormat::Xml);
  // Half of each valid encoding, a bare binary header, a dict with a key and no value, and empty
  // input.
  for (const QByteArray& bad : {good.left(good.size() / 2), xml.left(xml.size() / 2), QByteArray("bplist00"),
                                QByteArray("<plist><dict><key>a</key></plist>"), QByteArray()}) {
    QString error;
    EXPECT_FALSE(parsePropertyList(bad, &error).isValid()) << bad.toStdString();
    EXPECT_FALSE(error.isEmpty());
  }
}

TEST(PropertyList, UnsupportedTypesThrow) {
  // A point has no property-list type, so serializing it throws instead of dropping the key.
  EXPECT_THROW(serializePropertyList(QVariantMap{{"p", QPointF(1, 2)}}, PropertyListFormat::Xml),
               std::invalid_argument);
}

TEST(Archive, ColourRoundTripsAndForeignOrDamagedArchivesReadAsNil) {
  const Colour colour{0.25, 0.5, 0.75, 1.0};
  const QByteArray data = archiveObject(colour.archived());
  const auto back = unarchiveObject(data);
  ASSERT_TRUE(back);
  EXPECT_EQ(Colour::fromArchived(*back), colour);

  QVariantMap wrongType = colour.archived().fields;
  wrongType["red"] = "0.25";
  wrongType["class"] = "Colour";
  wrongType["version"] = qint64(1);
  QVariantMap unknown{{"class", "NSColor"}, {"version", qint64(1)}};
  QVariantMap missing{{"class", "Colour"}, {"version", qint64(1)}, {"red", 1.0}};
  const QByteArray keyed = serializePropertyList(
      QVariantMap{{"$archiver", "NSKeyedArchiver"}, {"$version", qint64(100000)}}, PropertyListFormat::Binary);
  // Each case must read as nothing: a field of the wrong type, an unknown class, missing fields, a
  // keyed archive, a truncated archive, the right fields in XML, and an archive padded past
  // kMaxArchiveBytes.
  const QByteArray cases[] = {
      serializePropertyList(wrongType, PropertyListFormat::Binary),
      serializePropertyList(unknown, PropertyListFormat::Binary),
      serializePropertyList(missing, PropertyListFormat::Binary),
      keyed,
      data.left(data.size() - 3),
      serializePropertyList(colour.archived().fields, PropertyListFormat::Xml),
      data + QByteArray(kMaxArchiveBytes, '\0'),
  };
  for (const QByteArray& c : cases) EXPECT_FALSE(unarchiveObject(c).has_value());
}

}  // namespace
}  // namespace fw

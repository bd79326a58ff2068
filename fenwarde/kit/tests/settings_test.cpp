/*
 * Checks UserDefaults and ParamDict. DefaultsTest gives each test a temporary directory, and
 * stored() parses the written file directly, so tests see the types actually saved. The ParamDict
 * tests cover number conversion, the text form of rectangles and points, and copying chosen keys
 * from another map.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fenwarde/kit/param_dict.h"
#include "fenwarde/kit/property_list.h"
#include "fenwarde/kit/user_defaults.h"

namespace fw {
namespace {

class DefaultsTest : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  QString path() const { return dir_.filePath("Fenwarde.plist"); }
  QVariantMap stored() const {
    QFile f(path());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return parsePropertyList(f.readAll()).toMap();
  }
};

TEST_F(DefaultsTest, AReadWithADefaultStoresItOnceAndLaterDefaultsDoNotWin) {
  {
    UserDefaults d(path());
    EXPECT_EQ(d.integerForKey("JPEG Quality", 85), 85);
    // The key already holds 85 from the line above, so this fallback of 10 is neither stored nor
    // returned.
    EXPECT_EQ(d.integerForKey("JPEG Quality", 10), 85);
    EXPECT_DOUBLE_EQ(d.floatForKey("Zoom", 1.5), 1.5);
    EXPECT_EQ(d.stringForKey("Survey", "poss2ukstu_red"), "poss2ukstu_red");
    ASSERT_TRUE(d.synchronize());
  }
  const QVariantMap file = stored();
  EXPECT_EQ(file.value("JPEG Quality").typeId(), QMetaType::LongLong);
  EXPECT_EQ(file.value("Zoom").typeId(), QMetaType::Double);
  UserDefaults again(path());
  EXPECT_EQ(again.integerForKey("JPEG Quality"), 85);  // a reader without a default sees it
  // Zoom was stored as the real 1.5 and reads as the integer 1.
  EXPECT_EQ(again.integerForKey("Zoom"), 1);           // another stored type converts
}

TEST_F(DefaultsTest, DictionariesAndParametersRoundTrip) {
  UserDefaults d(path());
  const QVariantMap fallback{{"a", qint64(1)}};
  EXPECT_EQ(d.dictionaryForKey("Dict", fallback), fallback);
  // Dict now holds a map, so this empty fallback does not replace it.
  EXPECT_EQ(d.dictionaryForKey("Dict", {}), fallback);
  const Colour red{1, 0, 0, 1};
  auto read = d.parametersForKey("Grid Colour", red.archived());
  ASSERT_TRUE(read);
  EXPECT_EQ(Colour::fromArchived(*read), red);
  d.setObject(QByteArray("not an archive"), "Broken");
  // Bytes that are not an archive read as nothing, not as the fallback, because the key already
  // exists.
  EXPECT_FALSE(d.parametersForKey("Broken", red.archived()));
}

TEST(ParamDict, NumbersConvertAndMissingKeysReadZero) {
  ParamDict p;
  p.setDouble(-2.7, "d");
  p.setInt(3, "i");
  p.setBool(true, "b");
  p.insert("s", "12.5");
  p.insert("junk", QVariantList{1});
  struct Case {
    const char* key;
    int asInt;
    double asDouble;
    bool asBool;
  };
  // Conversions drop the fraction: -2.7 reads as int -2 and the text 12.5 as int 12. A list reads
  // as zero and false, the same as a missing key.
  const Case cases[] = {{"d", -2, -2.7, true}, {"i", 3, 3, true},         {"b", 1, 1, true},
                        {"s", 12, 12.5, true}, {"junk", 0, 0, false},     {"missing", 0, 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(p.intForKey(c.key), c.asInt) << c.key;
    EXPECT_DOUBLE_EQ(p.doubleForKey(c.key), c.asDouble) << c.key;
    EXPECT_EQ(p.boolForKey(c.key), c.asBool) << c.key;
  }
  EXPECT_FALSE(p.parameterForKey("missing"));
  p.setParameter(Colour{0.1, 0.2, 0.3, 0.4}.archived(), "colour");
  EXPECT_EQ(Colour::fromArchived(*p.parameterForKey("colour")), (Colour{0.1, 0.2, 0.3, 0.4}));
}

TEST(ParamDict, RectanglesAndPointsInTheirTextForm) {
  ParamDict p;
  p.setRect(QRectF(1.5, -2, 300, 0.1), "r");
  p.setPoint(QPointF(0.5, 1e-7), "pt");
  EXPECT_EQ(p.value("r").toString(), "{{1.5, -2}, {300, 0.1}}");
  EXPECT_EQ(p.value("pt").toString(), "{0.5, 1e-07}");
  EXPECT_EQ(p.rectForKey("r"), QRectF(1.5, -2, 300, 0.1));
  EXPECT_EQ(p.pointForKey("pt"), QPointF(0.5, 1e-7));
  // Each bad string yields an empty rectangle: one missing a number, one with trailing text, one
  // unclosed, an empty one and a non-numeric one. Surrounding spaces alone are allowed.
  for (const char* bad : {"{1, 2}", "{{1, 2}, {3}}", "{{1,2},{3,4}} x", "{{1,2},{3,4", "", "{{a, 2}, {3, 4}}"})
    EXPECT_EQ(rectFromString(bad), QRectF()) << bad;
  EXPECT_EQ(rectFromString(" {{1,2},{3,4}} "), QRectF(1, 2, 3, 4));
  EXPECT_EQ(pointFromString("{1,2"), QPointF());
}

TEST(ParamDict, AddEntriesCopiesOnlyListedKeysTheSourceHolds) {
  ParamDict target{{"keep", 1}, {"over", 2}};
  const QVariantMap source{{"over", 20}, {"new", 30}, {"unlisted", 40}};
  // Only over and new are copied: over replaces 2 with 20, absent is not in the source, and
  // unlisted is not in the list.
  target.addEntriesFromDictionary(source, {"over", "new", "absent"});
  EXPECT_EQ(target, (QVariantMap{{"keep", 1}, {"over", 20}, {"new", 30}}));
}

}  // namespace
}  // namespace fw

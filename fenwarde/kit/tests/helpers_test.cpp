/*
 * Checks the string, rounding, path, print-layout and key-state helpers against fixed inputs, with
 * each test standing alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fenwarde/kit/app_helpers.h"
#include "fenwarde/kit/string_helpers.h"

namespace fw {
namespace {

TEST(Strings, Tests) {
  EXPECT_TRUE(startsWithString("M033_demo", "M033"));
  EXPECT_FALSE(startsWithString("M033_demo", "033"));
  // An empty prefix does not count as a match.
  EXPECT_FALSE(startsWithString("M033_demo", ""));
  EXPECT_TRUE(isEmptyString(""));
  EXPECT_FALSE(isEmptyString("x"));
  EXPECT_TRUE(containsString("NGC 224", "C 2"));
  EXPECT_EQ(compressSpaces("M     31  and   M 33"), "M 31 and M 33");
}

TEST(Stepper, RoundsToWholeIncrementsHalfAwayFromZero) {
  struct Case {
    float value, increment, expected;
  };
  // 0.75 / 0.5 = 1.5 increments, which rounds away from zero to 2, giving 1.0; -0.75 likewise
  // gives -1.0. A zero increment returns the value unchanged.
  const Case cases[] = {{0.74f, 0.5f, 0.5f}, {0.75f, 0.5f, 1.0f}, {-0.75f, 0.5f, -1.0f},
                        {1.5f, 0.5f, 1.5f},  {0.3f, 0.0f, 0.3f}};
  for (const Case& c : cases) EXPECT_EQ(roundToIncrement(c.value, c.increment), c.expected) << c.value;
}

TEST(Paths, ApplicationSupportAndExistence) {
  EXPECT_EQ(appSupportPath(), qEnvironmentVariable("XDG_DATA_HOME") + "/Fenwarde");
  QTemporaryDir dir;
  EXPECT_TRUE(isDirectoryPath(dir.path()));
  EXPECT_TRUE(asFilePathExists(dir.path()));
  EXPECT_FALSE(asFilePathExists(dir.filePath("none")));
  // setCreator reports false for a file that does not exist.
  EXPECT_FALSE(setCreator(dir.filePath("none"), "Fnwd"));
}

TEST(PrintInfo, SquareIsPortrait) {
  PrintInfo info;
  // Equal sides count as portrait, and a size one point wider becomes landscape.
  info.setOrientationForSize(QSizeF(100, 100));
  EXPECT_EQ(info.layout.orientation(), QPageLayout::Portrait);
  info.setOrientationForSize(QSizeF(101, 100));
  EXPECT_EQ(info.layout.orientation(), QPageLayout::Landscape);
  // setMargin sets all four margins to the same value.
  info.setMargin(20);
  EXPECT_EQ(info.layout.margins(), QMarginsF(20, 20, 20, 20));
}

TEST(Modifiers, OutsideAnyEventNoKeyIsHeld) {
  EXPECT_FALSE(optionKey());
  EXPECT_FALSE(shiftKey());
}

}  // namespace
}  // namespace fw

// The preferences window's page heights and the colour-skin panel filter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fenwarde/browser/core/documents.h"
#include "fenwarde/browser/preferences/preferences_window.h"

namespace fw {
namespace {

// One QApplication serves the whole process and is built on the first call. argc and argv are
// static because QApplication keeps references to them.
QApplication& app() {
  static int argc = 1;
  static char name[] = "preferences_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
  return application;
}

TEST(PreferencesWindow, PagesSetHeightsFromTheNaturalFrameKeepingTheTopEdge) {
  app();
  auto* page = new QWidget;
  page->setMinimumSize(300, 200);
  // The two null pages become empty widgets, so all three tags still have a page.
  PreferencesWindow window(page, nullptr, nullptr);
  window.show();
  const QRect natural = window.naturalFrame();
  window.applicationDidFinishLaunching();
  // applicationDidFinishLaunching checked the cache button, so its identifier is reported.
  EXPECT_EQ(window.selectedItemIdentifier(), "cache identifier");
  struct Case { int tag; int loss; };
  // Tag 2 is repeated to show heights don't compound. Tag 7 is unknown and gives the natural
  // height. The final 0 goes back from there to natural - 10.
  const Case cases[] = {{0, 10}, {1, 75}, {2, 70}, {2, 70}, {7, 0}, {0, 10}};
  for (const Case& c : cases) {
    // Animation is off so that the checks below can read the final height right after the call.
    window.toolbarItemClicked(c.tag, false);
    EXPECT_EQ(window.frameGeometry().height(), natural.height() - c.loss) << c.tag;
    EXPECT_EQ(window.frameGeometry().top(), natural.top()) << c.tag;
    // An unknown tag leaves the page as it was, so the page is checked only for 0 to 2.
    if (c.tag < 3) {
      EXPECT_EQ(window.currentPage(), c.tag);
    }
  }
}

TEST(PreferencesWindow, ColourSkinPanelShowsFoldersAndSkinsOnly) {
  QTemporaryDir dir;
  const auto document = [&](const QString& name, const QString& type) {
    const QString path = QDir(dir.path()).filePath(name);
    writeDocument(path, {{kFenwardeIdentifierKey, type}});
    return path;
  };
  // A property list without the identifier key, which the filter must reject.
  QFile plain(QDir(dir.path()).filePath("plain.xml"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.write("<plist/>");
  plain.close();
  QDir(dir.path()).mkdir("folder");
  struct Case { QString path; bool shown; };
  const Case cases[] = {
      {QDir(dir.path()).filePath("folder"), true},
      {document("skin.xml", kColorFileType), true},
      {document("snapshot.xml", kSnapshotFileType), false},
      {document("entry.xml", kCacheFileType), false},
      {document("picture.xml", kPictureArchiveFileType), false},
      {plain.fileName(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(colorSkinPanelShouldShow(c.path), c.shown) << c.path.toStdString();
}

}  // namespace
}  // namespace fw

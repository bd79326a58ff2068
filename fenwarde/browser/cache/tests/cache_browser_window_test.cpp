// The cache browser window: links on the folder and on whole entry names; a click opens the
// entry through the link notification, with Option reveals it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>

#include "fenwarde/browser/cache/cache_browser_window.h"
#include "fenwarde/browser/cache/cache_listing.h"
#include "fenwarde/browser/cache/cache_settings_page.h"
#include "fenwarde/kit/user_defaults.h"
#include "fenwarde/kit/widgets/widget_helpers.h"
#include "fenwarde/browser/core/plate_solution.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/param_dict.h"

namespace fw {
namespace {

// One QApplication serves every test in the binary; argc and argv are static because QApplication
// keeps referring to them for as long as it lives.
QApplication& app() {
  static int argc = 1;
  static char name[] = "cache_browser_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
  return application;
}

// Walks every fragment of every block and records each anchored fragment as "href=text"; the href
// is percent-decoded so it can be compared directly with a folder path.
QStringList anchorsOf(QTextBrowser* text) {
  QStringList anchors;
  for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isAnchor())
        anchors << QUrl::fromPercentEncoding(it.fragment().charFormat().anchorHref().toUtf8()) + "=" +
                       it.fragment().text();
  return anchors;
}

// With an empty cache folder, the only link in the text is the folder path itself.
TEST(CacheBrowserWindow, LinksOpenRevealAndFollowTheCache) {
  app();
  QTemporaryDir dir;
  CacheSettings settings;
  settings.folderPath = dir.path();
  ImageCache cache(settings, {});
  cache.scanForCacheFiles();
  QStringList revealed;
  DesktopHooks hooks;
  hooks.revealPath = [&](const QString& p) { revealed << p; };
  CacheBrowserWindow window(cache, hooks);
  EXPECT_EQ(anchorsOf(window.textView()), QStringList{"cacheFolderPath=" + dir.path()});

  // A small image for the entry, stored with zeroed world-coordinate bytes of the serialised size.
  BitmapRep bitmap({4, 4, 8, 1, false, false, false});
  ParamDict request;
  request.setParameter(NGCCoord(10, 20).archived(), kDssCoordKey);
  request.insert("Name", QString("M031"));
  request.insert("Image Data", Image(std::make_shared<BitmapRep>(bitmap)).PNGRepresentation());
  request.insert(kDssWorldCoorKey, QByteArray(WorldCoor::kSerialisedSize, '\0'));
  const QString path = cache.store(request).path;  // its folder notice rebuilds the text
  // Lets queued notices reach the window before its text is checked.
  app().processEvents();
  const QString name = QFileInfo(path).fileName();
  // The new entry is linked under its whole file name, so both the href and the visible text equal
  // that name.
  EXPECT_EQ(anchorsOf(window.textView()), (QStringList{"cacheFolderPath=" + dir.path(), name + "=" + name}));

  QStringList opened;
  Subscription clicks = NotificationCenter::defaultCenter().subscribe(
      kLinkClickedNotification, nullptr, [&](const Notification& n) { opened << n.userInfo["Path"].toString(); });
  // A plain click on an entry posts the link notification with its full path, and an Option click
  // reveals the entry instead; a plain click on the folder link reveals the folder. So only the
  // entry path is opened, and the reveals come in click order.
  window.linkClicked(name, false);
  window.linkClicked(name, true);
  window.linkClicked(kCacheFolderLink, false);
  EXPECT_EQ(opened, QStringList{path});
  EXPECT_EQ(revealed, (QStringList{path, dir.path()}));
}

// Tags 3 and 4 enable the quality controls, tag 6 enables the TIFF popup, and tag 5 enables
// neither. Each selection reaches both the defaults and the cache settings at once.
TEST(CacheSettingsPage, FormatEnablesItsOptionsAndEveryChangeIsSaved) {
  app();
  QTemporaryDir dir;
  UserDefaults defaults(dir.filePath("defaults.plist"));
  CacheSettings settings = CacheSettings::load(defaults);  // the defaults, written back
  settings.folderPath = dir.path();
  ImageCache cache(settings, {});
  CacheSettingsPage page(cache, defaults, {});
  struct Case { int tag; bool quality, tiff; };
  for (const Case& c : {Case{3, true, false}, Case{4, true, false}, Case{6, false, true}, Case{5, false, false}}) {
    tavrelSelectItemWithTag(page.formatPopup(), c.tag);
    EXPECT_EQ(page.qualitySlider()->isEnabled(), c.quality) << c.tag;
    EXPECT_EQ(page.qualityText()->isEnabled(), c.quality) << c.tag;
    EXPECT_EQ(page.tiffPopup()->isEnabled(), c.tiff) << c.tag;
    EXPECT_EQ(defaults.integerForKey("cache compression format tag"), c.tag);
    EXPECT_EQ(cache.settings().formatTag, c.tag);
  }
  // Moving the slider updates the text field and is saved as the JPEG percent.
  page.qualitySlider()->setValue(42);
  EXPECT_EQ(page.qualityText()->value(), 42);
  EXPECT_EQ(defaults.floatForKey("cache jpeg compression percent"), 42);
  // The defaults end up holding the folder given to the cache, not the one load returned.
  EXPECT_EQ(defaults.stringForKey("cache folder path"), dir.path());
}

}  // namespace
}  // namespace fw

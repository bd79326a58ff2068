// The cache's index, listing and store over real folders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "fenwarde/browser/cache/cache_listing.h"
#include "fenwarde/browser/cache/image_cache.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/browser/core/plate_solution.h"
#include "fenwarde/kit/image.h"
#include "fenwarde/kit/param_dict.h"
#include "fenwarde/kit/property_list.h"
#include "fenwarde/kit/worker_thread.h"

namespace fw {
namespace {

// An 8×6 three-channel bitmap has rows of 24 bytes; each byte x*10+y differs from the others and
// stays under 256 (the largest is 23*10+5 = 235), so the PNG is not trivially uniform.
QByteArray smallPng() {
  BitmapLayout layout{8, 6, 8, 3, false, false, false};
  auto bitmap = std::make_shared<BitmapRep>(layout);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 24; ++x) bitmap->rowData(0, y)[x] = uint8_t(x * 10 + y);
  return Image(bitmap).PNGRepresentation();
}

// A query dictionary: its centre is archived under the coordinate key, along with its size, survey
// and object name.
ParamDict query(double ra, double dec, double w, double h, int survey, const QString& name) {
  ParamDict q;
  q.setParameter(NGCCoord(ra, dec).archived(), kDssCoordKey);
  q.setDouble(w, kDssWidthKey);
  q.setDouble(h, kDssHeightKey);
  q.setInt(survey, kDssSurveyIdKey);
  q.insert("Name", name);
  return q;
}

// Adds what store needs beyond the query: the PNG bytes and zeroed world coordinates of the
// serialised size.
ParamDict storable(const ParamDict& q) {
  ParamDict request = q;
  request.insert("Image Data", smallPng());
  request.insert(kDssWorldCoorKey, QByteArray(WorldCoor::kSerialisedSize, '\0'));
  return request;
}

// Returns empty bytes for a file that cannot be opened, so comparisons still work when a file is
// missing.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets its own temporary cache folder, which is removed when the test ends.
class CacheTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  CacheSettings settingsFor() {
    CacheSettings s;
    s.folderPath = dir.path();
    return s;
  }
};

// Spaces and slashes become "_", so "NGC 224/../x" keeps its dots but no separator survives; a
// leading dot becomes "_"; an empty name stays empty.
TEST_F(CacheTest, FileNamesKeepSafeCharactersOnly) {
  struct Case { const char* name; const char* safe; };
  const Case cases[] = {{"M033", "M033"}, {"NGC 224/../x", "NGC_224_.._x"}, {".hidden", "_hidden"},
                        {"a#+-_.b", "a#+-_.b"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(fileNameSafe(c.name), c.safe) << c.name;
}

// Three identical stores made in quick succession share a timestamp, so uniqueEntryPath must tell
// them apart, and each one gets its own record.
TEST_F(CacheTest, SameSecondStoresGetUniqueNames) {
  ImageCache cache(settingsFor(), {});
  cache.scanForCacheFiles();
  const ParamDict q = storable(query(10, 20, 15, 15, 2, "M031"));
  const QString first = cache.store(q).path, second = cache.store(q).path, third = cache.store(q).path;
  ASSERT_FALSE(first.isEmpty());
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_EQ(cache.index().records().size(), 3);
}

// Two failures are tried: one request lacks world coordinates, the other has image bytes that do
// not decode. Each reports with the prettified name "Messier 31" and leaves the folder listing,
// the index file bytes and the record count as they were.
TEST_F(CacheTest, FailedStoreChangesNothing) {
  ImageCache cache(settingsFor(), {});
  QString status;
  cache.informUser = [&](const QString& m) { status = m; };
  cache.scanForCacheFiles();
  ASSERT_FALSE(cache.store(storable(query(10, 20, 15, 15, 2, "M031"))).path.isEmpty());
  const QStringList before = QDir(dir.path()).entryList(QDir::Files);
  const QByteArray index = readAll(cache.cacheIndexFilePath());

  ParamDict noPlate = storable(query(10, 20, 15, 15, 2, "M031"));
  noPlate.remove(kDssWorldCoorKey);
  ParamDict damaged = storable(query(10, 20, 15, 15, 2, "M031"));
  damaged.insert("Image Data", QByteArray("GIF89a cut"));
  for (const ParamDict& bad : {noPlate, damaged}) {
    EXPECT_TRUE(cache.store(bad).path.isEmpty());
    EXPECT_TRUE(status.startsWith("\"Messier 31\" could not be saved to Cache (")) << status.toStdString();
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
  EXPECT_EQ(readAll(cache.cacheIndexFilePath()), index);
  EXPECT_EQ(cache.index().records().size(), 1);
}

TEST_F(CacheTest, ReplacedEntryIsReadAgainDespiteTheIndex) {
  ImageCache cache(settingsFor(), {});
  cache.scanForCacheFiles();
  const QString path = cache.store(storable(query(10, 20, 15, 15, 2, "M031"))).path;
  // The same file rewritten later with another centre.
  QThread::msleep(20);
  QVariantMap entry = parsePropertyList(readAll(path)).toMap();
  entry.insert(kDssCoordKey, archiveObject(NGCCoord(50, -10).archived()));
  writeDocument(path, entry);
  ImageCache again(settingsFor(), {});
  again.scanForCacheFiles();
  EXPECT_EQ(again.scanCacheForMatch(query(50, -10, 15, 15, 2, "x")), path);
  EXPECT_TRUE(again.scanCacheForMatch(query(10, 20, 15, 15, 2, "x")).isEmpty());
}

// The bundled "M033_demo.xml" answers an M033 query of survey 2, but because it lies outside the
// cache folder, trashEntry refuses it and the file stays.
TEST_F(CacheTest, TrashNeverLeavesTheCacheFolder) {
  QTemporaryDir bundle;
  QFile demo(QDir(bundle.path()).filePath("M033_demo.xml"));
  ASSERT_TRUE(demo.open(QIODevice::WriteOnly));
  demo.write("x");
  demo.close();
  ImageCache cache(settingsFor(), bundle.path());
  cache.scanForCacheFiles();
  const QString found = cache.scanCacheForMatch(query(23.46, 30.66, 15, 15, 2, "M033"));
  EXPECT_EQ(found, demo.fileName());
  EXPECT_FALSE(cache.trashEntry(found));
  EXPECT_TRUE(QFile::exists(found));
}

TEST_F(CacheTest, ListingCutsNamesAndLinksWholeOnes) {
  CacheIndex index;
  const QString folder = dir.path();
  const QString shortName = folder + "/M031_2026-12-13_071500.xml";
  const QString longName = folder + "/An_object_with_a_very_long_name_2026-12-13_071500.xml";
  index.add(shortName, query(10.684792, 41.269056, 15.4, 15.5, 1, "M031"));
  index.add(longName, query(0, -1, 30, 30, 9, "x"));
  const CacheListing listing = cacheListing(folder, index);
  // The listing separates lines with '\r'; the header and a blank line come first, then the
  // entries ordered by name.
  const QStringList lines = listing.text.split('\r');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], "Cache Folder Path: " + folder);
  EXPECT_EQ(lines[1], "");
  // The long name is cut to 32 characters and the short one padded to the same width. An unknown
  // survey id shows as "survey 9", while survey 1 shows its title.
  EXPECT_EQ(lines[2].toStdString(), "An_object_with_a_very_long_name_ RA: 00h 00' 00.0\" Dec: -01° 00' 00\"  "
                      "survey 9            30.0x30.0 arcmin   0.0 MB");
  // The RA trace: 10.684792° / 15 = 0.712319 h, which is 42.739 min, so 42' 44.4". Dec 41.269056°
  // is 41° 16.14', so 16' 09".
  EXPECT_EQ(lines[3].toStdString(), "M031_2026-12-13_071500.xml       RA: 00h 42' 44.4\" Dec: +41° 16' 09\"  "
                      "POSS2/UKSTU Red     15.4x15.5 arcmin   0.0 MB");
  ASSERT_EQ(listing.links.size(), 2u);  // the folder and the short name; the cut name has none
  EXPECT_EQ(listing.links[0].value, kCacheFolderLink);
  // Link start and length index into the listing text, so mid() must give back exactly the linked
  // words.
  EXPECT_EQ(listing.text.mid(listing.links[0].start, listing.links[0].length), folder);
  EXPECT_EQ(listing.links[1].value, "M031_2026-12-13_071500.xml");
  EXPECT_EQ(listing.text.mid(listing.links[1].start, listing.links[1].length), listing.links[1].value);
}

TEST_F(CacheTest, EmptyCacheListsTheFolderAlone) {
  const CacheListing listing = cacheListing(dir.path(), CacheIndex());
  // Even an empty cache keeps the trailing '\r' after the header and the folder link.
  EXPECT_EQ(listing.text, "Cache Folder Path: " + dir.path() + "\r");
  ASSERT_EQ(listing.links.size(), 1u);
}

// Damaged and strange items of a cache folder are skipped or read as far as they are sound.
TEST_F(CacheTest, HostileFolderScansWithoutHarm) {
  ImageCache cache(settingsFor(), {});
  cache.scanForCacheFiles();
  const QString good = cache.store(storable(query(10, 20, 15, 15, 2, "Good"))).path;
  const QVariantMap entry = parsePropertyList(readAll(good)).toMap();
  const QByteArray raw = readAll(good);
  const auto put = [&](const QString& name, const QByteArray& bytes) {
    QFile f(QDir(dir.path()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  const auto variant = [&](const QString& key, const QVariant& value) {
    QVariantMap changed = entry;
    changed.insert(key, value);
    return serializePropertyList(changed, PropertyListFormat::Xml, {kFenwardeIdentifierKey});
  };
  // The truncated file, the garbage base64 data and the 2 GiB file (2 << 30 bytes) must not enter
  // the index. The four documents with wrongly typed or sized values still do.
  put("truncated.xml", raw.left(raw.size() / 2));
  put("types.xml", variant(kDssCoordKey, QString("10 20")));
  put("survey.xml", variant(kDssSurveyIdKey, QVariantList{1, 2}));
  put("short.xml", variant(kDssWorldCoorKey, QByteArray(100, '\0')));
  put("colour.xml", variant(kDssCoordKey, archiveObject(Colour{1, 0, 0, 1}.archived())));
  put("garbage.xml", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>Fenwarde Cache File</key><data>%%%"));
  {
    QFile sparse(QDir(dir.path()).filePath("sparse.xml"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(qint64(2) << 30));
  }
  ImageCache again(settingsFor(), {});
  again.scanForCacheFiles();
  QStringList names = again.index().records().keys();
  // Record keys are complete base names in sorted order, so the stored "Good_..." entry, with its
  // capital letter, comes before the lowercase variants.
  EXPECT_EQ(names, (QStringList{QFileInfo(good).completeBaseName(), "colour", "short", "survey", "types"}));
  // The damaged copies carry the same centre, yet the query still resolves to the sound entry.
  EXPECT_EQ(again.scanCacheForMatch(query(10, 20, 15, 15, 2, "x")), good);
  EXPECT_FALSE(cacheListing(dir.path(), again.index()).text.isEmpty());
}

// Stores while workers scan: the index is changed on this thread alone, and always parses.
TEST(CacheConcurrency, StoresDuringWorkerScansKeepEveryEntry) {
  QTemporaryDir dir;
  CacheSettings settings;
  settings.folderPath = dir.path();
  int argc = 0;
  // A running application object is needed for the workers' results to be queued back to this
  // thread.
  QCoreApplication app(argc, nullptr);
  ImageCache cache(settings, {});
  cache.scanForCacheFiles();
  const ParamDict q = storable(query(10, 20, 15, 15, 2, "M031"));
  for (int i = 0; i < 20; ++i) {
    cache.scanForCacheFilesInWorker();
    ASSERT_FALSE(cache.store(q).path.isEmpty());
    // After every store, while a worker scan may be running, the index file must still parse as a
    // dictionary.
    EXPECT_EQ(parsePropertyList(readAll(cache.cacheIndexFilePath())).typeId(), QMetaType::QVariantMap);
    app.processEvents();
  }
  while (runningWorkers() > 0) app.processEvents();
  app.processEvents();
  // The older listings that arrive late must not drop the entries stored while they ran.
  EXPECT_EQ(cache.index().records().size(), 20);
  EXPECT_EQ(parsePropertyList(readAll(cache.cacheIndexFilePath())).toMap().size(), 20);
}

}  // namespace
}  // namespace fw

/*
 * Tests document files on disk. writeDocument writes the identifier key first and the other keys
 * in ascending order, and the written text parses back to the same map. A write that fails leaves
 * the earlier file whole with no temporary beside it, and a write onto a folder throws.
 * fileTypeAtPath is checked against hand-written bytes. readAll and writeBytes are the helpers
 * every case uses.
 */
#include "fenwarde/browser/core/documents.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fenwarde/kit/property_list.h"

namespace fw {
namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  // An unreadable file gives an empty array, so the comparisons fail instead of the test crashing.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // An ASSERT in a void helper only leaves the helper; the calling test goes on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(DocumentsTest, IdentifierFirstOtherKeysAscending) {
  QTemporaryDir dir;
  const QString path = dir.filePath("snap.xml");
  const QVariantMap document{{"Zoom", 2.5}, {kFenwardeIdentifierKey, kSnapshotFileType}, {"Angle", 10},
                             {"Date Stamp", "now"}};
  writeDocument(path, document);
  const QByteArray text = readAll(path);
  // Greater than zero because the XML header comes first.
  const qsizetype identifier = text.indexOf("<key>Fenwarde Identifier</key>");
  ASSERT_GT(identifier, 0);
  EXPECT_LT(identifier, text.indexOf("<key>Angle</key>"));
  EXPECT_LT(text.indexOf("<key>Angle</key>"), text.indexOf("<key>Date Stamp</key>"));
  EXPECT_LT(text.indexOf("<key>Date Stamp</key>"), text.indexOf("<key>Zoom</key>"));
  // Parsing the text back gives the same map, so ordering the keys loses nothing.
  EXPECT_EQ(parsePropertyList(text).toMap(), document);
  EXPECT_EQ(fileTypeAtPath(path), kSnapshotFileType);
}

// A write cut short (here by a file-size limit, as a full disk would) keeps the old file whole.
TEST(DocumentsTest, FailedWriteKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("cache.xml");
  writeDocument(path, {{kFenwardeIdentifierKey, kCacheFileType}});
  const QByteArray old = readAll(path);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, going past the size limit makes the write fail instead of killing the
  // process.
  const auto savedSignal = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // 4096 bytes is below the 8192-byte pad written next, so the new document cannot fit.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(writeDocument(path, {{kFenwardeIdentifierKey, kColorFileType}, {"Pad", QByteArray(8192, 'x')}}),
               std::runtime_error);
  // The limit and the signal are restored before the file is read back.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedSignal);
  EXPECT_EQ(readAll(path), old);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"cache.xml"});  // no temporary left
}

TEST(DocumentsTest, FailedWriteOverAFolderReportsIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath("folder.xml");
  ASSERT_TRUE(QDir().mkdir(path));
  EXPECT_THROW(writeDocument(path, {{kFenwardeIdentifierKey, kColorFileType}}), std::runtime_error);
  // The folder is still there and has not been replaced by a file.
  EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(DocumentsTest, TypeOfFiles) {
  QTemporaryDir dir;
  const QByteArray head = "<?xml version=\"1.0\"?><plist><dict><key>Fenwarde Identifier</key><string>";
  const QByteArray cut = head + "Fenwarde Cache File</string>";
  struct Case {
    const char* name;
    QByteArray bytes;
    QString type;
  };
  // mention.xml shows that the type name anywhere in the text is enough, even in a comment.
  // capital.XML fails on its extension. In late.xml 500 spaces push the name past byte 511.
  // latin1.xml holds bytes that are not valid UTF-8.
  const Case cases[] = {
      {"snapshot.xml", head + "Fenwarde Snapshot File</string>", kSnapshotFileType},
      {"archive.xml", head + "Fenwarde Picture Archive File</string>", kPictureArchiveFileType},
      {"mention.xml", "<!-- not a Fenwarde Color File -->", kColorFileType},
      {"capital.XML", head + "Fenwarde Snapshot File</string>", QString()},
      {"late.xml", QByteArray(500, ' ') + head + "Fenwarde Cache File</string>", QString()},
      {"empty.xml", "", QString()},
      {"latin1.xml", head + "Fenwarde Cache File \xE9t\xE9</string>", QString()},
      // Byte 511 cuts a two-byte character: the text before it still counts.
      {"cut.xml", cut + QByteArray(510 - cut.size(), 'x') + "\xC3\xA9", kCacheFileType},
      {"none.xml", head + "Something Else</string>", QString()},
  };
  for (const Case& c : cases) {
    writeBytes(dir.filePath(c.name), c.bytes);
    EXPECT_EQ(fileTypeAtPath(dir.filePath(c.name)), c.type) << c.name;
  }
  ASSERT_TRUE(QDir().mkdir(dir.filePath("folder.xml")));
  // A folder and a missing file both give a null string, not an empty one.
  EXPECT_TRUE(fileTypeAtPath(dir.filePath("folder.xml")).isNull());
  EXPECT_TRUE(fileTypeAtPath(dir.filePath("absent.xml")).isNull());
}

}  // namespace
}  // namespace fw

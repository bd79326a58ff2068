#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/folders.h"

namespace fs = std::filesystem;

namespace {

fs::path Scratch() {
  fs::path dir = sky::MakePrivateTempFolder("atomic-test");
  return dir;
}

TEST(AtomicFile, ReplacesWholeFileWithRequestedMode) {
  fs::path dir = Scratch();
  fs::path target = dir / "settings.ini";
  sky::WriteFileAtomically(target, "old");
  sky::WriteFileAtomically(target, "new contents", 0600);
  EXPECT_EQ(sky::ReadWholeFile(target), "new contents");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(AtomicFile, AbandonedWriteLeavesOldFileAndNoTemporary) {
  fs::path dir = Scratch();
  fs::path target = dir / "report.txt";
  sky::WriteFileAtomically(target, "good");
  {
    sky::AtomicFile file(target);
    file.Write("half a rep");
  }  // no Commit: as after an exception mid-write
  EXPECT_EQ(sky::ReadWholeFile(target), "good");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(AtomicFile, MissingFolderIsAnError) {
  EXPECT_THROW(sky::WriteFileAtomically("/nonexistent-folder/x", "x"), std::runtime_error);
  EXPECT_THROW(sky::ReadWholeFile("/nonexistent-folder/x"), std::runtime_error);
}

}  // namespace

/*
 * Tests the atomic-file helpers, each in a fresh private temporary folder: whole replacement with
 * the requested mode, an abandoned write, a save through a chain of links, cleanup of temporaries
 * left by dead processes, and errors for a missing folder. Counting the folder's entries checks
 * that no temporary file is left behind.
 */
#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // The second save sets 0600 although the file was first created with 0644, so the mode comes
  // from the new write.
  sky::WriteFileAtomically(target, "new contents", 0600);
  EXPECT_EQ(sky::ReadWholeFile(target), "new contents");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the target remains: each save's temporary was renamed over it.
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

TEST(AtomicFile, SaveThroughALinkReplacesItsTarget) {
  fs::path dir = Scratch();
  fs::create_directories(dir / "real");
  sky::WriteFileAtomically(dir / "real" / "Quillmere.cfg", "old settings");
  fs::create_directory_symlink("real", dir / "via");
  // link1 lives in real, so "../via/Quillmere.cfg" resolves from dir/real to
  // dir/via/Quillmere.cfg, and via points to real.
  fs::create_symlink("../via/Quillmere.cfg", dir / "real" / "link1");
  fs::create_symlink("real/link1", dir / "Quillmere.cfg");  // a chain, relative at each step
  sky::WriteFileAtomically(dir / "Quillmere.cfg", "new settings");
  EXPECT_TRUE(fs::is_symlink(dir / "Quillmere.cfg"));
  EXPECT_EQ(sky::ReadWholeFile(dir / "real" / "Quillmere.cfg"), "new settings");
  // real holds only Quillmere.cfg and link1. The replacement landed at the end of the chain, with
  // no temporary left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

TEST(AtomicFile, TemporariesOfDeadProcessesAreRemovedByTheNextSave) {
  fs::path dir = Scratch();
  // The child exits at once and is reaped, so its pid belongs to no running process during the
  // test.
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), alive = std::to_string(getpid());
  const fs::path stale_file = dir / ("MPCOrb.dat.partial-" + dead + "-a1B2c3");
  const fs::path stale_folder = dir / (".unzip.partial-" + dead + "-zzzzzz");
  const fs::path live = dir / ("MPCOrb.dat.partial-" + alive + "-a1B2c3");
  // "toolong" has seven characters after the pid, not the six X's of the pattern, so it doesn't
  // match a temporary name and must be kept.
  const fs::path not_ours = dir / ("notes.partial-" + dead + "-toolong");
  for (const fs::path& p : {stale_file, live, not_ours}) sky::WriteFileAtomically(p, "x");
  fs::create_directories(stale_folder / "sub");
  // Any save into the folder runs the cleanup; this one comes after all four entries exist.
  sky::WriteFileAtomically(dir / "other.txt", "saved");
  EXPECT_FALSE(fs::exists(stale_file));
  EXPECT_FALSE(fs::exists(stale_folder));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(not_ours));
  fs::remove_all(dir);
}

TEST(AtomicFile, MissingFolderIsAnError) {
  EXPECT_THROW(sky::WriteFileAtomically("/nonexistent-folder/x", "x"), std::runtime_error);
  EXPECT_THROW(sky::ReadWholeFile("/nonexistent-folder/x"), std::runtime_error);
}

}  // namespace

/*
 * Tests the folder helpers against the real file system and the process environment.
 */
#include "common/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace fs = std::filesystem;

TEST(Folders, PrivateTempFoldersAreOwnerOnlyAndDistinct) {
  fs::path a = sky::MakePrivateTempFolder("quillmere");
  fs::path b = sky::MakePrivateTempFolder("quillmere");
  EXPECT_NE(a, b);
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The pattern is built under SystemTempFolder, so the new folder's parent must equal it.
  EXPECT_EQ(a.parent_path(), sky::SystemTempFolder());
  fs::remove_all(a);
  fs::remove_all(b);
}

TEST(Folders, CaseInsensitiveLookupPrefersExactName) {
  fs::path dir = sky::MakePrivateTempFolder("lookup");
  std::ofstream(dir / "MPCORB.DAT") << "x";
  EXPECT_EQ(sky::FindCaseInsensitive(dir, "MPCOrb.dat"), dir / "MPCORB.DAT");
  // On a case-sensitive file system both spellings now exist side by side, and the exact one must
  // win.
  std::ofstream(dir / "MPCOrb.dat") << "y";
  EXPECT_EQ(sky::FindCaseInsensitive(dir, "MPCOrb.dat"), dir / "MPCOrb.dat");
  EXPECT_FALSE(sky::FindCaseInsensitive(dir, "Comet.dat").has_value());
  EXPECT_FALSE(sky::FindCaseInsensitive(dir / "missing", "x").has_value());
  fs::remove_all(dir);
}

TEST(Folders, DataFolderFollowsXdg) {
  // setenv changes the environment of the whole test process; HOME keeps its test value after this
  // test.
  setenv("XDG_DATA_HOME", "/some/where", 1);
  EXPECT_EQ(sky::UserDataFolder(), fs::path("/some/where"));
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(sky::UserDataFolder(), fs::path("/home/u/.local/share"));
}

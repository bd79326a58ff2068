/*
 * Tests run qm::TZip through a headless interface whose answer script supplies the user's replies
 * to its questions, and which records the progress window's last maximum and position. Each test
 * names an archive, a file pattern, options and a target folder, then calls ExecUnzDll and checks
 * the error count, the listed items, the messages and the files written. The cases cover good,
 * empty, CRC-damaged, hostile, truncated and missing archives, and a missing target folder.
 */
#include "quillmere/reduction/unzip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "common/tests/zip_test_fixture.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The headless boxes, plus what the progress window was told.
class RecordingZipUserInterface : public qm::HeadlessZipUserInterface {
 public:
  explicit RecordingZipUserInterface(const std::string& answers)
      : HeadlessZipUserInterface(messages, qm::AnswerScript::FromText(answers)) {}
  // Keeping only the last values lets a test check that progress ended at its maximum of 65535,
  // not at a file count.
  void SetProgressMaximum(int maximum) override { this->maximum = maximum; }
  void SetProgressPosition(int position) override { this->position = position; }
  std::ostringstream messages;
  int maximum = 0, position = 0;
};

class UnzipTest : public sky::testing::ZipFixture {
 protected:
  // The main window's sequence; returns the error count.
  int32_t Unzip(const std::string& archive, const std::string& answers = "") {
    // A fresh interface on each call means ui_->messages holds only the last run's text, which the
    // CRC message check after the case loop relies on.
    ui_ = std::make_unique<RecordingZipUserInterface>(answers);
    qm::TZip zip(*ui_);
    zip.SetZipFileName(Archive(archive).string());
    zip.AddFilePattern("*.*");
    zip.ExtrOptions = 0;
    zip.ExtrBaseDir = target_.string();
    zip.ExecUnzDll();
    return zip.ErrorCount();
  }

  std::unique_ptr<RecordingZipUserInterface> ui_;
};

TEST_F(UnzipTest, ExtractsIntoTheFolderWithoutMovingTheCurrentFolder) {
  fs::path before = fs::current_path();
  RecordingZipUserInterface ui("");
  qm::TZip zip(ui);
  std::vector<std::string> items;
  zip.OnItem = [&](std::string_view item) { items.emplace_back(item); };
  zip.SetZipFileName(Archive("prefixed.zip").string());
  // The entries and the comment can be read right after SetZipFileName, before any extraction.
  EXPECT_EQ(zip.Entries().size(), 3u);
  EXPECT_EQ(zip.Comment(), "orbit database");
  zip.AddFilePattern("*.*");
  zip.ExtrOptions = 0;
  zip.ExtrBaseDir = target_.string();
  EXPECT_EQ(zip.ExecUnzDll(), 0);
  EXPECT_EQ(zip.ErrorCount(), 0);
  EXPECT_THAT(items, ElementsAre("orbits/", "orbits/MPCOrb.dat", "README"));
  EXPECT_EQ(zip.FinishedFiles(), 3);
  EXPECT_EQ(zip.BytesDone(), zip.TotalSize());
  EXPECT_EQ(ui.maximum, 65535);
  EXPECT_EQ(ui.position, 65535);
  EXPECT_TRUE(fs::exists(target_ / "orbits/MPCOrb.dat"));
  // Extraction writes under ExtrBaseDir without changing the process's current folder.
  EXPECT_EQ(fs::current_path(), before);
}

// Only an extraction that ran to its end with every file written counts as success.
TEST_F(UnzipTest, ErrorCountJudgesTheResult) {
  struct Case { const char* archive; const char* answers; int32_t errors; };
  const Case kCases[] = {
      {"basic.zip", "", 0},
      {"empty.zip", "", 1},              // nothing extracted is no success
      {"crc.zip", "", 1},                // "extract anyway?" safe default: no
      {"crc.zip", "unzip yes", 0},
      {"crc.zip", "unzip cancel", 1},    // stopped early
      {"hostile.zip", "", 5},            // four names leaving the folder, one link
  };
  for (const Case& c : kCases) {
    // The folder is emptied before each case so files left by an earlier case cannot change its
    // error count.
    fs::remove_all(target_);
    fs::create_directory(target_);
    EXPECT_EQ(Unzip(c.archive, c.answers), c.errors) << c.archive << " " << c.answers;
  }
  // Running crc.zip again with no answers takes the default reply, so the corruption warning is
  // the last text recorded.
  Unzip("crc.zip");
  EXPECT_THAT(ui_->messages.str(), HasSubstr("\"damaged.txt\" may be corrupted (CRC error)."));
}

TEST_F(UnzipTest, DamagedOrMissingArchivesAndFolders) {
  RecordingZipUserInterface ui("");
  qm::TZip zip(ui);
  std::string cut = Archive("cut.zip").string();
  try {
    zip.SetZipFileName(cut);
    ADD_FAILURE() << "no exception";
  } catch (const qm::ZipException& e) {
    EXPECT_EQ(std::string(e.what()), "\"" + cut + "\"\nis not a valid Zip file.");
  }
  EXPECT_THROW(zip.SetZipFileName("/no/such/folder/a.zip"), qm::ZipException);

  fs::path missing = target_ / "new.zip";  // becomes an empty archive
  zip.SetZipFileName(missing.string());
  // A missing archive name creates an empty archive of 22 bytes, the bare end-of-central-directory
  // record, and extracting nothing from it counts as one error.
  EXPECT_EQ(fs::file_size(missing), 22u);
  zip.AddFilePattern("*.*");
  EXPECT_EQ(zip.ExecUnzDll(), 0);
  EXPECT_EQ(zip.ErrorCount(), 1);

  zip.SetZipFileName(Archive("basic.zip").string());
  zip.ExtrBaseDir = (target_ / "absent").string();
  zip.ExecUnzDll();
  EXPECT_EQ(zip.ErrorCount(), 1);
  EXPECT_THAT(ui.messages.str(), HasSubstr("This folder does not exist."));

  // Listed, then cut before the extraction: the extractor fails before reporting anything.
  fs::path vanishing = target_ / "vanishing.zip";
  fs::copy_file(Archive("basic.zip"), vanishing);
  zip.SetZipFileName(vanishing.string());
  // The archive was listed while whole, so only the later extraction finds it cut short and
  // returns kUnzipCannotOpen.
  fs::resize_file(vanishing, 100);
  zip.ExtrBaseDir = target_.string();
  zip.AddFilePattern("*.*");
  EXPECT_EQ(zip.ExecUnzDll(), sky::kUnzipCannotOpen);
  EXPECT_EQ(zip.ErrorCount(), 1);
}

}  // namespace

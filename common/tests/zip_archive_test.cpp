/*
 * Exercises the zip reader on archives made by the fixture's Python script, plus one encrypted
 * archive built here with libzip, covering listing, wholeness checks and extraction. Extraction
 * goes through Extract, whose callback is Record: it turns each callback into a string in calls_
 * and hands out scripted answers to questions. Each test can then compare the whole callback
 * sequence with ElementsAre and the resulting folder with Tree. Each test starts with its own
 * empty target_ folder. Tests that extract more than once clear calls_, and sometimes the folder,
 * between runs.
 */
#include "common/zip_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "common/tests/zip_test_fixture.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

const std::string kDeflatedText = [] {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "K11 2.5 0.15 orbit line\n";
  return text;
}();
// 24 bytes; the "2 24" byte reports in the crc and encrypted tests are this length.
const std::string kStoredText = "stored bytes 0123456789\n";

class ZipArchiveTest : public sky::testing::ZipFixture {
 protected:
  // Extracts everything, recording each callback as "code number text" (byte reports summed
  // per entry into one "2" line) and answering questions from `answers` in turn.
  sky::UnzipResult Extract(const std::string& archive, std::vector<int64_t> answers = {},
                           std::string password = {}) {
    // The lambda holds `answers` by reference, so Record can consume it one question at a time
    // during a single extraction.
    sky::UnzipCommand command{Archive(archive), {"*.*"}, target_, std::move(password),
                              [&](sky::UnzipCallbackRecord& r) { return Record(r, answers); }};
    return sky::ExtractZip(command);
  }

  // Consecutive code-2 reports are merged into one line. For example, reports of 4096 and then 704
  // for one entry leave a single "2 4800" line. bytes_ restarts whenever another code is recorded.
  int32_t Record(sky::UnzipCallbackRecord& r, std::vector<int64_t>& answers) {
    int code = int(r.action);
    if (code == 2 && !calls_.empty() && calls_.back().starts_with("2 ")) {
      bytes_ += r.number;
      calls_.back() = "2 " + std::to_string(bytes_);
      return 0;
    }
    // A new byte line starts its sum at this report; any other code zeroes it, so the next entry's
    // bytes are not added to the last one.
    bytes_ = code == 2 ? r.number : 0;
    // The line is pushed before any answer is written into r, so a question is recorded with the
    // values the extractor sent.
    calls_.push_back(std::to_string(code) + " " + std::to_string(r.number) +
                     (r.text.empty() ? "" : " " + r.text) +
                     (code == 10 && (r.flags & 1) ? " older" : ""));
    // Only codes 8, 9 and 10 take an answer. If a question comes after the answers run out, r is
    // left as received.
    bool question = code == 8 || code == 9 || code == 10;
    if (question && !answers.empty()) {
      int64_t answer = answers.front();
      answers.erase(answers.begin());
      // A negative answer returns -1, which CancelStopsAtOnce expects to end extraction with
      // kUnzipCancelled.
      if (answer < 0) return -1;
      // Code 8 is answered with the password "secret", whatever the answer value is;
      // EncryptedEntryNeedsTheRightPassword passes {1} for it.
      if (code == 8) r.text = "secret", r.flags = 1, r.number -= 1;
      // For code 9 the answer becomes the flags. The crc test passes 0 to drop the damaged file
      // and 1 to keep it.
      if (code == 9) r.flags = uint32_t(answer);
      if (code == 10) r.number = answer;
    }
    return 0;
  }

  // Paths are relative to target_, with "/" after directories, and sorted so results do not depend
  // on iteration order. is_directory follows symlinks, so a link to a folder is listed as "name/".
  // The iterator does not descend into it.
  std::vector<std::string> Tree() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(target_))
      names.push_back(e.path().lexically_relative(target_).string() +
                      (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> calls_;
  int64_t bytes_ = 0;
};

TEST_F(ZipArchiveTest, ListsEntriesAndCommentAlsoBehindAStub) {
  // prefixed.zip must give the same listing as basic.zip despite the bytes in front of it.
  for (const char* name : {"basic.zip", "prefixed.zip"}) {
    sky::ZipListing listing = sky::ListZipArchive(Archive(name));
    EXPECT_EQ(listing.comment, "orbit database") << name;
    ASSERT_EQ(listing.entries.size(), 3u) << name;
    EXPECT_EQ(listing.entries[1].name, "orbits/MPCOrb.dat");
    EXPECT_EQ(listing.entries[1].size, kDeflatedText.size());
    EXPECT_LT(listing.entries[1].compressed_size, listing.entries[1].size);
    EXPECT_FALSE(listing.entries[1].encrypted);
  }
  EXPECT_TRUE(sky::ListZipArchive(Archive("empty.zip")).entries.empty());
  EXPECT_THROW(sky::ListZipArchive(Archive("cut.zip")), sky::ZipFormatError);
}

TEST_F(ZipArchiveTest, ExtractsStoredAndDeflatedEntriesWithTheCallbackSequence) {
  for (const char* name : {"basic.zip", "prefixed.zip"}) {
    fs::remove_all(target_);
    fs::create_directory(target_);
    calls_.clear();
    EXPECT_EQ(Extract(name), sky::kUnzipOk) << name;
    int64_t total = int64_t(kDeflatedText.size() + kStoredText.size());
    // With the two texts of 4800 and 24 bytes, total is 4824. Each entry's callbacks end with its
    // "11" line, and "3 0" closes the run.
    EXPECT_THAT(calls_, ElementsAre("5 3", "6 " + std::to_string(total), "1 0 orbits/", "11 0",
                                    "1 0 orbits/MPCOrb.dat",
                                    "2 " + std::to_string(kDeflatedText.size()), "11 0",
                                    "1 0 README", "2 " + std::to_string(kStoredText.size()),
                                    "11 0", "3 0"))
        << name;
    EXPECT_THAT(Tree(), ElementsAre("README", "orbits/", "orbits/MPCOrb.dat"));
    EXPECT_EQ(sky::ReadWholeFile(target_ / "orbits/MPCOrb.dat"), kDeflatedText);
    EXPECT_EQ(sky::ReadWholeFile(target_ / "README"), kStoredText);
  }
}

TEST_F(ZipArchiveTest, ArchivesThatCannotBeReadMakeNoCallback) {
  for (const char* name : {"cut.zip", "missing.zip"}) {
    calls_.clear();
    EXPECT_EQ(Extract(name), sky::kUnzipCannotOpen) << name;
    EXPECT_TRUE(calls_.empty());
  }
  EXPECT_TRUE(Tree().empty());
}

// last_entry_result is the second-to-last call, the one just before the closing "3 0". A null
// value means the archive is refused before any callback.
TEST_F(ZipArchiveTest, DeclaredSizesAreCheckedNeverTrusted) {
  // lie_small inflates past the size it declares, lie_short ends short of it: both damaged, and
  // nothing of them stays. lie_big (4 GiB) and z64huge (2^64 in all, more than int64_t can sum)
  // declare more than the limit.
  struct Case { const char* archive; sky::UnzipResult result; const char* last_entry_result; };
  const Case cases[] = {
      {"lie_small.zip", sky::kUnzipSomeFilesFailed, "11 5"},
      {"lie_short.zip", sky::kUnzipSomeFilesFailed, "11 5"},
      {"lie_big.zip", sky::kUnzipTooLarge, nullptr},
      {"z64huge.zip", sky::kUnzipTooLarge, nullptr},
  };
  for (const Case& c : cases) {
    calls_.clear();
    EXPECT_EQ(Extract(c.archive), c.result) << c.archive;
    if (c.last_entry_result) {
      ASSERT_GE(calls_.size(), 2u) << c.archive;
      EXPECT_EQ(calls_[calls_.size() - 2], c.last_entry_result) << c.archive;
    } else {
      EXPECT_TRUE(calls_.empty()) << c.archive;
    }
    EXPECT_TRUE(Tree().empty()) << c.archive;
  }
}

TEST_F(ZipArchiveTest, TheTotalIsBoundedByTheCallersLimit) {
  sky::UnzipCommand command{Archive("basic.zip"), {"*.*"}, target_, "",
                            [](sky::UnzipCallbackRecord&) { return 0; }};
  command.max_total_bytes = kDeflatedText.size() + kStoredText.size() - 1;
  EXPECT_EQ(sky::ExtractZip(command), sky::kUnzipTooLarge);
  EXPECT_TRUE(Tree().empty());
  command.max_total_bytes += 1;
  EXPECT_EQ(sky::ExtractZip(command), sky::kUnzipOk);
}

TEST_F(ZipArchiveTest, Zip64ArchivesWithRealValuesInTheClassicEndRecordAreRead) {
  // 70000 entries is more than a classic end record's 16-bit count can hold.
  EXPECT_EQ(sky::ListZipArchive(Archive("many70k.zip")).entries.size(), 70000u);
  EXPECT_TRUE(sky::ZipArchiveIsWhole(Archive("many70k.zip")));
}

TEST_F(ZipArchiveTest, WholenessNeedsEveryEntryIntact) {
  struct Case { const char* archive; bool whole; };
  for (const Case& c : {Case{"basic.zip", true}, Case{"prefixed.zip", true},
                        Case{"empty.zip", true}, Case{"cut.zip", false}, Case{"crc.zip", false},
                        Case{"lie_small.zip", false}, Case{"lie_short.zip", false}})
    EXPECT_EQ(sky::ZipArchiveIsWhole(Archive(c.archive)), c.whole) << c.archive;
}

TEST_F(ZipArchiveTest, EmptyArchiveReportsNoFiles) {
  EXPECT_EQ(Extract("empty.zip"), sky::kUnzipOk);
  EXPECT_THAT(calls_, ElementsAre("5 0", "6 0", "3 0"));
  EXPECT_TRUE(Tree().empty());
}

TEST_F(ZipArchiveTest, CrcErrorAsksAndKeepsTheFileOnlyWhenTold) {
  // Answering the CRC question with 0 drops damaged.txt, whose entry then ends with "11 6", while
  // fine.txt is still extracted.
  EXPECT_EQ(Extract("crc.zip", {0}), sky::kUnzipSomeFilesFailed);
  EXPECT_THAT(calls_, ElementsAre("5 2", "6 48", "1 0 damaged.txt", "2 24", "9 0 damaged.txt",
                                  "11 6", "1 0 fine.txt", "2 24", "11 0", "3 0"));
  EXPECT_THAT(Tree(), ElementsAre("fine.txt"));

  calls_.clear();
  // fine.txt now exists from the first run, so the second run asks two questions in order: the CRC
  // question for damaged.txt, then the overwrite question for fine.txt.
  EXPECT_EQ(Extract("crc.zip", {1, 1}), sky::kUnzipOk);  // keep it; overwrite fine.txt
  EXPECT_THAT(Tree(), ElementsAre("damaged.txt", "fine.txt"));
}

TEST_F(ZipArchiveTest, HostileNamesAndLinksNeverWriteOutsideTheTarget) {
  fs::path outside = sky::MakePrivateTempFolder("unzip-outside");
  // A symlink named "planted" inside the target points outside it. The entry planted/inside.txt
  // must not be written through it.
  fs::create_directory_symlink(outside, target_ / "planted");
  EXPECT_EQ(Extract("hostile.zip"), sky::kUnzipSomeFilesFailed);
  // Every rejected name ends its entry with "11 4" and the link with "11 9". Only good.txt reaches
  // the byte and "11 0" stage.
  EXPECT_THAT(calls_, ElementsAre("5 7", "6 18", "1 0 ../escape.txt", "11 4",
                                  "1 0 /absolute.txt", "11 4", "1 0 C:drive.txt", "11 4",
                                  "1 0 sub\\..\\..\\backslash.txt", "11 4", "1 0 link", "11 9",
                                  "1 0 planted/inside.txt", "11 4", "1 0 good.txt", "2 2",
                                  "11 0", "3 0"));
  EXPECT_THAT(Tree(), ElementsAre("good.txt", "planted/"));
  // Checked directly on `outside`, because Tree does not descend into the planted link.
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(target_.parent_path() / "escape.txt"));
  EXPECT_FALSE(fs::exists(target_.parent_path() / "backslash.txt"));
  fs::remove_all(outside);
}

TEST_F(ZipArchiveTest, ExistingFilesAskBeforeBeingOverwritten) {
  ASSERT_EQ(Extract("basic.zip"), sky::kUnzipOk);
  sky::WriteFileAtomically(target_ / "README", "mine");  // newer than the entry
  fs::last_write_time(target_ / "orbits/MPCOrb.dat",
                      fs::last_write_time(target_ / "README") - std::chrono::hours(24 * 365 * 5));
  calls_.clear();
  // The first answer, 1, overwrites MPCOrb.dat. The second, 0, keeps README, so its entry ends
  // with "11 1" at index 10.
  EXPECT_EQ(Extract("basic.zip", {1, 0}), sky::kUnzipOk);  // overwrite MPCOrb.dat, keep README
  // Index 5 follows "5 3", "6 4824", the orbits/ entry's two lines and "1 0 orbits/MPCOrb.dat".
  EXPECT_EQ(calls_[5], "10 0 orbits/MPCOrb.dat older");
  EXPECT_EQ(calls_[9], "10 0 README");
  EXPECT_EQ(calls_[10], "11 1");
  EXPECT_EQ(sky::ReadWholeFile(target_ / "README"), "mine");
  EXPECT_EQ(sky::ReadWholeFile(target_ / "orbits/MPCOrb.dat"), kDeflatedText);
}

TEST_F(ZipArchiveTest, CancelStopsAtOnce) {
  // The first question is the CRC question for damaged.txt. Answering -1 there stops the run
  // before fine.txt, so the folder stays empty.
  EXPECT_EQ(Extract("crc.zip", {-1}), sky::kUnzipCancelled);
  EXPECT_EQ(calls_.back(), "9 0 damaged.txt");
  EXPECT_TRUE(Tree().empty());
}

// Python cannot encrypt; libzip writes the encrypted entry.
TEST_F(ZipArchiveTest, EncryptedEntryNeedsTheRightPassword) {
  // The archive is written beside the target under a name holding the process id, then renamed
  // into the archives folder so Archive finds it.
  fs::path archive = target_.parent_path() / ("encrypted-" + std::to_string(getpid()) + ".zip");
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  zip_source_t* source = zip_source_buffer(zip, kStoredText.data(), kStoredText.size(), 0);
  zip_int64_t index = zip_file_add(zip, "secret.txt", source, 0);
  ASSERT_EQ(zip_file_set_encryption(zip, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, "secret"), 0);
  ASSERT_EQ(zip_close(zip), 0);
  fs::rename(archive, Archive("encrypted.zip"));

  EXPECT_TRUE(sky::ListZipArchive(Archive("encrypted.zip")).entries[0].encrypted);
  struct Case { std::vector<int64_t> answers; std::string password; sky::UnzipResult result; };
  // Without a password or an answer, and with a wrong password, the entry fails. The right
  // password or an answered password question extracts it.
  for (const Case& c : {Case{{}, "", sky::kUnzipSomeFilesFailed},          // no answer
                        Case{{}, "wrong", sky::kUnzipSomeFilesFailed},
                        Case{{}, "secret", sky::kUnzipOk},
                        Case{{1}, "", sky::kUnzipOk}}) {                  // asked: "secret"
    fs::remove_all(target_);
    fs::create_directory(target_);
    calls_.clear();
    EXPECT_EQ(Extract("encrypted.zip", c.answers, c.password), c.result) << c.password;
    EXPECT_EQ(fs::exists(target_ / "secret.txt"), c.result == sky::kUnzipOk);
  }
  // calls_ and the folder hold only the last case. "8 3 secret.txt" is the password question
  // recorded before Record supplied "secret".
  EXPECT_THAT(calls_, ElementsAre("5 1", "6 24", "1 0 secret.txt", "8 3 secret.txt", "2 24",
                                  "11 0", "3 0"));
  EXPECT_EQ(sky::ReadWholeFile(target_ / "secret.txt"), kStoredText);
}

}  // namespace

/*
 * Exercises the orbit-database download and update against local FTP and HTTP server scripts that
 * serve a scratch folder. Each test starts from older, shorter working files and checks where they
 * end up: replaced and reloaded on success, or left unchanged with the archive either kept or
 * removed on failure. SetUp saves and rewrites the global `qm::Settings` so the code under test
 * reaches the server, and TearDown restores them. The `Download` and `Update` helpers route all
 * messages into one stream and fill `orbits_`. The final tests drive the download window's
 * progress bar and the no-connection question box directly.
 */
#include "quillmere/reduction/orbit_download.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "common/tests/loopback_server.h"
#include "common/zip_archive.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"

namespace fs = std::filesystem;
using sky::testing::LoopbackServer;

namespace {

// Reference orbit files; the server gets the full versions of these and the working folder gets
// their first lines.
const fs::path kOrbitData = fs::path(SKY_CORE_TEST_DATA) / "orbits";

// A view that lets a test act on what the window would show.
class WatchedView : public qm::HeadlessDownloadView {
 public:
  // Called with each status text after it is recorded, so a test can stop the server or cancel at
  // a chosen point of a transfer.
  std::function<void(const std::string&)> on_status;
  std::vector<std::string> texts;
  void SetStatusText(std::string_view text) override {
    // Forwards to the base view first, so `Visible`, `CancelEnabled` and `Status` still report
    // what the window would show.
    HeadlessDownloadView::SetStatusText(text);
    texts.emplace_back(text);
    if (on_status) on_status(std::string(text));
  }
};

// Counts the orbits loaded from `dir`, which is the number a successful download must leave in
// `orbits_`; load messages go to a throwaway stream.
size_t OrbitCount(const fs::path& dir) {
  std::ostringstream sink;
  qm::HeadlessUserInterface ui(sink);
  return qm::TMPCOrbFile(dir, ui).Load().size();
}

std::string RandomBytes(size_t n) {
  // The fixed seed gives the same 400000-byte payload on every run, and `& 0xFF` keeps the low
  // byte of each draw.
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen() & 0xFF);
  return s;
}

class OrbitDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept so TearDown can put the process-wide settings back after each test.
    saved_ = qm::Settings;
    dir_ = sky::MakePrivateTempFolder("orbit-download");
    // The server serves `dir_/root`, so this folder appears on the server as `/pub/MPCORB`, the
    // path set in `MPCOrbPath` below.
    remote_ = dir_ / "root" / "pub" / "MPCORB";
    local_ = dir_ / "orbits";
    fs::create_directories(remote_);
    fs::create_directories(local_);
    // The working files: an older, shorter minor-planet file and comet file.
    old_mpcorb_ = FirstLines(kOrbitData / "MPCOrb.dat", 10);
    old_comets_ = FirstLines(kOrbitData / "Comet.dat", 3);
    sky::WriteFileAtomically(local_ / "MPCOrb.dat", old_mpcorb_);
    sky::WriteFileAtomically(local_ / "Comet.dat", old_comets_);
    // The server's files, in the server's spelling; the archive is written by Python.
    MakeArchive(remote_ / "MPCORB.ZIP", kOrbitData / "MPCOrb.dat");
    fs::copy_file(kOrbitData / "Comet.dat", remote_ / "COMET.DAT");

    // The folder setting ends in a separator.
    qm::Settings.MPCOrbDir = local_.string() + "/";
    qm::Settings.MPCOrbPath = "/pub/MPCORB";
    qm::Settings.MPCOrbFile = "MPCORB.ZIP";
    qm::Settings.CMTOrbFile = "COMET.DAT";
    // These credentials match the `--user` and `--password` given to the FTP server; the
    // wrong-password case changes only `MPCPassword`.
    qm::Settings.MPCLogin = "obs";
    qm::Settings.MPCPassword = "secret";
  }
  void TearDown() override {
    qm::Settings = saved_;
    fs::remove_all(dir_);
  }

  // SetUp does not touch `messages_` or `orbits_`, so they are cleared here; each failure case
  // then starts from fresh folders and settings.
  void Restart() {
    TearDown();
    SetUp();
    messages_.str("");
    orbits_.clear();
  }
  static std::string FirstLines(const fs::path& file, int count) {
    std::istringstream in(sky::ReadWholeFile(file));
    std::string out;
    // Stops after `count` lines, or earlier at end of file, and ends every kept line with a
    // newline.
    for (std::string line; count-- > 0 && std::getline(in, line);) out += line + "\n";
    return out;
  }
  static void MakeArchive(const fs::path& archive, const fs::path& member) {
    std::string command = "/usr/bin/python3 -c \"import sys, zipfile; "
                          "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED); "
                          "z.write(sys.argv[2], 'MPCORB.DAT'); z.close()\" " +
                          archive.string() + " " + member.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // `rate` is passed through to the server script; the mid-transfer test uses it to slow the
  // transfer.
  LoopbackServer Ftp(int rate = 0) {
    return LoopbackServer("ftp_server.py", {"--root", (dir_ / "root").string(), "--user", "obs",
                                            "--password", "secret", "--rate",
                                            std::to_string(rate)});
  }
  // Filenames in the working folder, used to show that no archive or scratch folder is left
  // behind.
  std::set<std::string> LocalNames() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(local_)) names.insert(e.path().filename().string());
    return names;
  }
  // Fresh interfaces on each call write into the shared `messages_`, so text accumulates across
  // calls until a test clears it.
  bool Download(qm::DownloadView& view) {
    qm::HeadlessZipUserInterface zip_ui(messages_);
    qm::HeadlessUserInterface ui(messages_);
    return qm::OrbitDatabaseDownload(ui, view, zip_ui, orbits_).Download();
  }
  qm::OrbitUpdateOutcome Update(unsigned chosen) {
    qm::HeadlessZipUserInterface zip_ui(messages_);
    qm::HeadlessUserInterface ui(messages_);
    qm::HeadlessDownloadView view;
    return qm::OrbitDatabaseDownload(ui, view, zip_ui, orbits_).Update(chosen);
  }
  // The comet file, fetched whole before the archive is unpacked, may be the new one.
  void ExpectOldFilesIntact(const std::string& what, bool new_comets = false) {
    EXPECT_EQ(sky::ReadWholeFile(local_ / "MPCOrb.dat"), old_mpcorb_) << what;
    EXPECT_EQ(sky::ReadWholeFile(local_ / "Comet.dat"),
              new_comets ? sky::ReadWholeFile(kOrbitData / "Comet.dat") : old_comets_) << what;
    // `what` labels the failing case in the output; the whole message log is appended on failure.
    EXPECT_EQ(messages_.str().find("successfully"), std::string::npos) << what << messages_.str();
    EXPECT_TRUE(orbits_.empty()) << what;
  }

  qm::TSettings saved_;
  fs::path dir_, remote_, local_;
  std::string old_mpcorb_, old_comets_;
  std::ostringstream messages_;
  qm::OrbitList orbits_;
};

TEST_F(OrbitDownloadTest, DownloadUnpacksTheArchiveOverTheWorkingFilesAndReloads) {
  LoopbackServer server = Ftp();
  qm::Settings.MPCServer = server.Address();
  WatchedView view;
  ASSERT_TRUE(Download(view)) << messages_.str();
  // "MPCORB.DAT" of the archive and "COMET.DAT" of the server replaced the working files
  // under their own spelling; the archive and the scratch folder are gone.
  EXPECT_EQ(sky::ReadWholeFile(local_ / "MPCOrb.dat"), sky::ReadWholeFile(kOrbitData / "MPCOrb.dat"));
  EXPECT_EQ(sky::ReadWholeFile(local_ / "Comet.dat"), sky::ReadWholeFile(kOrbitData / "Comet.dat"));
  EXPECT_EQ(LocalNames(), (std::set<std::string>{"Comet.dat", "MPCOrb.dat"}));
  // The reload after a download fills `orbits_` with as many orbits as the full reference files
  // give.
  EXPECT_EQ(orbits_.size(), OrbitCount(kOrbitData));
  EXPECT_NE(messages_.str().find("File Download: MPCOrb database successfully downloaded."),
            std::string::npos) << messages_.str();
  // The window showed the transfer and was closed.
  bool showed_size = false;
  // Looks for at least one comet-file status that shows both the received amount and the total
  // size.
  for (const std::string& t : view.texts) showed_size |= t.starts_with("COMET.DAT: ") && t.find("kB of ") != std::string::npos;
  EXPECT_TRUE(showed_size);
  EXPECT_FALSE(view.Visible());
  EXPECT_FALSE(view.CancelEnabled());
}

TEST_F(OrbitDownloadTest, APlainOrbitFileReplacesTheWorkingFileOfAnotherCase) {
  // The plain file has no archive to unpack; it still has to land under the working spelling
  // `MPCOrb.dat`, with no uppercase copy left beside it.
  fs::copy_file(kOrbitData / "MPCOrb.dat", remote_ / "MPCORB.DAT");
  qm::Settings.MPCOrbFile = "MPCORB.DAT";
  LoopbackServer server = Ftp();
  qm::Settings.MPCServer = server.Address();
  qm::HeadlessDownloadView view;
  ASSERT_TRUE(Download(view)) << messages_.str();
  EXPECT_EQ(sky::ReadWholeFile(local_ / "MPCOrb.dat"), sky::ReadWholeFile(kOrbitData / "MPCOrb.dat"));
  EXPECT_EQ(LocalNames(), (std::set<std::string>{"Comet.dat", "MPCOrb.dat"}));
  EXPECT_EQ(orbits_.size(), OrbitCount(kOrbitData));
}

TEST_F(OrbitDownloadTest, FailuresLeaveTheWorkingFilesIntact) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    bool archive_kept;  // downloaded but not unpacked
  };
  // Wrong password fails before anything is fetched. A missing comet file fails after the archive
  // arrived. The last two fetch the comet file and then fail while unpacking.
  const Case cases[] = {
      {"wrong password", [] { qm::Settings.MPCPassword = "wrong"; }, false},
      {"comet file missing", [&] { fs::remove(remote_ / "COMET.DAT"); }, true},
      {"archive without entries",
       [&] { sky::WriteFileAtomically(remote_ / "MPCORB.ZIP", sky::EmptyZipArchive()); }, true},
      {"not an archive",
       [&] { sky::WriteFileAtomically(remote_ / "MPCORB.ZIP", "PK\x03\x04 garbage"); }, true},
  };
  for (const Case& c : cases) {
    Restart();
    c.prepare();
    LoopbackServer server = Ftp();
    qm::Settings.MPCServer = server.Address();
    qm::HeadlessDownloadView view;
    EXPECT_FALSE(Download(view)) << c.name;
    // Only the two unpacking failures have already replaced the comet file. For "comet file
    // missing" the archive is kept but the comet file is the old one.
    ExpectOldFilesIntact(c.name, c.archive_kept && c.name != "comet file missing");
    EXPECT_NE(messages_.str().find("Error downloading MPCOrb database."), std::string::npos) << c.name;
    std::set<std::string> expected{"Comet.dat", "MPCOrb.dat"};
    // An archive that was downloaded but not unpacked stays in the working folder.
    if (c.archive_kept) expected.insert("MPCORB.ZIP");
    EXPECT_EQ(LocalNames(), expected) << c.name;
  }
}

TEST_F(OrbitDownloadTest, ServerKilledOrCancelMidTransferLeavesTheWorkingFilesIntact) {
  // 400000 bytes at rate 50000 give the eight seconds noted below, which leaves time to act while
  // the transfer is still running.
  sky::WriteFileAtomically(remote_ / "MPCORB.ZIP", RandomBytes(400000));
  // The first pass kills the server and the second cancels; the working files are not reset
  // between passes because neither pass may change them.
  for (bool kill : {true, false}) {
    LoopbackServer server = Ftp(50000);  // eight seconds for the whole archive
    qm::Settings.MPCServer = server.Address();
    WatchedView view;
    view.on_status = [&](const std::string& text) {
      // Reacts only to archive status texts that report more than 0kB, so the interruption comes
      // after part of the archive has arrived.
      if (!text.starts_with("MPCORB.ZIP: ") || text.starts_with("MPCORB.ZIP: 0kB")) return;
      if (kill) server.Stop(); else view.RequestCancel();
    };
    EXPECT_FALSE(Download(view)) << kill;
    ExpectOldFilesIntact(kill ? "killed" : "cancelled");
    if (!kill) {
      EXPECT_NE(messages_.str().find("MPCORB.ZIP: Download failed: Operation cancelled"),
                std::string::npos) << messages_.str();
    }
    // The partial archive is not left in the working folder.
    EXPECT_EQ(LocalNames(), (std::set<std::string>{"Comet.dat", "MPCOrb.dat"})) << kill;
  }
}

TEST_F(OrbitDownloadTest, UpdateMergesTheChosenFilesAndReloads) {
  // Ceres with a new magnitude, and an element the working file does not have.
  size_t start = old_mpcorb_.find("\n00001 ") + 1;
  std::string ceres = old_mpcorb_.substr(start, old_mpcorb_.find('\n', start) - start);
  std::string changed = ceres;
  // Overwrites the five characters at offsets 8–12 of the line, the magnitude field according to
  // the comment above.
  changed.replace(8, 5, " 3.40");
  // Replacing the first five characters gives a designation that is not in the working file, so
  // the merge must count it as added.
  std::string added = "00011" + ceres.substr(5);
  sky::WriteFileAtomically(remote_ / "DAILY.DAT", changed + "\n" + added + "\n");
  LoopbackServer server = Ftp();
  qm::Settings.MPCServer = server.Address();
  const size_t before = OrbitCount(local_);

  // The flags are combined with `|`, so each one selects one file to fetch.
  qm::OrbitUpdateOutcome outcome = Update(qm::kDailyUpdate | qm::kCometFile);
  EXPECT_TRUE(outcome.downloaded);
  ASSERT_TRUE(outcome.counts);
  EXPECT_EQ(outcome.counts->updated, 1);
  EXPECT_EQ(outcome.counts->added, 1);
  // The working comet file had 3 entries (its first 3 lines), and the full file replaces them with
  // 22.
  EXPECT_EQ(orbits_.size(), before + 1 + (22 - 3));  // one minor planet more; 22 comets for 3
  std::string merged = sky::ReadWholeFile(local_ / "MPCOrb.dat");
  EXPECT_NE(merged.find(changed + "\n"), std::string::npos);
  // The old Ceres line must be gone, not kept beside the changed one.
  EXPECT_EQ(merged.find(ceres + "\n"), std::string::npos);
  EXPECT_EQ(sky::ReadWholeFile(local_ / "Comet.dat"), sky::ReadWholeFile(kOrbitData / "Comet.dat"));
  EXPECT_NE(messages_.str().find("MPCOrb database successfully updated. (1 elements updated, 1 elements added)"),
            std::string::npos) << messages_.str();
}

TEST_F(OrbitDownloadTest, UpdateStopsAtTheFirstMissingFileAndMergesNothing) {
  // The daily file exists, so the failure comes from the missing near-Earth file alone.
  sky::WriteFileAtomically(remote_ / "DAILY.DAT", "");
  LoopbackServer server = Ftp();
  qm::Settings.MPCServer = server.Address();
  // No near-Earth file on the server: the comet file before it arrives, nothing is merged.
  qm::OrbitUpdateOutcome outcome = Update(qm::kDailyUpdate | qm::kCometFile | qm::kNearEarthFile);
  // Neither `downloaded` nor `counts` is set, and the working file and orbit list stay untouched
  // although earlier files were fetched.
  EXPECT_FALSE(outcome.downloaded);
  EXPECT_FALSE(outcome.counts);
  EXPECT_EQ(sky::ReadWholeFile(local_ / "MPCOrb.dat"), old_mpcorb_);
  EXPECT_TRUE(orbits_.empty());
  EXPECT_NE(messages_.str().find("Error downloading files."), std::string::npos);
  EXPECT_NE(messages_.str().find("Error updating MPCOrb database."), std::string::npos);
}

TEST_F(OrbitDownloadTest, CometsOnlyReloadsWithoutACountMessage) {
  LoopbackServer server = Ftp();
  qm::Settings.MPCServer = server.Address();
  // With no file to merge, `counts` stays empty and only the download message appears.
  qm::OrbitUpdateOutcome outcome = Update(qm::kCometFile);
  EXPECT_TRUE(outcome.downloaded);
  EXPECT_FALSE(outcome.counts);
  EXPECT_NE(messages_.str().find("Files successfully downloaded."), std::string::npos);
  EXPECT_EQ(messages_.str().find("successfully updated"), std::string::npos);
  EXPECT_EQ(orbits_.size(), OrbitCount(local_));
  EXPECT_EQ(LocalNames(), (std::set<std::string>{"Comet.dat", "MPCOrb.dat"}));
}

TEST_F(OrbitDownloadTest, DownloadOverHttp) {
  LoopbackServer server("http_server.py", {"--root", (dir_ / "root").string(), "--log",
                                           (dir_ / "requests.log").string()});
  // Over HTTP the server setting is a full URL ending in `/`, instead of the address alone.
  qm::Settings.MPCServer = "http://" + server.Address() + "/";
  qm::HeadlessDownloadView view;
  ASSERT_TRUE(Download(view)) << messages_.str();
  EXPECT_EQ(sky::ReadWholeFile(local_ / "MPCOrb.dat"), sky::ReadWholeFile(kOrbitData / "MPCOrb.dat"));
  EXPECT_EQ(orbits_.size(), OrbitCount(kOrbitData));
  // A missing file over HTTP fails like one over FTP.
  fs::remove(remote_ / "COMET.DAT");
  // The first download replaced the comet file; restoring the old text lets the last check show
  // that a failed HTTP fetch leaves it alone.
  sky::WriteFileAtomically(local_ / "Comet.dat", old_comets_);
  // Cleared so the failure check looks only at the second download's messages.
  messages_.str("");
  EXPECT_FALSE(Download(view));
  EXPECT_NE(messages_.str().find("HTTP access failed:"), std::string::npos) << messages_.str();
  EXPECT_EQ(sky::ReadWholeFile(local_ / "Comet.dat"), old_comets_);
}

TEST(DownloadWindow, StatusMovesTheBarOnlyForAPositivePercent) {
  std::ostringstream sink;
  qm::HeadlessUserInterface ui(sink);
  qm::HeadlessDownloadView view;
  qm::TDownloadWin win(ui, view);
  view.SetProgressPosition(37);
  // A 0 percent status updates the text but leaves the bar at 37.
  win.SetStatus("0kB received", 0);  // an empty HTTP answer leaves the bar where it was
  EXPECT_EQ(view.Position(), 37);
  EXPECT_EQ(view.Status(), "0kB received");
  // 49.6 percent is rounded to position 50.
  win.SetStatus("x", 49.6);
  EXPECT_EQ(view.Position(), 50);
}

}  // namespace

namespace {

// With no connection: Retry asks again, Ignore goes on, Abort (or closing the box) gives up
// quietly; the box offers Abort, Retry, Ignore.
TEST(DownloadWindow, ConnectionBoxAbortRetryIgnore) {
  struct Case {
    std::vector<std::string> answers;
    bool goes_on;
    size_t questions;
  };
  // The empty script answers nothing, which counts as closing the box. Three retries plus an
  // ignore would never be reached, because the check only succeeds on its fourth call.
  const Case cases[] = {
      {{"ignore"}, true, 1}, {{"abort"}, false, 1}, {{}, false, 1}, {{"retry", "retry", "ignore"}, true, 3},
  };
  for (const Case& c : cases) {
    std::string script;
    for (const std::string& a : c.answers) script += "question " + a + "\n";
    std::ostringstream messages;
    qm::HeadlessUserInterface ui(messages, qm::AnswerScript::FromText(script));
    int checks = 0;
    // The callback receives the host with the port `:21` removed.
    bool goes_on = qm::CheckInternetConnection(ui, "example.org:21", [&](std::string_view host) {
      EXPECT_EQ(host, "example.org");
      // Returns false on calls one to three and true from the fourth call on.
      return ++checks > 3;  // up at the fourth look
    });
    EXPECT_EQ(goes_on, c.goes_on) << script;
    size_t asked = 0;
    // `++at` moves past each match, so every shown question is counted once.
    for (size_t at = 0; (at = messages.str().find("Error? No Internet-connection available!", at)) != std::string::npos; ++at) ++asked;
    EXPECT_EQ(asked, c.questions) << script;
  }
}

}  // namespace

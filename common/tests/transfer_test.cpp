/*
 * Tests downloads against loopback HTTP and FTP servers run from Python scripts. Each fixture gets
 * a private folder whose root/pub is served, with a 300,000-byte payload there and a local target
 * preset to "old contents". Every failure case then checks that this text survived, and one test
 * checks that no temporary file was left. Path prefixes such as "/__cut", "/__stall" and
 * "/__nolen" select the server's behaviour. The last two tests check pure helpers: the percentage
 * and the splitting of host and port.
 */
#include "common/transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "common/tests/loopback_server.h"

namespace fs = std::filesystem;
using sky::testing::LoopbackServer;

namespace {

std::string RandomBytes(size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  // The fixed seed makes the bytes repeatable. Every byte value occurs, so any line-end or
  // text-mode conversion would change the result.
  for (char& c : s) c = char(gen() & 0xFF);  // every byte value, CR and LF included
  return s;
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = sky::MakePrivateTempFolder("transfer");
    fs::create_directories(dir_ / "root" / "pub");
    payload_ = RandomBytes(300000);
    sky::WriteFileAtomically(dir_ / "root" / "pub" / "orbits.zip", payload_);
    target_ = dir_ / "local.zip";
    // The content every failure case expects to find afterwards.
    sky::WriteFileAtomically(target_, "old contents");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Target() const { return sky::ReadWholeFile(target_); }
  // LoopbackServer cannot be copied; returning the temporary relies on guaranteed copy elision.
  LoopbackServer Http() {
    return LoopbackServer("http_server.py", {"--root", (dir_ / "root").string(), "--log",
                                             (dir_ / "requests.log").string()});
  }
  LoopbackServer Ftp(int rate = 0) {
    return LoopbackServer("ftp_server.py", {"--root", (dir_ / "root").string(), "--user", "obs",
                                            "--password", "secret", "--rate",
                                            std::to_string(rate)});
  }

  fs::path dir_, target_;
  std::string payload_;
};

TEST_F(TransferTest, HttpGetIsByteExactAndReportsProgress) {
  LoopbackServer server = Http();
  sky::TransferOptions options;
  sky::TransferProgress last;
  // Keeps the latest report; returning true lets the transfer go on.
  options.progress = [&](const sky::TransferProgress& p) { last = p; return true; };
  uint64_t n = sky::DownloadUrl("http://" + server.Address() + "/pub/orbits.zip", target_, options);
  EXPECT_EQ(n, payload_.size());
  EXPECT_EQ(Target(), payload_);
  EXPECT_EQ(last.received, payload_.size());
  EXPECT_EQ(last.total, payload_.size());
}

TEST_F(TransferTest, FailedHttpTransfersKeepTheOldFile) {
  LoopbackServer server = Http();
  sky::TransferOptions stall;
  // One second, so the stall case fails quickly.
  stall.low_speed_time_s = 1;
  struct Case { std::string path; sky::TransferOptions options; };
  const Case cases[] = {
      {"/pub/missing.zip", {}},         // 404
      {"/__status/500/x", {}},          // server error
      {"/__cut/pub/orbits.zip", {}},    // shorter than announced
      {"/__stall/pub/orbits.zip", stall},  // no byte for a second
  };
  for (const Case& c : cases) {
    EXPECT_THROW(sky::DownloadUrl("http://" + server.Address() + c.path, target_, c.options),
                 sky::TransferError)
        << c.path;
    EXPECT_EQ(Target(), "old contents") << c.path;
  }
  int temp_files = 0;
  // Counts regular files other than the target and the server log. "root" is a folder and not
  // counted; any other file would be a leftover temporary.
  for (const auto& e : fs::directory_iterator(dir_)) temp_files += e.path() != target_ && e.is_regular_file() && e.path().filename() != "requests.log";
  EXPECT_EQ(temp_files, 0);
  // A refused connection: nobody listens any more.
  std::string url = "http://" + server.Address() + "/pub/orbits.zip";
  // Stop kills and reaps the server, so its port now refuses connections.
  server.Stop();
  EXPECT_THROW(sky::DownloadUrl(url, target_), sky::TransferError);
  EXPECT_EQ(Target(), "old contents");
}

TEST_F(TransferTest, AnswersOfUnknownLengthCountOnlyWhenWhole) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "orbit line " + std::to_string(i * 7919) + "\n";
  sky::WriteFileAtomically(dir_ / "root" / "pub" / "MPCOrb.dat", text);
  std::string make_zip = "/usr/bin/python3 -c \"import sys, zipfile, random; "
                         "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED); "
                         "z.writestr('MPCOrb.dat', bytes(random.Random(1).randrange(256) for _ in range(200000)))\" " +
                         (dir_ / "root" / "pub" / "MPCORB.ZIP").string();
  ASSERT_EQ(std::system(make_zip.c_str()), 0);
  const std::string zip = sky::ReadWholeFile(dir_ / "root" / "pub" / "MPCORB.ZIP");
  LoopbackServer server = Http();
  struct Case { std::string path, local; bool whole; std::string want; };
  const Case cases[] = {
      {"/__nolen/pub/MPCOrb.dat", "MPCOrb.dat", true, text},
      {"/__cutnolen/pub/MPCOrb.dat", "MPCOrb.dat", false, ""},
      {"/__nolen/pub/MPCORB.ZIP", "mpcorb.zip", true, zip},
      {"/__cutnolen/pub/MPCORB.ZIP", "mpcorb.zip", false, ""},
  };
  for (const Case& c : cases) {
    fs::path local = dir_ / c.local;
    // Each case starts from fresh old content, so an earlier success cannot hide a failure.
    sky::WriteFileAtomically(local, "old contents");
    std::string url = "http://" + server.Address() + c.path;
    if (c.whole) {
      EXPECT_EQ(sky::DownloadUrl(url, local), c.want.size()) << c.path;
      EXPECT_EQ(sky::ReadWholeFile(local), c.want) << c.path;
      continue;
    }
    try {
      sky::DownloadUrl(url, local);
      ADD_FAILURE() << c.path << ": a cut answer taken for whole";
    } catch (const sky::TransferError& e) {
      EXPECT_NE(std::string(e.what()).find("The transfer was cut"), std::string::npos) << e.what();
    }
    EXPECT_EQ(sky::ReadWholeFile(local), "old contents") << c.path;
  }
}

TEST_F(TransferTest, TooLargeOrTooSlowAnswersFail) {
  LoopbackServer server = Http();
  sky::TransferOptions small;
  // One byte under the payload, so the whole file is over the limit.
  small.max_bytes = payload_.size() - 1;
  sky::TransferOptions slow;  // the scaled floor: 1,000 bytes a second over 2 seconds
  slow.low_speed_time_s = 2;
  struct Case { std::string path; sky::TransferOptions options; };
  const Case cases[] = {
      {"/pub/orbits.zip", small},           // announced length above the limit
      {"/__nolen/pub/orbits.zip", small},   // no length: stopped as the bytes pass the limit
      {"/__trickle/pub/orbits.zip", slow},  // ten bytes a second: never a stall, far too slow
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(sky::DownloadUrl("http://" + server.Address() + c.path, target_, c.options),
                 sky::TransferError)
        << c.path;
    // Each refusal must come within 20 seconds. Trickling the 300,000 bytes at ten a second would
    // take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.path;
    EXPECT_EQ(Target(), "old contents") << c.path;
  }
}

TEST_F(TransferTest, StreamedBodiesPastTheCapFail) {
  LoopbackServer server = Http();
  for (const char* path : {"/pub/orbits.zip", "/__nolen/pub/orbits.zip"}) {
    sky::HttpStreamOptions options;
    options.max_bytes = payload_.size() - 1;
    uint64_t delivered = 0;
    options.data = [&](std::string_view piece) {
      delivered += piece.size();
      return true;
    };
    EXPECT_THROW(sky::StreamHttp("http://" + server.Address() + path, options), sky::TransferError) << path;
    // The bytes delivered stay within the cap even when the stream fails. The next pass sets the
    // cap equal to the size and must complete, so a body exactly at the cap is accepted.
    EXPECT_LE(delivered, options.max_bytes) << path;
    options.max_bytes = payload_.size();
    delivered = 0;
    EXPECT_EQ(sky::StreamHttp("http://" + server.Address() + path, options), sky::StreamEnd::kComplete) << path;
    EXPECT_EQ(delivered, payload_.size()) << path;
  }
}

TEST_F(TransferTest, CancelFromTheProgressCallbackKeepsTheOldFile) {
  // At 100,000 bytes a second the payload takes three seconds, which leaves time for progress
  // reports before the end.
  LoopbackServer server = Ftp(100000);
  sky::TransferOptions options;
  // Returns true only while nothing has arrived, so the first report with bytes cancels.
  options.progress = [](const sky::TransferProgress& p) { return p.received == 0; };
  sky::FtpClient ftp(options);
  ftp.Connect(server.Address(), 21, "obs", "secret");
  try {
    ftp.Get("pub", "orbits.zip", target_);
    ADD_FAILURE() << "cancel ignored";
  } catch (const sky::TransferError& e) {
    EXPECT_STREQ(e.what(), "Operation cancelled");
  }
  EXPECT_EQ(Target(), "old contents");
}

TEST_F(TransferTest, FtpGetIsBinaryAndByteExact) {
  LoopbackServer server = Ftp();
  sky::FtpClient ftp;
  // The address carries the server's real port, which is used instead of 21.
  ftp.Connect(server.Address(), 21, "obs", "secret");  // the port in the server text wins
  ASSERT_TRUE(ftp.Connected());
  EXPECT_EQ(ftp.Get("/pub", "orbits.zip", target_), payload_.size());
  EXPECT_EQ(Target(), payload_);
  fs::path second = dir_ / "second.zip";
  EXPECT_EQ(ftp.Get("pub", "orbits.zip", second), payload_.size());  // same login, relative folder
  EXPECT_EQ(sky::ReadWholeFile(second), payload_);
  // A missing file throws, and second keeps its earlier good content.
  EXPECT_THROW(ftp.Get("pub", "missing.zip", second), sky::TransferError);
  EXPECT_EQ(sky::ReadWholeFile(second), payload_);
}

TEST_F(TransferTest, FtpWrongPasswordIsRefused) {
  LoopbackServer server = Ftp();
  sky::FtpClient ftp;
  EXPECT_THROW(ftp.Connect(server.Address(), 21, "obs", "wrong"), sky::TransferError);
  EXPECT_FALSE(ftp.Connected());
  // Get without a connection is refused, and the target is unchanged.
  EXPECT_THROW(ftp.Get("pub", "orbits.zip", target_), sky::TransferError);
  EXPECT_EQ(Target(), "old contents");
}

TEST_F(TransferTest, FtpServerKilledMidTransferKeepsTheOldFile) {
  LoopbackServer server = Ftp(50000);  // six seconds for the whole file
  sky::TransferOptions options;
  options.progress = [&](const sky::TransferProgress& p) {
    // Killing the server at the first bytes acts like a crash mid-transfer.
    if (p.received > 0) server.Stop();
    return true;
  };
  sky::FtpClient ftp(options);
  ftp.Connect(server.Address(), 21, "obs", "secret");
  EXPECT_THROW(ftp.Get("pub", "orbits.zip", target_), sky::TransferError);
  EXPECT_EQ(Target(), "old contents");
  // After the failure the client counts as disconnected.
  EXPECT_FALSE(ftp.Connected());
}

TEST(Transfer, PercentNeverDividesByAnUnknownSize) {
  struct Case { uint64_t received, total; double percent; };
  // 0 of 0 gives 0 instead of dividing. With a known total the result is a plain ratio. With no
  // total, 1,048,576 bytes gives (1 − 1/ln(1026.718)) × 100, about 85.6.
  const Case cases[] = {
      {0, 0, 0.0}, {512, 1024, 50.0}, {1024, 1024, 100.0},
      {1024 * 1024, 0, (1.0 - 1.0 / std::log(1024.0 + 2.718)) * 100.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(sky::TransferPercent({c.received, c.total}), c.percent, 0.01) << c.received;
}

TEST(Transfer, ServerTextMayCarryAPort) {
  struct Case { const char* text; const char* host; int port; };
  // "host:" with an empty port and "host:99999" with an out-of-range port keep the whole text and
  // the default 21. Bare "::1" is not split at its colons, while brackets allow a port after an
  // IPv6 address and stay in the host.
  const Case cases[] = {
      {"ftp.example.org", "ftp.example.org", 21}, {"127.0.0.1:2121", "127.0.0.1", 2121},
      {"host:", "host:", 21}, {"host:99999", "host:99999", 21}, {"::1", "::1", 21},
      {"[::1]:8021", "[::1]", 8021},
  };
  for (const Case& c : cases) {
    sky::HostPort hp = sky::SplitHostPort(c.text, 21);
    EXPECT_EQ(hp.host, c.host) << c.text;
    EXPECT_EQ(hp.port, c.port) << c.text;
  }
  // Loopback names must count as reachable.
  EXPECT_TRUE(sky::ConnectionAvailable("localhost"));
  EXPECT_TRUE(sky::ConnectionAvailable("127.0.0.1"));
}

}  // namespace

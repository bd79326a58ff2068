// A large file (default 1 GiB) from the loopback FTP server (pyftpdlib) through the download
// window, its transfer on the worker thread and its progress queued to the window, against curl
// fetching the same file from the same server. The window's download ends with the file flushed to
// the disk (fsync) before it replaces the old one, so curl is timed twice: alone, and followed by
// `sync FILE` for the same durability. Prints each run, the minimum and median times, the
// window's time over curl's (goal: at most 1.10) and the progress updates that reached the
// window per second (goal: at least 10).
//
//   quillmere_download_bench [--mib N] [--runs R] [--dir DIR]
// DIR defaults to $TMPDIR/download-bench (the served file is made there once, sparse). Runs
// offscreen unless QT_QPA_PLATFORM says otherwise; needs python3-pyftpdlib and curl.
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "bench/bench_options.h"
#include "common/tests/loopback_server.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/reduction/download_window.h"
#include "quillmere/ui/qt_download_window.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options(argc, argv, "quillmere_download_bench [--mib N] [--runs R] [--dir DIR]",
                         {"--mib", "--runs", "--dir"});
  const long mib = options.Number("--mib", 1024);
  const long runs = options.Number("--runs", 3);
  const char* tmp = std::getenv("TMPDIR");
  const fs::path dir = options.Text("--dir", (fs::path(tmp ? tmp : "/tmp") / "download-bench").string());
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);

  fs::create_directories(dir / "root");
  const fs::path served = dir / "root" / "big.bin";
  const uint64_t bytes = uint64_t(mib) << 20;
  if (!fs::exists(served) || fs::file_size(served) != bytes) {
    fs::remove(served);
    FILE* f = std::fopen(served.c_str(), "wb");
    if (!f || ftruncate(fileno(f), off_t(bytes)) != 0) {
      std::cerr << "cannot make " << served << '\n';
      return 1;
    }
    std::fclose(f);
  }
  sky::testing::LoopbackServer server(
      "ftp_server.py", {"--root", (dir / "root").string(), "--user", "obs", "--password", "secret"});
  const fs::path target = dir / "big.bin";

  std::vector<double> curl_s, synced_s, window_s, rates;
  for (long run = 0; run < runs; ++run) {
    fs::remove(target);
    const std::string command = "curl -s -S -o " + target.string() + " ftp://obs:secret@" +
                                server.Address() + "/big.bin";
    Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0 || fs::file_size(target) != bytes) {
      std::cerr << "curl failed\n";
      return 1;
    }
    curl_s.push_back(Seconds(start));
    fs::remove(target);
    start = Clock::now();
    if (std::system((command + " && sync " + target.string()).c_str()) != 0) {
      std::cerr << "curl failed\n";
      return 1;
    }
    synced_s.push_back(Seconds(start));
    fs::remove(target);

    qm::HeadlessUserInterface ui(std::cerr);
    qm::QtDownloadWindow window({});
    window.show();
    qm::TDownloadWin transfer(ui, window);
    start = Clock::now();
    bool ok = transfer.FTPConnect(server.Address(), "obs", "secret", 21, "", 0) &&
              transfer.FTPGet("", "big.bin", dir, "big.bin");
    const double elapsed = Seconds(start);
    transfer.FTPDisconnect();
    if (!ok || fs::file_size(target) != bytes) {
      std::cerr << "the window's download failed\n";
      return 1;
    }
    window_s.push_back(elapsed);
    rates.push_back(window.UpdatesShown() / elapsed);
    std::printf("run %ld: curl %.2f s, curl + sync %.2f s, window %.2f s, %d updates shown (%.0f/s), last \"%s\"\n",
                run + 1, curl_s.back(), synced_s.back(), elapsed, window.UpdatesShown(), rates.back(),
                window.StatusText().toStdString().c_str());
  }
  fs::remove(target);
  std::printf("size %ld MiB, %ld runs\n", mib, runs);
  std::printf("curl:   min %.2f s, median %.2f s\n", *std::min_element(curl_s.begin(), curl_s.end()), Median(curl_s));
  std::printf("curl + sync: min %.2f s, median %.2f s\n", *std::min_element(synced_s.begin(), synced_s.end()), Median(synced_s));
  std::printf("window: min %.2f s, median %.2f s\n", *std::min_element(window_s.begin(), window_s.end()), Median(window_s));
  auto ratio = [&](const std::vector<double>& base, const char* name) {
    std::printf("window / %s: min %.3f, median %.3f (goal <= 1.10)\n", name,
                *std::min_element(window_s.begin(), window_s.end()) / *std::min_element(base.begin(), base.end()),
                Median(window_s) / Median(base));
  };
  ratio(curl_s, "curl");
  ratio(synced_s, "curl + sync");
  std::printf("updates reaching the window: min %.0f/s (goal >= 10)\n", *std::min_element(rates.begin(), rates.end()));
  return 0;
}

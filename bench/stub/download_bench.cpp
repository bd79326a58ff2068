// stub_download_bench [--dir DIR] [--mb N]: serves an N MB file (default 100) from a loopback web
// server (the stub tests' web_server.py) and downloads it with HTTP_DownloadFile_Incremental
// (its progress line per chunk included) and with `curl -o`, each five times, alternating, into
// fresh files; the best run of each counts. Prints MB/s and the ratio. Not a pass/fail test; the
// goal is within 1.5 times curl's time.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_options.h"
#include "bench/loopback_server.h"
#include "stub/http_download.h"

namespace {
namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Curl(const std::string& url, const fs::path& target) {
  const auto start = Clock::now();
  if (std::system(("curl -s -o '" + target.string() + "' '" + url + "'").c_str()) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return Seconds(start);
}

double Stub(const std::string& url, const fs::path& target) {
  stub::HttpDownloadRequest request;
  request.url = url;
  request.target = target;
  size_t steps = 0;
  request.progress = [&](int, int, int, const std::string& text) { steps += text.size(); };
  const auto start = Clock::now();
  const stub::HttpDownloadResult result = stub::HTTP_DownloadFile_Incremental(request);
  const double seconds = Seconds(start);
  if (!result.error.empty() || steps == 0) {
    std::fprintf(stderr, "download failed: %s\n", result.error.c_str());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "stub_download_bench [--dir DIR] [--mb N]", {"--dir", "--mb"});
  const fs::path dir = options.Text("--dir", "stub-download-bench");
  const auto mb = uint64_t(options.Number("--mb", 100));
  const fs::path root = dir / "www";
  const fs::path file = root / "setup.bin";
  fs::create_directories(root);
  if (!fs::exists(file) || fs::file_size(file) != mb << 20) {
    std::mt19937_64 random(7);
    std::ofstream out(file, std::ios::binary);
    for (uint64_t i = 0; i < (mb << 20) / 8; ++i) {
      const uint64_t r = random();
      out.write(reinterpret_cast<const char*>(&r), 8);
    }
  }
  int port = 0;
  const pid_t server = bench::StartServer({STUB_WEB_SERVER, "--root", root.string(), "--log", (root / ".." / "requests.log").string()}, port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/setup.bin";
  const fs::path target = dir / "got.bin";
  double best_stub = 1e9, best_curl = 1e9;
  for (int run = 0; run < 5; ++run) {
    fs::remove(target);
    best_stub = std::min(best_stub, Stub(url, target));
    fs::remove(target);
    best_curl = std::min(best_curl, Curl(url, target));
  }
  fs::remove(target);
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
  std::printf(
      "download of %llu MB over loopback: stub %.1f MB/s (%.3f s), curl %.1f MB/s (%.3f s), "
      "ratio %.2f (goal <= 1.5)\n",
      static_cast<unsigned long long>(mb), double(mb) / best_stub, best_stub,
      double(mb) / best_curl, best_curl, best_stub / best_curl);
  return 0;
}

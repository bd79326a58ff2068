// stub_unpack_bench [--dir DIR] [--mb N]: makes N MB (default 200) of mixed files under DIR
// (default ./stub-bench; kept for the next run), packs them at zlib level 9, then unpacks the
// setup file with `stubtool unpack` and with the zlib peer (zlib's own inflate into the same
// files), each five times (alternating) into fresh folders on the same disk; the best run of
// each counts. Prints MB/s of the files written, the ratio, and the peak memory of each (from
// /usr/bin/time -v). Not a pass/fail test; the goal is at least 90 % of zlib's speed and under
// 64 MiB.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "stub/package_writer.h"

namespace {
namespace fs = std::filesystem;

// Text-like, random, structured binary and empty stretches, in files of 1 KB to 20 MB.
void MakeFiles(const fs::path& src, uint64_t total) {
  std::mt19937_64 random(42);
  const std::vector<std::string> words = {"minor", "planet", "comet", "orbit", "frame", "magnitude",
                                          "epoch", "the",    "of",    "and",   "star"};
  uint64_t made = 0;
  for (int i = 0; made < total; ++i) {
    const uint64_t size = std::min<uint64_t>(total - made, 1024 + random() % (20u << 20));
    std::string data;
    data.reserve(size);
    switch (i % 4) {
      case 0:
        while (data.size() < size)
          data += words[random() % words.size()] + (random() % 9 ? " " : "\n");
        break;
      case 1:
        while (data.size() < size) {
          const uint64_t r = random();
          data.append(reinterpret_cast<const char*>(&r), 8);
        }
        break;
      case 2:
        for (uint32_t v = 0; data.size() < size; v += uint32_t(random() % 5))
          data.append(reinterpret_cast<const char*>(&v), 4);
        break;
      default:
        data.assign(size, '\0');
    }
    data.resize(size);
    const fs::path file = src / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i) + ".bin");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << data;
    made += size;
  }
}

struct Run {
  double seconds;
  long peak_kib;
};

Run Timed(const std::string& command, const fs::path& report) {
  const std::string line =
      "/usr/bin/time -v -o '" + report.string() + "' " + command + " >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(line.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long peak = 0;
  std::ifstream in(report);
  for (std::string l; std::getline(in, l);)
    if (auto at = l.find("Maximum resident set size (kbytes): "); at != std::string::npos)
      peak = std::stol(l.substr(at + 36));
  return {seconds, peak};
}

Run Once(const std::string& program, const fs::path& setup, const fs::path& out) {
  fs::remove_all(out);
  std::system("sync");
  return Timed(program + " unpack '" + setup.string() + "' '" + out.string() + "'",
               out.string() + ".time");
}

void KeepBest(Run& best, const Run& run) {
  if (run.seconds < best.seconds) best = run;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "stub_unpack_bench [--dir DIR] [--mb N]", {"--dir", "--mb"});
  const fs::path dir = options.Text("--dir", "stub-bench");
  const auto mb = uint64_t(options.Number("--mb", 200));
  const fs::path src = dir / "src", setup = dir / "setup.bin";
  if (!fs::exists(setup)) {
    fs::remove_all(src);
    fs::create_directories(src);
    std::printf("making %llu MB of files and packing them at level 9...\n", (unsigned long long)mb);
    MakeFiles(src, mb << 20);
    std::ofstream(dir / "host", std::ios::binary) << std::string(100000, 'h');
    stub::PackOptions options;
    options.host = dir / "host";
    options.out = setup;
    stub::WritePackage(options, src);
  }
  uint64_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file()) bytes += e.file_size();
  // The zlib peer takes "unpack" as its first word too, so both run the same way.
  // Rounds alternate between the two so that a busy machine weighs on both alike.
  const std::string peer_command = "sh -c 'shift; exec " STUB_ZLIB_PEER " \"$@\"' sh";
  Run ours{1e30, 0}, peer{1e30, 0};
  for (int round = 0; round < 5; ++round) {
    KeepBest(ours, Once(STUB_TOOL, setup, dir / "out-stub"));
    KeepBest(peer, Once(peer_command, setup, dir / "out-zlib"));
  }
  const double mb_written = double(bytes) / 1e6;
  std::printf("files=%.1f MB package=%.1f MB\n", mb_written, double(fs::file_size(setup)) / 1e6);
  std::printf("stub_unpack: %.1f MB/s, peak %ld KiB\n", mb_written / ours.seconds, ours.peak_kib);
  std::printf("zlib_inflate: %.1f MB/s, peak %ld KiB\n", mb_written / peer.seconds, peer.peak_kib);
  std::printf("ratio (stub / zlib): %.3f\n", peer.seconds / ours.seconds);
  return 0;
}

// palvion_pacing_bench [--seconds N] LIBRARY FIRMWARE_DIR: loads the library as a host does
// (dlopen) and measures its pacing. With the key-echo firmware, timer 0 (every 65536 cycles)
// counts in the slew-rate variable: over N seconds (default 60) the count must follow wall time
// within 0.5 %, fnEmu_getRatio read 99-101, and the emulator thread take under 5 % of a core
// (its own CPU time; the whole process, log writer included, is printed beside it). With a host
// byte left unread in the PC port (the EEPROM firmware never reads it) pacing stops: the ratio
// then shows the unpaced speed (goal >= 50 times real time). Prints key=value lines.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/bench_options.h"
#include "bench/palvion/host_library.h"
#include "bench/palvion/thread_cpu.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Library {
  int (*enable)(int, const char*, const char*, int);
  int (*getRate)();
  int (*getRatio)();
  int (*sendHcSerialChar)(int);
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

constexpr const char* kEmulatorThread = "pv-emulator";

void PacedRun(const Library& lib, double seconds) {
  if (lib.enable(1, "keys.img", "seep.bin", 0) != 0) {
    std::fprintf(stderr, "palvion_pacing_bench: keys firmware did not start\n");
    std::exit(1);
  }
  const auto start = Clock::now();
  const double cpu_start = CpuSeconds();
  const double thread_cpu_start = ThreadCpuSeconds(kEmulatorThread);
  const int first = lib.getRate();
  long ticks = 0;
  int last = first;
  // The count is one byte: read it often enough (it wraps every 4.2 s) and unwrap.
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int now = lib.getRate();
    ticks += (now - last + 256) % 256;
    last = now;
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds() - cpu_start;
  const double thread_cpu = ThreadCpuSeconds(kEmulatorThread) - thread_cpu_start;
  const double expected_ticks = wall * 4'000'000 / 65536;
  std::printf("paced_seconds=%.1f\n", wall);
  std::printf("timer0_ticks=%ld\n", ticks);
  std::printf("timer0_error_percent=%.3f\n", 100.0 * (ticks - expected_ticks) / expected_ticks);
  std::printf("paced_ratio=%d\n", lib.getRatio());
  std::printf("paced_thread_cpu_percent=%.2f\n", 100.0 * thread_cpu / wall);
  std::printf("paced_process_cpu_percent=%.2f\n", 100.0 * cpu / wall);
  lib.enable(0, "", "", 0);
}

void UnpacedRun(const Library& lib) {
  if (lib.enable(1, "eeprom.img", "seep.bin", 0) != 0) {
    std::fprintf(stderr, "palvion_pacing_bench: eeprom firmware did not start\n");
    std::exit(1);
  }
  lib.sendHcSerialChar(0x55);  // never read: the firmware runs flat out
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int first = lib.getRatio();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("unpaced_ratio=%d %d\n", first, lib.getRatio());
  lib.enable(0, "", "", 0);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "palvion_pacing_bench [--seconds N] LIBRARY FIRMWARE_DIR", {"--seconds"},
                               {}, 2);
  const double seconds = options.Real("--seconds", 60, 1e-3);
  if (options.positional.size() != 2) {
    std::fprintf(stderr, "usage: palvion_pacing_bench [--seconds N] LIBRARY FIRMWARE_DIR\n");
    return 2;
  }
  const std::string library = std::filesystem::absolute(options.positional[0]).string();
  const std::string firmware = options.positional[1];
  HostLibrary host("palvion_pacing_bench");
  const std::filesystem::path& folder = host.folder();
  std::string records;
  int count = 0;
  for (const char* name : {"keys", "eeprom"}) {
    const std::filesystem::path stem = std::filesystem::path(firmware) / name;
    std::filesystem::copy_file(stem.string() + ".img", folder / (std::string(name) + ".img"));
    FILE* in = std::fopen((stem.string() + ".fwinfo").c_str(), "r");
    if (!in) return 1;
    char line[128];
    bool first_line = true;
    while (std::fgets(line, sizeof line, in)) {
      if (!first_line) records += line;
      first_line = false;
    }
    std::fclose(in);
    ++count;
  }
  FILE* out = std::fopen((folder / "fwInfo.dat").c_str(), "w");
  std::fprintf(out, "%d\n%s", count, records.c_str());
  std::fclose(out);
  host.Load(library);
  Library lib;
  host.Resolve("fnEmu_enable", lib.enable);
  host.Resolve("fnEmu_getRate", lib.getRate);
  host.Resolve("fnEmu_getRatio", lib.getRatio);
  host.Resolve("fnEmu_sendHcSerialChar", lib.sendHcSerialChar);
  PacedRun(lib, seconds);
  UnpacedRun(lib);
  return 0;
}

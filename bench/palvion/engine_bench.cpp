// palvion_bench: emulated cycles per second of the engine running the CRC test program (copies,
// calls, banked indirect access, multiplies, two timer interrupts) over and over, unpaced, with
// the debug log's categories all off and all on (pvtool's "--log-mask" 0 and 0xffffffff).
// "realtime" is the multiple of the controller's 4,000,000 cycles per second; goal >= 50.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "palvion/engine/engine.h"

namespace {

constexpr double kControllerCyclesPerSecond = 4'000'000;

void RunMixedFirmware(benchmark::State& state, uint32_t log_mask) {
  pv::DebugLog log;
  log.SetMask(log_mask);
  pv::Engine engine(log);
  const std::string log_path =
      (std::filesystem::temp_directory_path() / "palvion_bench_debug.txt").string();
  log.Start(log_path, pv::CycleCounterPrefix(engine.cycle_counter()));
  const std::string stem = PALVION_BENCH_FIRMWARE;
  const pv::LoadedFirmware loaded = pv::emuLoadFirmware(stem + ".img", engine.program());
  const auto record = pv::emuReadFwInfo(stem + ".fwinfo", loaded.identifier);
  if (loaded.status != pv::FirmwareLoadStatus::kOk || !record) {
    state.SkipWithError("cannot load the benchmark firmware");
    return;
  }
  engine.Start(*record);
  uint64_t cycles = 0;
  for (auto _ : state) {
    const uint32_t before = engine.cycles();
    for (int i = 0; i < 1024; ++i) engine.RunBatch();
    cycles += uint32_t(engine.cycles() - before);
  }
  log.Stop();
  std::filesystem::remove(log_path);
  state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
  state.counters["realtime"] = benchmark::Counter(double(cycles) / kControllerCyclesPerSecond,
                                                  benchmark::Counter::kIsRate);
}

void BM_MixedFirmwareLogOff(benchmark::State& state) { RunMixedFirmware(state, 0); }
void BM_MixedFirmwareLogAllOn(benchmark::State& state) { RunMixedFirmware(state, 0xFFFFFFFF); }

// With the log off the engine is one thread: its rate is taken over CPU time, the work of one
// core however busy the machine is. With every category on, the writer thread and the waits for
// it belong to the cost: that rate is taken over wall-clock time.
BENCHMARK(BM_MixedFirmwareLogOff)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MixedFirmwareLogAllOn)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

/*
 * PumpWait turns a delay into short sleeps, with event dispatch between them, scaled by one
 * process-wide pace that SetPumpPace sets.
 */
#include "stub/pump.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <thread>

namespace stub {
namespace {
double pace = 1;
}  // namespace

void SetPumpPace(double p) { pace = p; }

void PumpMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void PumpWait(int ms) {
  ms = int(ms * pace);
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  // Example: 500 ms gives 25 ms slices and 30 ms gives 3; a pace of 0 makes ms 0, so the loop
  // never runs.
  const auto slice = std::chrono::milliseconds(std::clamp(ms / 10, 1, 25));
  while (Clock::now() < until) {
    PumpMessages();
    std::this_thread::sleep_for(std::min<Clock::duration>(slice, until - Clock::now()));
  }
}

}  // namespace stub

#include "stub/pump.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <thread>

namespace stub {

void PumpMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void PumpWait(int ms) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  const auto slice = std::chrono::milliseconds(std::clamp(ms / 10, 1, 25));
  while (Clock::now() < until) {
    PumpMessages();
    std::this_thread::sleep_for(std::min<Clock::duration>(slice, until - Clock::now()));
  }
}

}  // namespace stub

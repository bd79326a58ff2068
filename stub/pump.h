#pragma once
// Keeping the window responsive during long steps: the stub has one thread, so long work
// dispatches the queued events between pieces.

namespace stub {

// Dispatches queued events when an event loop exists (none in the harness).
void PumpMessages();
// Dispatches events and sleeps in slices of clamp(ms / 10, 1, 25) ms until `ms` times the pace
// have passed.
void PumpWait(int ms);
// 1 by default; a benchmark that runs the agent's ticks back to back sets 0.
void SetPumpPace(double pace);

}  // namespace stub

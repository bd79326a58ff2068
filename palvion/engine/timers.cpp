/*
 * Emulates timers 0, 1 and 2 by catching up lazily rather than counting each cycle. Hooks
 * installed by Initialise record the firmware's settings and keep counter0_ in step with writes to
 * TMR0L and TMR0H. Initialise must run after RegisterFile::Reset, which removes every hook. The
 * engine calls timersAdvance, which measures the cycles since the previous call and advances each
 * active timer by that amount. Timers 1 and 2 count directly in their banked registers, while
 * timer 0 lives in counter0_ and reaches TMR0L and TMR0H only through their read hooks. When a
 * timer overflows, it sets an interrupt flag and asks the engine to check interrupts again.
 */
#include "palvion/engine/timers.h"

#include <algorithm>

#include "palvion/engine/engine.h"

namespace pv {

void Timers::Initialise(Engine& engine) {
  engine_ = &engine;
  counter0_ = 0;
  prescale_ = 1;
  count_down_ = 1;
  external_clock_ = false;
  timer1_on_ = timer2_on_ = sixteen_bit_ = false;
  timer12_ = Timer12::kNone;
  // Starting from the current cycle count keeps the first advance from counting cycles that ran
  // before Initialise.
  last_cycles_ = engine.cycles();
  RegisterFile& r = engine.registers();
  InstallWriteHook<&Timers::WriteT0sta>(r.Unbanked(T0STA), this);
  InstallWriteHook<&Timers::WriteTmr0L>(r.Unbanked(TMR0L), this);
  InstallWriteHook<&Timers::WriteTmr0H>(r.Unbanked(TMR0H), this);
  InstallReadHook<&Timers::ReadTmr0L>(r.Unbanked(TMR0L), this);
  InstallReadHook<&Timers::ReadTmr0H>(r.Unbanked(TMR0H), this);
  InstallWriteHook<&Timers::WriteTcon1>(r.Banked(TCON1), this);
  InstallWriteHook<&Timers::WriteTcon2>(r.Banked(TCON2), this);
}

void Timers::WriteT0sta(regCell& cell) {
  const uint8_t v = cell.Get();
  // Bit 4 set gives a prescale of 256. Otherwise bits 1-3 give a power of two; for example, T0STA
  // 0x06 gives 1 << 3 = 8.
  prescale_ = (v & 0x10) ? 256 : 1u << ((v >> 1) & 7);
  external_clock_ = v & 0x20;
}

// Only bits 0-7 change, so a counter stopped at 0x10000 keeps bit 16.
void Timers::WriteTmr0L(regCell& cell) { counter0_ = (counter0_ & ~0xFFu) | cell.Get(); }
// Also clears a counter that stopped at 0x10000.
void Timers::WriteTmr0H(regCell& cell) { counter0_ = cell.Get() * 256u + (counter0_ & 0xFF); }
// Each read refreshes the cell from counter0_ just before the instruction uses it, so the cells
// never have to follow the counter as it moves.
void Timers::ReadTmr0L(regCell& cell) { cell.Set(uint8_t(counter0_)); }
void Timers::ReadTmr0H(regCell& cell) { cell.Set(uint8_t(counter0_ >> 8)); }

void Timers::WriteTcon1(regCell& cell) {
  sixteen_bit_ = cell.Get() & 0x08;
  SelectTimer12();
}

void Timers::WriteTcon2(regCell& cell) {
  timer1_on_ = cell.Get() & 0x01;
  timer2_on_ = cell.Get() & 0x02;
  SelectTimer12();
}

void Timers::SelectTimer12() {
  // The 16-bit pairing needs both timers on. With sixteen_bit_ set but only one timer on, that
  // timer runs as an 8-bit timer.
  if (timer1_on_ && timer2_on_ && sixteen_bit_) timer12_ = Timer12::kSixteenBit;
  else if (timer1_on_) timer12_ = timer2_on_ ? Timer12::kBoth : Timer12::kTimer1;
  else timer12_ = timer2_on_ ? Timer12::kTimer2 : Timer12::kNone;
}

void Timers::timersAdvance() {
  const uint32_t now = engine_->cycles();
  // Unsigned subtraction stays correct across a wrap; for example, last 0xFFFFFFF0 and now 0x10
  // give 0x20.
  const uint32_t elapsed = now - last_cycles_;  // modular: the counter wraps
  AdvanceTimer0(elapsed);
  switch (timer12_) {
    case Timer12::kNone: break;
    case Timer12::kTimer1: AdvanceEightBit(TMR1, PR1, kTMR1IF, elapsed); break;
    case Timer12::kTimer2: AdvanceEightBit(TMR2, PR2, kTMR2IF, elapsed); break;
    case Timer12::kBoth:
      AdvanceEightBit(TMR1, PR1, kTMR1IF, elapsed);
      AdvanceEightBit(TMR2, PR2, kTMR2IF, elapsed);
      break;
    case Timer12::kSixteenBit: AdvanceSixteenBit(elapsed); break;
  }
  last_cycles_ = now;
}

// One tick per `prescale_` cycles. The counter stops at 0x10000 (reading 0); every tick after
// that raises T0IF until the firmware writes TMR0H.
void Timers::AdvanceTimer0(uint32_t elapsed) {
  count_down_ -= elapsed;
  if (count_down_ >= 1) return;
  // This is the number of ticks due, rounded up. For example, prescale 8, count_down_ 1 and 20
  // elapsed cycles give -19, so (20 + 7) / 8 = 3 ticks and count_down_ becomes 5.
  const int64_t ticks = (1 - count_down_ + prescale_ - 1) / prescale_;
  count_down_ += ticks * prescale_;
  // Counting stops at 0x10000, and only ticks beyond that raise T0IF. For example, at 0xFFFE with
  // 3 ticks, 2 are counted and 1 raises the flag.
  const int64_t counted = std::min<int64_t>(ticks, 0x10000 - counter0_);
  counter0_ += uint32_t(counted);
  if (ticks > counted) {
    regCell& intsta = engine_->registers().Unbanked(INTSTA);
    intsta.Set(intsta.Get() | kT0IF);
    engine_->RequestInterruptCheck();
  }
}

// On reaching `period` the timer raises `flag` in PIR1 and counts on from value - period.
uint32_t Timers::WrapAtPeriod(uint32_t value, uint32_t period, uint8_t flag) {
  // Subtracts the period once. A period of 0 raises the flag on every advance and leaves the value
  // unchanged.
  if (value < period) return value;
  regCell& pir1 = engine_->registers().Banked(PIR1);
  pir1.Set(pir1.Get() | flag);
  engine_->RequestInterruptCheck();
  return value - period;
}

void Timers::AdvanceEightBit(BankedSfr timer, BankedSfr period, uint8_t flag, uint32_t elapsed) {
  RegisterFile& r = engine_->registers();
  // Example: TMR1 0x70, 0x20 elapsed cycles and PR1 0x80 give 0x90, which raises TMR1IF and stores
  // 0x10.
  const uint32_t value = WrapAtPeriod(r.Banked(timer).Get() + elapsed, r.Banked(period).Get(), flag);
  r.Banked(timer).Set(uint8_t(value));
}

void Timers::AdvanceSixteenBit(uint32_t elapsed) {
  RegisterFile& r = engine_->registers();
  const uint32_t value =
      WrapAtPeriod((r.Banked(TMR2).Get() << 8 | r.Banked(TMR1).Get()) + elapsed,
                   r.Banked(PR2).Get() << 8 | r.Banked(PR1).Get(), kTMR1IF);
  r.Banked(TMR1).Set(uint8_t(value));
  r.Banked(TMR2).Set(uint8_t(value >> 8));
}

}  // namespace pv

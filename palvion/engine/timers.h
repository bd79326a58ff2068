#pragma once
// Timer 0 (16-bit with prescaler) and timers 1 and 2 (8-bit with period registers, or one
// 16-bit timer), counted in instruction cycles. Timer 3, capture and PWM are not emulated.
#include <cstdint>

#include "palvion/engine/register_file.h"

namespace pv {

class Engine;

class Timers {
 public:
  // Clears the timer state and installs the timer registers' hooks.
  void Initialise(Engine& engine);
  // Advances every running timer by the cycles executed since the previous call.
  void timersAdvance();

 private:
  enum class Timer12 { kNone, kTimer1, kTimer2, kBoth, kSixteenBit };

  void WriteT0sta(regCell& cell);
  void WriteTmr0L(regCell& cell);
  void WriteTmr0H(regCell& cell);
  void ReadTmr0L(regCell& cell);
  void ReadTmr0H(regCell& cell);
  void WriteTcon1(regCell& cell);
  void WriteTcon2(regCell& cell);
  void SelectTimer12();
  void AdvanceTimer0(uint32_t elapsed);
  uint32_t WrapAtPeriod(uint32_t value, uint32_t period, uint8_t flag);
  void AdvanceEightBit(BankedSfr timer, BankedSfr period, uint8_t flag, uint32_t elapsed);
  void AdvanceSixteenBit(uint32_t elapsed);

  Engine* engine_ = nullptr;
  uint32_t counter0_ = 0;     // 0 to 0x10000: it stops at 0x10000 until TMR0H is written
  uint32_t prescale_ = 1;     // instruction cycles per timer-0 tick
  int64_t count_down_ = 1;    // cycles to the next timer-0 tick
  bool external_clock_ = false;  // T0STA bit 5: kept, timer 0 counts instruction cycles anyway
  bool timer1_on_ = false, timer2_on_ = false, sixteen_bit_ = false;
  Timer12 timer12_ = Timer12::kNone;
  uint32_t last_cycles_ = 0;
};

}  // namespace pv

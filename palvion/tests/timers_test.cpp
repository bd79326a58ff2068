#include "palvion/engine/timers.h"

#include <gtest/gtest.h>

#include "palvion/engine/engine.h"

namespace pv {
namespace {

// An engine running an all-nop program: every batch is 64 cycles.
struct NopEngine {
  DebugLog log;
  Engine engine{log};
  NopEngine() { engine.Start(fwInfoRecord{}); }
  void Batches(int n) {
    for (int i = 0; i < n; ++i) engine.RunBatch();
  }
  // Writes a banked SFR through its hooks, as the firmware would (but taking no cycles).
  void Write(BankedSfr sfr, uint8_t value) {
    engine.WriteF(BSR, sfr.bank);
    engine.WriteF(sfr.address, value);
  }
  uint8_t Read(BankedSfr sfr) { return engine.registers().Banked(sfr).Get(); }
  bool T0if() { return engine.registers().Unbanked(INTSTA).Get() & kT0IF; }
};

TEST(Timers, Timer0StopsAtOverflowAndRaisesT0ifEveryTick) {
  NopEngine t;
  t.engine.WriteF(T0STA, 0x10);  // prescale 256
  // The count-down starts at 1, so tick k comes at cycle 1 + 256 (k - 1): tick 65,536 brings the
  // counter to 0x10000, tick 65,537 (cycle 16,777,217, in batch 262,145) raises T0IF.
  constexpr int kFirstFlagBatch = 262145;
  t.Batches(kFirstFlagBatch - 1);
  EXPECT_FALSE(t.T0if());
  EXPECT_EQ(t.engine.ReadF(TMR0L), 0x00);  // stopped at 0x10000, which reads 0
  EXPECT_EQ(t.engine.ReadF(TMR0H), 0x00);
  t.Batches(1);
  EXPECT_TRUE(t.T0if());
  EXPECT_TRUE(t.engine.interrupt_check_requested());

  t.engine.registers().Unbanked(INTSTA).Set(0);
  t.Batches(4);  // one more prescaled tick
  EXPECT_TRUE(t.T0if());

  t.engine.WriteF(TMR0H, 0x00);  // restarts the counter
  t.engine.registers().Unbanked(INTSTA).Set(0);
  t.Batches(8);
  EXPECT_FALSE(t.T0if());
  EXPECT_EQ(t.engine.ReadF(TMR0L), 2);
}

TEST(Timers, Timer0CountsPrescaledCycles) {
  NopEngine t;
  t.engine.WriteF(T0STA, 0x04);  // bits 4:1 = 2: prescale 4
  t.engine.WriteF(TMR0L, 0xF0);
  t.engine.WriteF(TMR0H, 0x12);
  t.Batches(10);  // 640 cycles: 160 ticks
  EXPECT_EQ(t.engine.ReadF(TMR0L), 0x90);
  EXPECT_EQ(t.engine.ReadF(TMR0H), 0x13);
}

TEST(Timers, EightBitTimersWrapAtTheirPeriod) {
  NopEngine t;
  t.Write(PR1, 100);
  t.Write(TMR1, 50);
  t.Write(PR2, 200);
  t.Write(TMR2, 10);
  t.Batches(1);
  EXPECT_EQ(t.Read(TMR1), 50);  // both off while TCON2 bits 0 and 1 are clear
  EXPECT_EQ(t.Read(TMR2), 10);
  EXPECT_EQ(t.Read(PIR1), 0x02);

  t.Write(TCON2, 0x03);
  t.Batches(1);
  EXPECT_EQ(t.Read(TMR1), 14);
  EXPECT_EQ(t.Read(TMR2), 10 + 64);
  EXPECT_EQ(t.Read(PIR1), 0x02 | kTMR1IF);
}

TEST(Timers, SixteenBitModeComparesBothPeriodRegisters) {
  NopEngine t;
  t.Write(PR1, 0x00);
  t.Write(PR2, 0x02);
  t.Write(TMR1, 0xF0);
  t.Write(TMR2, 0x01);
  t.Write(TCON1, 0x08);
  t.Write(TCON2, 0x03);
  t.Batches(1);
  // 0x01F0 + 64 = 0x0230, past 0x0200.
  EXPECT_EQ(t.Read(TMR2), 0x00);
  EXPECT_EQ(t.Read(TMR1), 0x30);
  EXPECT_EQ(t.Read(PIR1), 0x02 | kTMR1IF);
}

}  // namespace
}  // namespace pv

// A larger program (CRC and a multiply-accumulate over a program-memory table, with calls,
// banked indirect access and two timer interrupts) against Python's own computation.
#include <gtest/gtest.h>

#include <string>

#include "firmware_runner.h"

namespace pv {
namespace {

// "crc=0x....\nsum=0x....\n"
std::string Reference() {
  return test::RunCommand(std::string("/usr/bin/python3 '") + PALVION_TEST_SOURCE_DIR +
                          "/firmware/crc_reference.py' '" + PALVION_TEST_SOURCE_DIR +
                          "/firmware/crc.asm'");
}

TEST(CrcProgram, MatchesPythonWithTimerInterruptsRunning) {
  test::Emulator emulator;
  emulator.Load(test::BuiltFirmware("crc"));
  Engine& engine = emulator.engine;
  RegisterFile& registers = engine.registers();
  for (int batch = 0; batch < 10000 && registers.General(0, 0x22).Get() != 0xA5; ++batch) {
    engine.RunBatch();
  }
  ASSERT_EQ(registers.General(0, 0x22).Get(), 0xA5) << "the program did not finish";
  char results[64];
  std::snprintf(results, sizeof results, "crc=0x%02x%02x\nsum=0x%02x%02x\n",
                registers.General(0, 0x21).Get(), registers.General(0, 0x20).Get(),
                registers.General(0, 0x24).Get(), registers.General(0, 0x23).Get());
  EXPECT_EQ(results, Reference());
  EXPECT_GT(registers.Cell(0, 0x1A).Get(), 40) << "timer interrupts taken";
  EXPECT_EQ(engine.stack_pointer(), 0u);
  EXPECT_EQ(engine.deepest_stack(), 3u);  // two calls and an interrupt
  EXPECT_EQ(registers.General(1, 0x40).Get(), 0x00);  // first table word 0x005A, high byte
  EXPECT_EQ(registers.General(1, 0x41).Get(), 0x5A);
}

}  // namespace
}  // namespace pv

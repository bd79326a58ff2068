/*
 * Tests RegisterFile's banked addressing, reset values and firmware-variable lookup directly, then
 * goes through an Engine for the write hooks on a port-hook variable and on the interrupt
 * registers. Each cell is reached by a BSR value plus an 8-bit address, and the identity checks
 * compare cell addresses, so two pairs that must share storage are shown to return the same
 * object. The hook tests call Start before any WriteF or ReadF, so the engine has a record to act
 * on.
 */
#include "palvion/engine/register_file.h"

#include <gtest/gtest.h>

#include "palvion/engine/engine.h"

namespace pv {
namespace {

TEST(RegisterFile, BankMapReachesTheRightCells) {
  RegisterFile registers;
  struct Case {
    uint8_t bsr, address;
    const char* name;
  };
  // Each case is a BSR, an address and the name of the cell it must reach; addresses below 0x10
  // (WREG, BSR) resolve the same at any BSR, and BSR values 0x40 and 0xF0 reach the cell named
  // "invalid".
  const Case cases[] = {
      {0x05, 0x10, "DDRF"},    {0x0A, 0x10, "PW3DCL"},  {0x15, 0x20, "0x120"},
      {0x00, 0x0A, "WREG"},    {0xFF, 0x0F, "BSR"},     {0x01, 0x16, "PIR1"},
      {0x04, 0x10, "PIR2"},    {0x0F, 0x17, "UNIMP05"}, {0x33, 0x19, "PRODH"},
      {0x20, 0x1A, "0x01a"},   {0x3F, 0xFF, "0x3ff"},   {0x40, 0x20, "invalid"},
      {0xF0, 0xFF, "invalid"}, {0x00, 0x20, "0x020"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(registers.Cell(c.bsr, c.address).name, c.name)
        << "BSR " << int(c.bsr) << " address " << int(c.address);
  }
  // Two pairs with out-of-range BSR values resolve to one and the same cell object.
  EXPECT_EQ(&registers.Cell(0x50, 0x20), &registers.Cell(0xA0, 0x7F));
  // Address 0x1C gives the same cell at BSR 0x00 and 0x37, so no bank bits apply to it.
  EXPECT_EQ(&registers.Cell(0x00, 0x1C), &registers.Cell(0x37, 0x1C));
}

TEST(RegisterFile, ResetValues) {
  RegisterFile registers;
  // Both an SFR and a general cell are changed first, so the checks show Reset restoring each
  // kind.
  registers.Cell(0, ALUSTA).Set(0);
  registers.General(2, 0x44).Set(9);
  registers.Reset();
  struct Case {
    uint8_t bsr, address, value;
  };
  const Case cases[] = {{0, ALUSTA, 0xF0}, {0, CPUSTA, 0x3C}, {0, 0x10, 0x0C}, {0, 0x11, 0xFF},
                        {0, 0x15, 0x02},   {1, 0x10, 0xFF},   {1, 0x12, 0xFF}, {1, 0x14, 0x0F},
                        {1, 0x16, 0x02},   {4, 0x10, 0x02},   {4, 0x15, 0x02}, {5, 0x10, 0xFF},
                        {5, 0x12, 0xFF},   {0, WREG, 0x00},   {0x20, 0x44, 0}, {3, 0x16, 0}};
  for (const Case& c : cases) {
    const regCell& cell = registers.Cell(c.bsr, c.address);
    EXPECT_EQ(cell.Get(), c.value) << cell.name;
    // Each cell's stored reset_value must equal what Reset put in it.
    EXPECT_EQ(cell.reset_value, c.value) << cell.name;
  }
}

TEST(RegisterFile, FirmwareVariablesNameGeneralCells) {
  RegisterFile registers;
  // Takes a linear address; the name is that address in lowercase hex, "0x1a5" for 0x1A5.
  ASSERT_NE(registers.FirmwareVariable(0x1A5), nullptr);
  EXPECT_EQ(registers.FirmwareVariable(0x1A5)->name, "0x1a5");
  EXPECT_EQ(registers.FirmwareVariable(kNoAddress), nullptr);
  // 0x10, which is not a general cell, and 0x420 both give null, as kNoAddress does.
  EXPECT_EQ(registers.FirmwareVariable(0x10), nullptr);
  EXPECT_EQ(registers.FirmwareVariable(0x420), nullptr);
}

TEST(RegisterFile, PortHookVariableReadsWithBitZeroSet) {
  // Runs once without the flag and once with it, so the only difference is kFlagPortHookVariable.
  for (int flags : {0, int(kFlagPortHookVariable)}) {
    DebugLog log;
    Engine engine(log);
    fwInfoRecord record;
    record.addresses.fill(kNoAddress);
    record.addresses[kPortHookVariable] = 0x130;
    record.flags = flags;
    engine.Start(record);
    engine.WriteF(BSR, 0x10);
    engine.WriteF(0x30, 0x40);
    // BSR 0x10 with address 0x30 reaches the variable at 0x130; with the flag set, a stored 0x40
    // reads back as 0x41.
    EXPECT_EQ(engine.ReadF(0x30), flags ? 0x41 : 0x40) << "flags " << flags;
  }
}

TEST(RegisterFile, InterruptRegistersRequestACheck) {
  DebugLog log;
  Engine engine(log);
  engine.Start(fwInfoRecord{});
  engine.InterruptCheck();  // GLINTD is set at reset: the request stays
  // 0x2C is CPUSTA's reset value 0x3C with bit 4 cleared, after which InterruptCheck clears the
  // pending request.
  engine.WriteF(CPUSTA, 0x2C);
  engine.InterruptCheck();
  ASSERT_FALSE(engine.interrupt_check_requested());
  // Any write to INTSTA, even of zero, raises the request again.
  engine.WriteF(INTSTA, 0);
  EXPECT_TRUE(engine.interrupt_check_requested());
  engine.InterruptCheck();
  engine.WriteF(BSR, 0x04);
  engine.WriteF(0x11, 0x00);  // PIE2
  EXPECT_TRUE(engine.interrupt_check_requested());
  engine.InterruptCheck();
  engine.WriteF(0x12, 0x00);  // UNIMP01: no hook
  EXPECT_FALSE(engine.interrupt_check_requested());
}

}  // namespace
}  // namespace pv

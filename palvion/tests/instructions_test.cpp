// Small gpasm programs, one per instruction group, run to their halting self-jump; W, ALUSTA,
// registers, PC, cycles and the stack are checked against the instruction set's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "firmware_runner.h"

namespace pv {
namespace {

// Expected content of one register cell, looked up by BSR value and address, so banked cells can
// be checked wherever the program left BSR.
struct RegisterValue {
  uint8_t bsr, address, value;  // the cell (bsr, address) reaches, without hooks
};

// One program with its expected end state. Each int field set to -1 is skipped, and for sp, full
// and fault the value 1 means true and 0 false.
struct Case {
  const char* name;
  const char* source;
  int w;        // -1: not checked
  int alusta;   // -1: not checked
  std::vector<RegisterValue> registers;
  // A full address including the program bank: the page-jump program ends at 0x2002 in bank 0 and
  // at 0x22002 in bank 2.
  uint32_t pc;      // of the halting self-jump
  // As RunToHalt returns it, without the halting goto; straight one-cycle code gives the same
  // number as pc, and each two-cycle instruction adds one.
  uint32_t cycles;  // spent before it
  // A nonzero bank gets a copy of bank 0 and the program starts there; program memory must have
  // room for that bank.
  unsigned bank = 0;  // program bank the program is copied to and run in
  int sp = -1, full = -1, fault = -1;
};

// Jumps into page 1 by PCL, then calls and jumps inside it.
const char kPageJumps[] = R"(
  movlw 0x20
  movwf PCLATH
  movlw 0x00
  movwf PCL
  org 0x2000
  call sub
  goto halt
halt: goto halt
  org 0x2100
sub: movlw 0x77
  return)";

// In the first case 0xF0 + 0x20 = 0x110 leaves W at 0x10 with a carry, and ALUSTA 0xFB is the
// flag-free 0xF0 plus C, DC and OV. In the table case, 16 instructions end at pc 16, and the three
// tablrd and the one tablwt take two cycles each, giving 20.
const Case kCases[] = {
    {"addwf to W sets C, and DC and OV by the operand rule", R"(
  movlw 0xF0
  movwf 0x20
  movlw 0x20
  addwf 0x20, W
halt: goto halt)", 0x10, 0xFB, {{0, 0x20, 0xF0}}, 4, 4},

    {"addwfc adds the carry", R"(
  movlw 0xFF
  movwf 0x20
  movlw 0x01
  addwf 0x20, F
  addwfc 0x20, W
halt: goto halt)", 0x02, 0xF0, {{0, 0x20, 0x00}}, 5, 5},

    {"subwf borrows, subwfb subtracts the borrow", R"(
  movlw 0x05
  movwf 0x20
  movlw 0x07
  subwf 0x20, F
  subwfb 0x20, W
halt: goto halt)", 0xF6, 0xF1, {{0, 0x20, 0xFE}}, 5, 5},

    {"negw writes f and W when s is 0; sublw takes W from k", R"(
  movlw 0x01
  negw 0x20, 0
  sublw 0x10
halt: goto halt)", 0x11, 0xFA, {{0, 0x20, 0xFF}}, 3, 3},

    {"daw adjusts each nibble without carry between them", R"(
  movlw 0xAB
  daw 0x20, 0
halt: goto halt)", 0x01, 0xF1, {{0, 0x20, 0x01}}, 2, 2},

    {"setf and clrf write W only when s is 0", R"(
  movlw 0x55
  setf 0x20, 0
  movlw 0x55
  clrf 0x21, 1
halt: goto halt)", 0x55, 0xF0, {{0, 0x20, 0xFF}, {0, 0x21, 0x00}}, 4, 4},

    {"logic operations set Z only", R"(
  movlw 0x0F
  movwf 0x20
  movlw 0xF0
  andwf 0x20, W
  iorwf 0x20, F
  comf 0x20, F
  xorwf 0x20, W
  andlw 0x0F
  iorlw 0x3C
  xorlw 0x3C
halt: goto halt)", 0x00, 0xF4, {{0, 0x20, 0xF0}}, 10, 10},

    {"incf and decf set C, DC, Z and OV", R"(
  setf 0x20, 1
  incf 0x20, F
  decf 0x20, W
halt: goto halt)", 0xFF, 0xFA, {{0, 0x20, 0x00}}, 3, 3},

    {"skips cost a cycle each and set no flags", R"(
  setf 0x20, 1
  incfsz 0x20, F
  incf 0x22, F
  decfsz 0x20, F
  incf 0x22, F
  infsnz 0x20, F
  incf 0x22, F
  dcfsnz 0x20, F
  incf 0x22, F
  movlw 0xFF
  cpfseq 0x20
  incf 0x22, F
  cpfsgt 0x20
  incf 0x22, F
  cpfslt 0x20
  incf 0x22, F
  tstfsz 0x21
  incf 0x22, F
  btfsc 0x20, 3
  incf 0x22, F
  btfss 0x20, 3
  incf 0x22, F
  movlw 0x10
  cpfsgt 0x20
  incf 0x22, F
  cpfslt 0x22
  incf 0x22, F
halt: goto halt)", 0x10, 0xF0, {{0, 0x20, 0xFF}, {0, 0x22, 0x05}}, 27, 27},

    {"rotates through and without carry, swap", R"(
  movlw 0x81
  movwf 0x20
  bsf ALUSTA, C
  rlcf 0x20, F
  rrcf 0x20, W
  rlncf 0x20, F
  rrncf 0x20, F
  swapf 0x20, F
halt: goto halt)", 0x81, 0xF1, {{0, 0x20, 0x30}}, 8, 8},

    {"movfp, movpf and the multiplies", R"(
  movlw 0x5A
  movwf 0x20
  movfp 0x20, WREG
  movlw 0x00
  movpf WREG, 0x21
  movlw 0x10
  mullw 0x10
  movpf PRODH, 0x22
  movpf PRODL, 0x23
  mulwf 0x20
  movpf PRODL, 0x24
halt: goto halt)", 0x10, 0xF0,
     {{0, 0x20, 0x5A}, {0, 0x21, 0x00}, {0, 0x22, 0x01}, {0, 0x23, 0x00}, {0, 0x24, 0xA0},
      {0, PRODH, 0x05}}, 11, 11},

    {"bit set, clear and toggle", R"(
  setf 0x20, 1
  bcf 0x20, 7
  btg 0x20, 0
  bsf 0x21, 4
  btg 0x21, 4
  bsf 0x21, 1
halt: goto halt)", 0x00, 0xF0, {{0, 0x20, 0x7E}, {0, 0x21, 0x02}}, 6, 6},

    {"BSR selects RAM banks, SFR banks and the invalid cell", R"(
  movlr 1
  movlw 0x11
  movwf 0x20
  movlr 3
  movlw 0x33
  movwf 0xFF
  movlb 5
  movlw 0x55
  movwf 0x10
  movlb 0x0A
  movwf 0x10
  movlr 5
  movwf 0x20
  movlw 0x00
  movfp 0x7F, WREG
halt: goto halt)", 0x55, 0xF0,
     {{0x10, 0x20, 0x11}, {0x30, 0xFF, 0x33}, {0x05, 0x10, 0x55}, {0x07, 0x10, 0x55},
      {0x50, 0x7F, 0x55}, {0x00, 0x20, 0x00}, {0x00, BSR, 0x5A}}, 15, 15},

    {"indirect access steps FSR0 up and FSR1 down; FSR at INDF stores nothing", R"(
  movlw 0x30
  movwf FSR0
  bcf ALUSTA, FS1
  movlw 0xA1
  movwf INDF0
  movlw 0xA2
  movwf INDF0
  movlw 0x30
  movwf FSR0
  movfp INDF0, WREG
  movlw 0x08
  movwf FSR0
  movfp 0x31, INDF0
  movfp 0x31, WREG
  movlw 0x31
  movwf FSR1
  bcf ALUSTA, FS3
  bcf ALUSTA, FS2
  movpf INDF1, 0x40
  movpf INDF1, 0x41
halt: goto halt)", 0x31, 0x10,
     {{0, 0x30, 0xA1}, {0, 0x31, 0xA2}, {0, FSR0, 0x09}, {0, 0x40, 0xA2}, {0, 0x41, 0xA1},
      {0, FSR1, 0x2F}}, 20, 20},

    {"read-modify-write through INDF touches one cell and steps FSR once", R"(
  movlw 0x30
  movwf FSR0
  bcf ALUSTA, FS1
  incf INDF0, F
  bsf INDF0, 7
  incf INDF0, W
halt: goto halt)", 0x01, 0xD0, {{0, 0x30, 0x01}, {0, 0x31, 0x80}, {0, 0x32, 0x00}, {0, FSR0, 0x33}},
     6, 6},

    {"goto and call keep the page bits and set PCLATH", kPageJumps, 0x77, 0xF0,
     {{0, PCLATH, 0x20}}, 0x2002, 11, 0, 0},

    {"goto and call keep the program bank", kPageJumps, 0x77, 0xF0, {{0, PCLATH, 0x20}},
     0x22002, 11, 2, 0},

    {"lcall jumps through PCLATH and PCL", R"(
  movlw HIGH sub
  movwf PCLATH
  lcall LOW sub
halt: goto halt
  org 0x155
sub: movlw 0x42
  return)", 0x42, 0xF0, {}, 3, 7, 0, 0},

    {"reading PCL loads PCLATH with the current page", R"(
  goto main
  org 0x120
main: movlw 0x05
  movwf PCLATH
  movfp PCL, WREG
halt: goto halt)", 0x23, 0xF0, {{0, PCLATH, 0x01}}, 0x123, 5},

    {"table reads latch program words; table writes change only the latch", R"(
  movlw HIGH table
  movwf TBLPTRH
  movlw LOW table
  movwf TBLPTRL
  tablrd 0, 1, 0x20
  tlrd 1, 0x21
  tablrd 1, 1, 0x22
  tlrd 0, 0x23
  movlw 0x99
  tlwt 1, WREG
  tablwt 0, 0, WREG
  tlrd 0, 0x24
  movlw LOW table
  movwf TBLPTRL
  tablrd 0, 0, 0x25
  tlrd 0, 0x26
halt: goto halt
table: data 0x1234, 0xABCD)", 0x11, 0xF0,
     {{0, 0x20, 0x00}, {0, 0x21, 0x12}, {0, 0x22, 0x12}, {0, 0x23, 0xCD}, {0, 0x24, 0x99},
      {0, 0x25, 0x99}, {0, 0x26, 0x34}, {0, TBLPTRL, 0x11}, {0, TBLPTRH, 0x00}}, 16, 20},

    {"tablrd into PCL jumps and costs three cycles", R"(
  movlw LOW target
  tlwt 0, WREG
  tablrd 0, 0, PCL
  nop
  nop
target: goto target)", 0x05, 0xF0, {}, 5, 5},

    {"the 17th nested call latches the stack fault; returning to empty clears it", R"(
  movlw .17
  movwf 0x20
  call nest
halt: goto halt
nest: decfsz 0x20, F
  call nest
  return)", 17, 0xF0, {{0, 0x20, 0x00}, {0, CPUSTA, 0x1C}}, 3, 88, 0, 0, 0, 0},

    {"the stack fault stays latched while the stack is deep", R"(
  movlw .17
  movwf 0x20
  call nest
nest: decfsz 0x20, F
  call nest
halt: goto halt)", 17, 0xF0, {{0, CPUSTA, 0x1C}}, 5, 54, 0, 17, 1, 1},

    {"a timer-0 interrupt waits for GLINTD; retfie takes the pending one at once", R"(
  goto main
  org 0x10
  incf 0x20, F
  btfss 0x20, 1
  bsf INTSTA, T0IF
  retfie
  org 0x30
main: bsf INTSTA, T0IE
  bsf INTSTA, T0IF
  movlw .1
  bcf CPUSTA, GLINTD
halt: goto halt)", 0x01, 0xF0, {{0, 0x20, 0x02}, {0, CPUSTA, 0x2C}, {0, INTSTA, 0x02}}, 0x34, 16,
     0, 0},

    {"a peripheral interrupt runs from 0x20", R"(
  goto main
  org 0x20
  incf 0x21, F
  bcf PIR1, TMR1IF
  retfie
  org 0x30
main: movlb 1
  bsf PIE1, TMR1IE
  bsf PIR1, TMR1IF
  bsf INTSTA, PEIE
  bcf CPUSTA, GLINTD
halt: goto halt)", 0x00, 0xF0,
     {{0, 0x21, 0x01}, {0, INTSTA, 0x08}, {0x01, 0x16, 0x02}, {0, CPUSTA, 0x2C}}, 0x35, 11, 0, 0},

    {"words that match no pattern run as one-cycle no-ops", R"(
  data 0x0001
  data 0xB900
halt: goto halt)", 0x00, 0xF0, {}, 2, 2},
};

// Each case gets a fresh emulator and its own file name, group_N, since every case writes to the
// same scratch folder. An ASSERT failure returns from the test, so later cases do not run.
TEST(Instructions, SmallProgramsPerGroup) {
  int index = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    test::Emulator emulator;
    ASSERT_NO_THROW(emulator.Load(
        test::AssembleFirmware("group_" + std::to_string(index++), c.source)));
    Engine& engine = emulator.engine;
    // Copies bank 0's words into the chosen bank and switches to it, so the same code runs with
    // the bank bits set in pc.
    if (c.bank != 0) {
      std::copy_n(engine.program().begin(), kProgramBankWords,
                  engine.program().begin() + c.bank * kProgramBankWords);
      engine.SetProgramBank(c.bank);
    }
    uint32_t cycles = 0;
    // The assignment sits inside the macro, so a throw from RunToHalt is reported as a failure of
    // this case.
    ASSERT_NO_THROW(cycles = emulator.RunToHalt());
    EXPECT_EQ(engine.pc(), c.pc);
    EXPECT_EQ(cycles, c.cycles);
    if (c.w >= 0) {
      EXPECT_EQ(engine.W(), c.w);
    }
    if (c.alusta >= 0) {
      EXPECT_EQ(engine.Alusta(), c.alusta);
    }
    for (const RegisterValue& r : c.registers) {
      const regCell& cell = engine.registers().Cell(r.bsr, r.address);
      // The message names the cell and its BSR, so a failing entry can be found in the list.
      EXPECT_EQ(cell.Get(), r.value) << cell.name << " (BSR " << int(r.bsr) << ")";
    }
    if (c.sp >= 0) {
      EXPECT_EQ(engine.stack_pointer(), unsigned(c.sp));
    }
    if (c.full >= 0) {
      EXPECT_EQ(engine.stack_full(), c.full == 1);
    }
    if (c.fault >= 0) {
      EXPECT_EQ(engine.stack_fault(), c.fault == 1);
    }
  }
}

// A run that overflows the stack, followed by a bank switch, with the display and program log
// categories on. The log file must show a single stack dump, not one per push past the limit,
// followed by the bank line.
TEST(Instructions, StackFaultDumpsTheStackOnceAndBankChangesAreLogged) {
  const auto log_path = test::ScratchFolder() / "stack_dump.txt";
  test::Emulator emulator;
  emulator.log.SetMask(1u << kLogDisplay | 1u << kLogProgram);
  ASSERT_TRUE(emulator.log.Start(log_path.string()));
  emulator.Load(test::AssembleFirmware("stack_dump", R"(
  movlw .18
  movwf 0x20
  call nest
nest: decfsz 0x20, F
  call nest
halt: goto halt)"));
  // movlw .18 gives one call from the top and 17 from nest, since decfsz skips the last call when
  // the count reaches zero.
  emulator.RunToHalt();
  EXPECT_TRUE(emulator.engine.stack_fault());
  emulator.engine.SetProgramBank(5);
  // The bank switch keeps the halt's in-bank address 0x0005 and puts bank 5 above it.
  EXPECT_EQ(emulator.engine.pc(), 0x50005u);
  emulator.log.Stop();

  std::ifstream in(log_path);
  std::vector<std::string> lines;
  // getline strips only '\n', so the dump lines keep their '\r'.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 17u + 1);  // 18 pushes: one fault, one dump of entries 0-16
  // Entry 0 holds 3, the return address of the first call at 2; entries 1 to 16 hold 5, after the
  // recursive call at 4.
  EXPECT_EQ(lines[0], "0003\r");
  EXPECT_EQ(lines[1], "0005\r");
  EXPECT_EQ(lines[16], "0005\r");
  EXPECT_EQ(lines[17], "pc_bank = 5");
}

// The program is stepped by hand, since the return lands at 0 and a run would never reach a
// self-jump; nop's one cycle and return's two give the count of 3.
TEST(Instructions, ReturnOnAnEmptyStackWrapsThePointer) {
  test::Emulator emulator;
  emulator.Load(test::AssembleFirmware("empty_return", "  nop\n  return"));
  Engine& engine = emulator.engine;
  engine.Step();
  engine.Step();
  EXPECT_EQ(engine.pc(), 0u);  // entry 63, never written
  // Popping at pointer 0 wraps it to 63 and sets neither the full nor the fault flag.
  EXPECT_EQ(engine.stack_pointer(), 63u);
  EXPECT_FALSE(engine.stack_full());
  EXPECT_FALSE(engine.stack_fault());
  EXPECT_EQ(engine.cycles(), 3u);
}

}  // namespace
}  // namespace pv

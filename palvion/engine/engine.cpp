/*
 * Runs the emulated core over the register file: Start patches program memory and resets processor
 * state, register hooks, timers and the dispatch table, and RunBatch then executes instructions in
 * batches. The core's register hooks feed special registers back into that state: INDF goes
 * through FSR, PCL tracks the PC, BSR writes move the bank row, and writes to interrupt registers
 * make InterruptCheck run after the writing instruction. Calls and interrupts share a 64-entry
 * ring stack whose overflow is tracked at 16 levels.
 */
#include "palvion/engine/engine.h"

#include "palvion/engine/instructions.h"

namespace pv {

Engine::Engine(DebugLog& log)
    : log_(log),
      program_(kProgramWords, 0),
      wreg_(&registers_.Unbanked(WREG)),
      alusta_(&registers_.Unbanked(ALUSTA)),
      bsr_(&registers_.Unbanked(BSR)),
      cpusta_(&registers_.Unbanked(CPUSTA)),
      intsta_(&registers_.Unbanked(INTSTA)),
      tblptrl_(&registers_.Unbanked(TBLPTRL)),
      tblptrh_(&registers_.Unbanked(TBLPTRH)),
      prodl_(&registers_.Unbanked(PRODL)),
      prodh_(&registers_.Unbanked(PRODH)) {}

void Engine::Start(const fwInfoRecord& record) {
  // Written into the loaded image, so the patch persists across Starts until the image is loaded
  // again.
  if (record.Flag(kFlagPatchWord1B8D)) program_[0x1B8D] = 0xB03E;
  pc_ = 0;
  cycles_.store(0, std::memory_order_relaxed);
  instructions_ = 0;
  program_bank_ = 0;
  table_latch_ = 0;
  stack_.fill(0);
  sp_ = deepest_ = 0;
  stack_full_ = stack_fault_ = false;
  interrupt_check_ = true;
  registers_.Reset();
  // BSR's write hook is installed only below, so the row for the reset BSR is taken by hand.
  bank_row_ = registers_.BankRow(Bsr());
  InstallRegisterHooks(record);
  timers_.Initialise(*this);
  BuildDispatchTable(dispatch_);
}

void Engine::RunBatch() {
  const uint16_t* program = program_.data();
  const Handler* dispatch = dispatch_.data();
  for (int i = 0; i < kBatchInstructions; ++i) {
    Execute(program, dispatch);
    if (interrupt_check_) InterruptCheck();
  }
  // Timers advance once per 64 instructions, so their state moves in steps of a batch.
  instructions_ += kBatchInstructions;
  timers_.timersAdvance();
}

// PEIF is rebuilt from the enables each time, e.g. PIR1 0x02 with PIE1 0x02 sets it. While GLINTD
// is set the early return keeps the request on, so the check repeats after every instruction until
// retfie clears GLINTD.
void Engine::InterruptCheck() {
  const bool peripheral_pending =
      (registers_.Banked(PIR1).Get() & registers_.Banked(PIE1).Get()) ||
      (registers_.Banked(PIR2).Get() & registers_.Banked(PIE2).Get());
  uint8_t intsta = uint8_t((intsta_->Get() & ~kPEIF) | (peripheral_pending ? kPEIF : 0));
  // Set skips INTSTA's write hook, so the check does not request itself again.
  intsta_->Set(intsta);
  if (cpusta_->Get() & kGLINTD) return;
  if ((intsta & kT0IF) && (intsta & kT0IE)) {
    log_.emuLog(kLogInterrupt, "timer0 int");
    TakeInterrupt(kTimer0Vector);
    intsta_->Set(intsta & ~kT0IF);
    return;  // the request stays: the next instruction checks again
  }
  if ((intsta & kPEIF) && (intsta & kPEIE)) {
    log_.emuLog(kLogInterrupt, "peripheral int");
    TakeInterrupt(kPeripheralVector);
  }
  // A taken peripheral interrupt has set GLINTD, so still-pending PIR flags wait until retfie
  // requests a check.
  interrupt_check_ = false;
}

void Engine::TakeInterrupt(uint16_t vector) {
  // Only the low 16 bits are saved; the return lands in whatever program bank is current then.
  Push(uint16_t(pc_));
  JumpInBank(vector);
  cpusta_->Set(cpusta_->Get() | kGLINTD);
}

void Engine::Push(uint16_t word) {
  stack_[sp_] = word;
  // The word is already stored; the first push past full dumps entries 0-16 to the display log,
  // and the fault holds until Pop brings sp_ back to 0.
  if (stack_full_) {
    if (!stack_fault_ && log_.Enabled(kLogDisplay)) {
      for (unsigned i = 0; i <= kStackLevels; ++i) log_.emuLog(kLogDisplay, "%04x\r\n", stack_[i]);
    }
    stack_fault_ = true;
  }
  sp_ = (sp_ + 1) % kStackEntries;
  if (sp_ > deepest_) deepest_ = sp_;
  // After 16 pushes sp_ is 16, so STKAV clears and the 17th push is the fault.
  if (sp_ > kStackLevels - 1) {
    cpusta_->Set(cpusta_->Get() & ~kSTKAV);
    stack_full_ = true;
  }
}

void Engine::Pop() {
  stack_full_ = false;
  sp_ = (sp_ + kStackEntries - 1) % kStackEntries;
  if (stack_fault_ && sp_ == 0) stack_fault_ = false;
  JumpInBank(stack_[sp_]);
}

void Engine::SetProgramBank(unsigned bank) {
  program_bank_ = bank & 7;
  pc_ = program_bank_ << 16 | (pc_ & 0xFFFF);
  log_.emuLog(kLogProgram, "pc_bank = %d", int(program_bank_));
}

void Engine::IncrementTablePointer() {
  const uint16_t next = uint16_t(TablePointer() + 1);
  tblptrl_->Set(uint8_t(next));
  tblptrh_->Set(uint8_t(next >> 8));
}

uint32_t Engine::LatchProgramWord() {
  const uint32_t address = program_bank_ << 16 | TablePointer();
  uint16_t word = program_[address];
  if (table_read_service_) word = table_read_service_(table_read_owner_, address, word);
  table_latch_ = word;
  return address;
}

// Register hooks of the core: the bank select, indirect addressing, the program counter's low
// byte, and the registers whose writes can make an interrupt pending.
void Engine::InstallRegisterHooks(const fwInfoRecord& record) {
  for (Sfr indf : {INDF0, INDF1}) {
    InstallReadHook<&Engine::ReadIndirect>(registers_.Unbanked(indf), this);
    InstallWriteHook<&Engine::WriteIndirect>(registers_.Unbanked(indf), this);
  }
  InstallWriteHook<&Engine::WriteBsr>(*bsr_, this);
  InstallReadHook<&Engine::ReadPcl>(registers_.Unbanked(PCL), this);
  InstallWriteHook<&Engine::WritePcl>(registers_.Unbanked(PCL), this);
  InstallWriteHook<&Engine::WriteInterruptRegister>(*cpusta_, this);
  InstallWriteHook<&Engine::WriteInterruptRegister>(*intsta_, this);
  for (BankedSfr sfr : {PIR1, PIE1, PIR2, PIE2}) {
    InstallWriteHook<&Engine::WriteInterruptRegister>(registers_.Banked(sfr), this);
  }
  if (record.Flag(kFlagPortHookVariable)) {
    if (regCell* variable = registers_.FirmwareVariable(record.Address(kPortHookVariable))) {
      InstallReadHook<&Engine::ReadPortHookVariable>(*variable, this);
    }
  }
}

// INDF0 pairs with FSR0 and ALUSTA bits 5:4, INDF1 with FSR1 and bits 7:6.
unsigned Engine::IndirectPair(const regCell& indf) {
  return &indf == &registers_.Unbanked(INDF0) ? 0 : 1;
}

void Engine::StepFsr(unsigned pair) {
  regCell& fsr = registers_.Unbanked(pair == 0 ? FSR0 : FSR1);
  // Mode 0 decrements, 1 increments, 2 and 3 leave FSR alone; e.g. FSR0 0xFF in mode 1 wraps to
  // 0x00.
  const unsigned mode = (alusta_->Get() >> (pair == 0 ? 4 : 6)) & 3;
  if (mode == 0) fsr.Set(uint8_t(fsr.Get() - 1));
  if (mode == 1) fsr.Set(uint8_t(fsr.Get() + 1));
}

// The cell FSR addresses in the current bank; none when it addresses an INDF register itself.
regCell* Engine::IndirectTarget(unsigned pair) {
  const uint8_t fsr = registers_.Unbanked(pair == 0 ? FSR0 : FSR1).Get();
  return fsr == INDF0 || fsr == INDF1 ? nullptr : bank_row_[fsr];
}

void Engine::ReadIndirect(regCell& indf) {
  const unsigned pair = IndirectPair(indf);
  regCell* target = IndirectTarget(pair);
  uint8_t value = 0;
  // A null target reads as 0; the target's own read hook runs first, as it would under ReadF.
  if (target) {
    if (target->read_hook) target->read_hook(target->read_owner, *target);
    value = target->Get();
  }
  indf.Set(value);
  // Remembered so a write to the same INDF in this instruction goes back to this cell; Execute
  // clears the record before each instruction.
  indirect_read_[pair] = target;
  indirect_reads_ |= 1u << pair;
  StepFsr(pair);
}

void Engine::WriteIndirect(regCell& indf) {
  const unsigned pair = IndirectPair(indf);
  if (indirect_reads_ & 1u << pair) {
    // Read-modify-write in one instruction: the result goes back to the cell that was read,
    // and FSR steps once, as on the hardware.
    indirect_reads_ &= ~(1u << pair);
    if (indirect_read_[pair]) Store(*indirect_read_[pair], indf.Get());
    return;
  }
  if (regCell* target = IndirectTarget(pair)) Store(*target, indf.Get());
  StepFsr(pair);
}

void Engine::ReadPcl(regCell& cell) {
  // The PC has already advanced, so PCLATH receives the high byte of the next instruction's
  // address.
  cell.Set(uint8_t(pc_));
  registers_.Unbanked(PCLATH).Set(uint8_t(pc_ >> 8));
}

void Engine::WritePcl(regCell& cell) {
  JumpInBank(uint16_t(registers_.Unbanked(PCLATH).Get() << 8 | cell.Get()));
}

void Engine::WriteInterruptRegister(regCell&) { RequestInterruptCheck(); }

void Engine::WriteBsr(regCell& cell) { bank_row_ = registers_.BankRow(cell.Get()); }

void Engine::ReadPortHookVariable(regCell& cell) { cell.Set(cell.Get() | 1); }

}  // namespace pv

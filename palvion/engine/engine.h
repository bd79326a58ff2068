#pragma once
// The emulated PIC17C7xx core: program memory, the dispatch table, processor state, the return
// stack, interrupts and the timers, over the register file. One thread (the emulator's) runs it;
// other threads may read register cells and the cycle counter.
//
// A run: emuLoadFirmware(path, engine.program()), emuReadFwInfo(...), engine.Start(record), then
// engine.RunBatch() until done. Peripherals hook their registers (RegisterFile) after Start.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "palvion/engine/debug_log.h"
#include "palvion/engine/firmware_image.h"
#include "palvion/engine/register_file.h"
#include "palvion/engine/timers.h"

namespace pv {

// Instruction cycles per emulated second.
inline constexpr uint64_t kCyclesPerSecond = 4'000'000;

class Engine;
// Executes one instruction word; the program counter and cycle counter have already advanced by
// one when it is called.
using Handler = void (*)(Engine& engine, uint16_t word);
// Gives the word a table read latches from program `address`, where `word` is what program
// memory holds there (tour records and status texts serve reads this way).
using TableReadService = uint16_t (*)(void* owner, uint32_t address, uint16_t word);

class Engine {
 public:
  static constexpr int kBatchInstructions = 64;
  static constexpr unsigned kStackEntries = 64;
  static constexpr unsigned kStackLevels = 16;  // a push beyond this many entries is a fault
  static constexpr uint16_t kTimer0Vector = 0x10, kPeripheralVector = 0x20;

  explicit Engine(DebugLog& log);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  ProgramMemory& program() { return program_; }
  const ProgramMemory& program() const { return program_; }
  RegisterFile& registers() { return registers_; }
  DebugLog& log() { return log_; }

  // Prepares a run of the loaded program under `record`: applies the record's program patch,
  // resets the processor and the register file with their hooks, the timers and the dispatch
  // table.
  void Start(const fwInfoRecord& record);

  // One instruction: one table lookup and one indirect call.
  void Step() {
    Execute(program_.data(), dispatch_.data());
    ++instructions_;
  }
  // kBatchInstructions instructions, each followed by the interrupt check when it is requested,
  // then the timers.
  void RunBatch();
  void InterruptCheck();
  void RequestInterruptCheck() { interrupt_check_ = true; }

  // Program bank 0-7 (port G bits 0-1 and port B bit 3 drive it); replaces bits 16-18 of the PC.
  void SetProgramBank(unsigned bank);
  void SetTableReadService(TableReadService service, void* owner) {
    table_read_service_ = service;
    table_read_owner_ = owner;
  }

  // Processor state.
  uint32_t pc() const { return pc_; }
  unsigned program_bank() const { return program_bank_; }
  // Instruction cycles since Start; wraps after 2^32: compare by modular difference.
  uint32_t cycles() const { return cycles_.load(std::memory_order_relaxed); }
  const std::atomic<uint32_t>& cycle_counter() const { return cycles_; }
  uint64_t instructions() const { return instructions_; }
  uint8_t W() const { return wreg_->Get(); }
  uint8_t Alusta() const { return alusta_->Get(); }
  uint8_t Bsr() const { return bsr_->Get(); }
  uint16_t table_latch() const { return table_latch_; }
  unsigned stack_pointer() const { return sp_; }
  unsigned deepest_stack() const { return deepest_; }
  bool stack_full() const { return stack_full_; }
  bool stack_fault() const { return stack_fault_; }
  bool interrupt_check_requested() const { return interrupt_check_; }

  // Used by the instruction handlers.
  void AddCycles(uint32_t n) {
    cycles_.store(cycles_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
  }
  void Skip() {
    AdvancePc();
    AddCycles(1);
  }
  // Register f in the current bank: read hook first, then the value.
  uint8_t ReadF(uint8_t f) {
    regCell& cell = *bank_row_[f];
    if (cell.read_hook) cell.read_hook(cell.read_owner, cell);
    return cell.Get();
  }
  // Looked up again (a read hook may have changed BSR); the write hook runs after the store.
  void WriteF(uint8_t f, uint8_t value) { Store(*bank_row_[f], value); }
  void SetW(uint8_t value) { Store(*wreg_, value); }
  // Replaces the ALUSTA bits in `mask` by those of `flags`.
  void SetFlags(uint8_t mask, uint8_t flags) {
    alusta_->Set(uint8_t((alusta_->Get() & ~mask) | (flags & mask)));
  }
  void Push(uint16_t word);
  void Pop();
  // Jumps to `address` inside the current program bank.
  void JumpInBank(uint16_t address) { pc_ = program_bank_ << 16 | address; }
  uint16_t TablePointer() const { return uint16_t(tblptrh_->Get() << 8 | tblptrl_->Get()); }
  void IncrementTablePointer();
  // Latches the program word at TBLPTR of the current bank and returns its address.
  uint32_t LatchProgramWord();
  void SetTableLatch(uint16_t value) { table_latch_ = value; }
  void SetProduct(unsigned product) {
    prodl_->Set(uint8_t(product));
    prodh_->Set(uint8_t(product >> 8));
  }
  void ClearGlintd() { cpusta_->Set(cpusta_->Get() & ~kGLINTD); }

 private:
  // The program counter wraps inside its bank.
  void AdvancePc() { pc_ = (pc_ & ~0xFFFFu) | ((pc_ + 1) & 0xFFFF); }
  // `program` and `dispatch` are the vectors' data, which a caller's loop keeps in registers.
  void Execute(const uint16_t* program, const Handler* dispatch) {
    const uint16_t word = program[pc_];
    AdvancePc();
    AddCycles(1);
    indirect_reads_ = 0;
    dispatch[word](*this, word);
  }
  void Store(regCell& cell, uint8_t value) {
    cell.Set(value);
    if (cell.write_hook) cell.write_hook(cell.write_owner, cell);
  }
  void InstallRegisterHooks(const fwInfoRecord& record);
  unsigned IndirectPair(const regCell& indf);
  regCell* IndirectTarget(unsigned pair);
  void StepFsr(unsigned pair);
  void ReadIndirect(regCell& indf);
  void WriteIndirect(regCell& indf);
  void ReadPcl(regCell& cell);
  void WritePcl(regCell& cell);
  void WriteInterruptRegister(regCell& cell);
  void WriteBsr(regCell& cell);
  void ReadPortHookVariable(regCell& cell);
  void TakeInterrupt(uint16_t vector);

  DebugLog& log_;
  ProgramMemory program_;
  RegisterFile registers_;
  Timers timers_;
  std::vector<Handler> dispatch_;
  TableReadService table_read_service_ = nullptr;
  void* table_read_owner_ = nullptr;

  uint32_t pc_ = 0;  // bits 0-15 word address, bits 16-18 program bank
  std::atomic<uint32_t> cycles_{0};
  uint64_t instructions_ = 0;
  unsigned program_bank_ = 0;
  uint16_t table_latch_ = 0;
  std::array<uint16_t, kStackEntries> stack_{};
  unsigned sp_ = 0;  // next free entry
  unsigned deepest_ = 0;
  bool stack_full_ = false;
  bool stack_fault_ = false;
  bool interrupt_check_ = true;

  // INDF0 and INDF1 (bits 0 and 1) read by the current instruction, and the cells they reached.
  unsigned indirect_reads_ = 0;
  std::array<regCell*, 2> indirect_read_{};
  // The bank map's row for the current BSR, kept by BSR's write hook.
  regCell* const* bank_row_ = nullptr;
  // Cells the core uses on every instruction or interrupt.
  regCell* wreg_;
  regCell* alusta_;
  regCell* bsr_;
  regCell* cpusta_;
  regCell* intsta_;
  regCell* tblptrl_;
  regCell* tblptrh_;
  regCell* prodl_;
  regCell* prodh_;
};

}  // namespace pv

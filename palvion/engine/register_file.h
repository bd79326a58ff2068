#pragma once
// Data memory of the emulated PIC17C7xx: the special-function registers, four general-purpose
// RAM banks, and the bank map that turns (BSR, register address) into a cell in one lookup.
// Peripherals react to the firmware through read and write hooks on their cells.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pv {

struct regCell;
// Called with the cell's owner: a read hook before an instruction uses the value (it may
// rewrite it), a write hook after an instruction has stored a new value.
using RegHook = void (*)(void* owner, regCell& cell);

struct regCell {
  std::string name;  // SFR name, "0x%03x" of bank x 256 + address, or "invalid"
  // Other threads (the host's) read firmware variables while the engine runs.
  std::atomic<uint8_t> value{0};
  uint8_t reset_value = 0;
  RegHook read_hook = nullptr;
  void* read_owner = nullptr;
  RegHook write_hook = nullptr;
  void* write_owner = nullptr;

  uint8_t Get() const { return value.load(std::memory_order_relaxed); }
  void Set(uint8_t v) { value.store(v, std::memory_order_relaxed); }
};

// Installs `Owner::Method(regCell&)` as a hook: InstallReadHook<&Timers::ReadTmr0L>(cell, this).
template <auto Method, class Owner>
void InstallReadHook(regCell& cell, Owner* owner) {
  cell.read_hook = [](void* o, regCell& c) { (static_cast<Owner*>(o)->*Method)(c); };
  cell.read_owner = owner;
}
template <auto Method, class Owner>
void InstallWriteHook(regCell& cell, Owner* owner) {
  cell.write_hook = [](void* o, regCell& c) { (static_cast<Owner*>(o)->*Method)(c); };
  cell.write_owner = owner;
}

// Unbanked register addresses.
enum Sfr : uint8_t {
  INDF0 = 0x00, FSR0, PCL, PCLATH, ALUSTA, T0STA, CPUSTA, INTSTA,
  INDF1, FSR1, WREG, TMR0L, TMR0H, TBLPTRL, TBLPTRH, BSR,
  PRODL = 0x18, PRODH = 0x19,
};

// A banked SFR: its bank (BSR low nibble, 0-7) and address (0x10-0x17).
struct BankedSfr {
  uint8_t bank;
  uint8_t address;
};
inline constexpr BankedSfr PORTA{0, 0x10}, DDRB{0, 0x11}, PORTB{0, 0x12}, RCSTA1{0, 0x13},
    RCREG1{0, 0x14}, TXSTA1{0, 0x15}, TXREG1{0, 0x16}, SPBRG1{0, 0x17};
inline constexpr BankedSfr DDRC{1, 0x10}, PORTC{1, 0x11}, DDRD{1, 0x12}, PORTD{1, 0x13},
    DDRE{1, 0x14}, PORTE{1, 0x15}, PIR1{1, 0x16}, PIE1{1, 0x17};
inline constexpr BankedSfr TMR1{2, 0x10}, TMR2{2, 0x11}, TMR3L{2, 0x12}, TMR3H{2, 0x13},
    PR1{2, 0x14}, PR2{2, 0x15}, PR3LCA1L{2, 0x16}, PR3HCA1H{2, 0x17};
inline constexpr BankedSfr TCON1{3, 0x16}, TCON2{3, 0x17};
inline constexpr BankedSfr PIR2{4, 0x10}, PIE2{4, 0x11}, RCSTA2{4, 0x13}, RCREG2{4, 0x14},
    TXSTA2{4, 0x15}, TXREG2{4, 0x16}, SPBRG2{4, 0x17};
inline constexpr BankedSfr DDRF{5, 0x10}, PORTF{5, 0x11}, DDRG{5, 0x12}, PORTG{5, 0x13};

// Bits of ALUSTA, CPUSTA and INTSTA.
inline constexpr uint8_t kFlagC = 1 << 0, kFlagDC = 1 << 1, kFlagZ = 1 << 2, kFlagOV = 1 << 3;
inline constexpr uint8_t kGLINTD = 1 << 4, kSTKAV = 1 << 5;                       // CPUSTA
inline constexpr uint8_t kT0IE = 1 << 1, kPEIE = 1 << 3, kT0IF = 1 << 5, kPEIF = 1 << 7;  // INTSTA
inline constexpr uint8_t kTMR1IF = 1 << 4, kTMR2IF = 1 << 5;                      // PIR1

class RegisterFile {
 public:
  static constexpr int kGeneralBanks = 4;
  static constexpr int kGeneralCells = 0x100 - 0x20;

  RegisterFile();
  RegisterFile(const RegisterFile&) = delete;
  RegisterFile& operator=(const RegisterFile&) = delete;

  // Names every cell, loads the reset values, removes every hook and builds the bank map.
  void Reset();

  // The cell an instruction reaches with `bsr` and an 8-bit register address.
  regCell& Cell(uint8_t bsr, uint8_t address) const { return *bank_map_[bsr << 8 | address]; }
  // The 256 cells that the 8-bit addresses reach under `bsr`.
  regCell* const* BankRow(uint8_t bsr) const { return &bank_map_[bsr << 8]; }
  regCell& Unbanked(Sfr sfr) { return *bank_map_[sfr]; }
  regCell& Banked(BankedSfr sfr) { return banked_[sfr.bank][sfr.address - 0x10]; }
  regCell& General(int bank, uint8_t address) { return general_[bank][address - 0x20]; }
  // The general cell a firmware-information address (bank x 256 + register) names, or nullptr
  // for none or an address outside the general banks.
  regCell* FirmwareVariable(uint32_t address);

 private:
  std::array<regCell, 16> unbanked_;
  std::array<std::array<regCell, 8>, 8> banked_;
  std::array<regCell, 8> common_;  // PRODL, PRODH and six general registers 0x1A-0x1F
  std::array<std::array<regCell, kGeneralCells>, kGeneralBanks> general_;
  regCell invalid_;  // every general address under a BSR high nibble of 4-15
  std::vector<regCell*> bank_map_;
};

}  // namespace pv

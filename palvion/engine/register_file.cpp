/*
 * Builds every data-memory cell and the 64K-entry bank map that instructions index with BSR << 8 |
 * address. Reset names each cell from the SFR name tables or from its address, and gives it the
 * reset value listed under that name in kResetValues, or 0. It clears every hook, so peripherals
 * must install theirs after each Reset. It then fills one map entry per (BSR, address) pair with
 * the cell that pair reaches. FirmwareVariable gives host code a checked path into the general
 * banks.
 */
#include "palvion/engine/register_file.h"

#include <algorithm>
#include <cstdio>

namespace pv {
namespace {

constexpr const char* kUnbankedNames[16] = {
    "INDF0", "FSR0", "PCL",  "PCLATH", "ALUSTA", "T0STA",   "CPUSTA",  "INTSTA",
    "INDF1", "FSR1", "WREG", "TMR0L",  "TMR0H",  "TBLPTRL", "TBLPTRH", "BSR"};

constexpr const char* kBankedNames[8][8] = {
    {"PORTA", "DDRB", "PORTB", "RCSTA1", "RCREG1", "TXSTA1", "TXREG1", "SPBRG1"},
    {"DDRC", "PORTC", "DDRD", "PORTD", "DDRE", "PORTE", "PIR1", "PIE1"},
    {"TMR1", "TMR2", "TMR3L", "TMR3H", "PR1", "PR2", "PR3LCA1L", "PR3HCA1H"},
    {"PW1DCL", "PW2DCL", "PW1DCH", "PW2DCH", "CA2L", "CA2H", "TCON1", "TCON2"},
    {"PIR2", "PIE2", "UNIMP01", "RCSTA2", "RCREG2", "TXSTA2", "TXREG2", "SPBRG2"},
    {"DDRF", "PORTF", "DDRG", "PORTG", "ADCON0", "ADCON1", "ADRESL", "ADRESH"},
    {"SSPADD", "SSPCON1", "SSPCON2", "SSPSTAT", "SSPBUF", "UNIMP02", "UNIMP03", "UNIMP04"},
    {"PW3DCL", "PW3DCH", "CA3L", "CA3H", "CA4L", "CA4H", "TCON3", "UNIMP05"}};

struct ResetValue {
  const char* name;
  uint8_t value;
};
constexpr ResetValue kResetValues[] = {
    {"ALUSTA", 0xF0}, {"CPUSTA", 0x3C}, {"PORTA", 0x0C}, {"DDRB", 0xFF}, {"TXSTA1", 0x02},
    {"DDRC", 0xFF},   {"DDRD", 0xFF},   {"DDRE", 0x0F},  {"PIR1", 0x02}, {"PIR2", 0x02},
    {"TXSTA2", 0x02}, {"DDRF", 0xFF},   {"DDRG", 0xFF}};

std::string AddressName(unsigned address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%03x", address);
  return text;
}

// A name missing from kResetValues resets to 0. Set writes the value into the cell, so a later
// Reset also undoes whatever the firmware stored.
void ResetCell(regCell& cell, std::string name) {
  cell.reset_value = 0;
  for (const ResetValue& r : kResetValues) {
    if (name == r.name) cell.reset_value = r.value;
  }
  cell.name = std::move(name);
  cell.Set(cell.reset_value);
  cell.read_hook = cell.write_hook = nullptr;
  cell.read_owner = cell.write_owner = nullptr;
}

}  // namespace

// bank_map_ must already hold 0x10000 entries when Reset runs, because Reset writes every index
// from 0 up to BSR 0xFF << 8 | 0xFF.
RegisterFile::RegisterFile() : bank_map_(0x10000) { Reset(); }

void RegisterFile::Reset() {
  for (int a = 0; a < 16; ++a) ResetCell(unbanked_[a], kUnbankedNames[a]);
  for (int b = 0; b < 8; ++b) {
    for (int a = 0; a < 8; ++a) ResetCell(banked_[b][a], kBankedNames[b][a]);
  }
  ResetCell(common_[0], "PRODL");
  ResetCell(common_[1], "PRODH");
  // Addresses 0x1A-0x1F land at common_ indices 2-7, after PRODL and PRODH; for example 0x1A -
  // 0x18 = 2.
  for (int a = 0x1A; a < 0x20; ++a) ResetCell(common_[a - 0x18], AddressName(a));
  for (int b = 0; b < kGeneralBanks; ++b) {
    // Each name is the same bank x 256 + address value that FirmwareVariable takes; for example
    // bank 2, address 0x45 is named "0x245".
    for (int a = 0x20; a < 0x100; ++a)
      ResetCell(General(b, uint8_t(a)), AddressName(b * 0x100 + a));
  }
  ResetCell(invalid_, "invalid");

  for (unsigned bsr = 0; bsr < 0x100; ++bsr) {
    // The low nibble picks the SFR bank, and values 8-15 all reuse bank 7. For example, BSR 0x2B
    // gives SFR bank 7 and RAM bank 2.
    const unsigned sfr_bank = std::min(bsr & 0x0F, 7u);
    // The high nibble picks the general RAM bank. Nibbles 4-15 send every address from 0x20 up to
    // the shared invalid_ cell.
    const unsigned ram_bank = bsr >> 4;
    for (unsigned a = 0; a < 0x100; ++a) {
      regCell* cell;
      if (a < 0x10)
        cell = &unbanked_[a];
      else if (a < 0x18)
        cell = &banked_[sfr_bank][a - 0x10];
      else if (a < 0x20)
        cell = &common_[a - 0x18];
      else if (ram_bank < kGeneralBanks)
        cell = &general_[ram_bank][a - 0x20];
      else
        cell = &invalid_;
      bank_map_[bsr << 8 | a] = cell;
    }
  }
}

regCell* RegisterFile::FirmwareVariable(uint32_t address) {
  // Example: 0x145 splits into bank 1 and register 0x45 and returns General(1, 0x45). Registers
  // below 0x20 are SFRs or common cells, so they give nullptr.
  const uint32_t bank = address >> 8, reg = address & 0xFF;
  if (bank >= kGeneralBanks || reg < 0x20) return nullptr;
  return &General(int(bank), uint8_t(reg));
}

}  // namespace pv

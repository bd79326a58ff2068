#pragma once
// The built-in mount that answers the controller's packets when no COM port is named: two
// motor boards (0x10 azimuth, 0x11 altitude) with positions and stored values, and the
// accessory devices 0x01, 0xB0, 0xB1 and 0xB2 with fixed answers.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pv {

class SimulatedMount {
 public:
  // Positions and stored values to their power-on state; `model` answers command 0x05.
  void Reset(int model);
  // The reply packet to a complete packet, or nothing.
  std::optional<std::vector<uint8_t>> Answer(const std::vector<uint8_t>& packet);

 private:
  std::optional<std::vector<uint8_t>> MotorData(int board, uint8_t command,
                                                const std::vector<uint8_t>& data);
  std::optional<std::vector<uint8_t>> AccessoryData(uint8_t device, uint8_t command);

  int model_ = 0;
  std::array<uint32_t, 2> position_{};  // 24-bit
  std::array<uint16_t, 2> stored_value_{};  // commands 0x1A and 0x1B, shared by both boards
  uint8_t stored_byte_ = 0;                 // command 0x1F, shared
  std::array<uint8_t, 2> board_byte_{};     // command 0x46, per board
  unsigned polls_ = 0;                      // device 0xB1, command 0xA0
};

}  // namespace pv

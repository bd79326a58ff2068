/*
 * Answers controller packets for a simulated mount. Answer reads the source, device and command
 * bytes at offsets 2 to 4 and takes the data from offset 5 up to the last byte. It sends devices
 * 0x10 and 0x11 to MotorData as board 0 or 1, and any other device to AccessoryData. It then wraps
 * the reply data with source and device swapped. A nullopt from either handler means no reply at
 * all, and Reset restores the state that the motor commands read and write.
 */
#include "palvion/simulated_mount.h"

#include "palvion/mount_packet.h"

namespace pv {
namespace {
using Bytes = std::vector<uint8_t>;
// Linear search: true when command equals any entry of the list, false for an empty list.
bool In(uint8_t command, std::initializer_list<uint8_t> commands) {
  for (uint8_t c : commands) {
    if (c == command) return true;
  }
  return false;
}
}  // namespace

void SimulatedMount::Reset(int model) {
  model_ = model;
  position_ = {0xDEAD42, 0x543210};
  stored_value_ = {};
  stored_byte_ = 0;
  board_byte_ = {};
  polls_ = 0;
}

std::optional<Bytes> SimulatedMount::Answer(const Bytes& packet) {
  // Six bytes is the least that holds bytes 2 to 4 plus a final byte, so the data range below
  // never starts past its end; a 6-byte packet gives empty data.
  if (packet.size() < 6) return std::nullopt;
  const uint8_t source = packet[2], device = packet[3], command = packet[4];
  // The packet's last byte is not passed to the handlers.
  const Bytes data(packet.begin() + 5, packet.end() - 1);
  std::optional<Bytes> reply;
  if (device == 0x10 || device == 0x11) {
    reply = MotorData(device - 0x10, command, data);
  } else {
    reply = AccessoryData(device, command);
  }
  if (!reply) return std::nullopt;
  // MakePacket gets device before source, so the reply comes from the addressed device back to the
  // sender.
  return MakePacket(device, source, command, *reply);
}

std::optional<Bytes> SimulatedMount::MotorData(int board, uint8_t command, const Bytes& data) {
  // A reference, so the setting commands below change the selected board's own position.
  uint32_t& position = position_[board];
  switch (command) {
    case 0x01:
      // The low 24 bits, high byte first: 0x123456 gives 12 34 56.
      return Bytes{uint8_t(position >> 16), uint8_t(position >> 8), uint8_t(position)};
    case 0x02: case 0x04: case 0x17:
      // Two data bytes set a 16-bit position and three set 24 bits; any other length leaves it
      // unchanged but still answers with empty data.
      if (data.size() == 2) position = uint32_t(data[0] << 8 | data[1]);
      if (data.size() == 3) position = uint32_t(data[0] << 16 | data[1] << 8 | data[2]);
      return Bytes{};
    case 0x05: return Bytes{uint8_t(model_)};
    case 0x0E: return Bytes{0, 0};
    case 0x12: case 0x15: case 0x18: return Bytes{0xFF};
    case 0x13: return Bytes{0x01};
    case 0x1A: case 0x1B:
      // 0x1A writes slot 0 and 0x1B slot 1, shared by both boards; fewer than two data bytes are
      // ignored.
      if (data.size() >= 2) stored_value_[command - 0x1A] = uint16_t(data[0] << 8 | data[1]);
      return Bytes{};
    case 0x1C: case 0x1D: {
      // 0x1C reads the slot that 0x1A writes and 0x1D the one 0x1B writes; the value is sent high
      // byte first, then two fixed bytes.
      const uint16_t value = stored_value_[command - 0x1C];
      return Bytes{uint8_t(value >> 8), uint8_t(value), 0x2D, 0x00};
    }
    case 0x1F:
      if (!data.empty()) stored_byte_ = data[0];
      return Bytes{};
    case 0x1E: return Bytes{stored_byte_};
    // 0x58 only when the first data byte is 0x3F, otherwise 0x00, including for empty data.
    case 0x30: return Bytes{uint8_t(!data.empty() && data[0] == 0x3F ? 0x58 : 0x00)};
    case 0x40: case 0x41: return Bytes{0x12};
    case 0x46:
      if (!data.empty()) board_byte_[board] = data[0];
      return Bytes{};
    case 0x47: return Bytes{board_byte_[board]};
    case 0xFC: return Bytes{uint8_t(board)};
    case 0xFE: return Bytes{4, 3};
    default:
      // Listed commands are accepted with an empty reply; any other unknown command gets nothing,
      // so Answer sends no packet.
      if (In(command, {0x06, 0x07, 0x0B, 0x0C, 0x0D, 0x16, 0x19, 0x24, 0x25, 0x31, 0x38, 0x3A})) {
        return Bytes{};
      }
      return std::nullopt;
  }
}

std::optional<Bytes> SimulatedMount::AccessoryData(uint8_t device, uint8_t command) {
  const bool b0 = device == 0xB0, b1 = device == 0xB1, b2 = device == 0xB2;
  if (device == 0x01 && command == 0xFE) return Bytes{1, 0};
  if (b0 && command == 0x01) return Bytes{0x20, 0x3E, 0x35};
  if (b0 && command == 0x02) return Bytes{0xCA, 0x06, 0x00};
  if ((b0 || b2) && command == 0x03) return Bytes{3, 25};
  if ((b0 || b2) && command == 0x04) return Bytes{7, 0xD3};
  if ((b0 || b2) && command == 0x33) return Bytes{1, 2, 3};
  if (b0 && (command == 0x36 || command == 0x37)) return Bytes{1};
  if (b0 && command == 0xA0) return Bytes{11};
  if (b0 && command == 0xFE) return Bytes{10, 0};
  if (b1 && command == 0x40) return Bytes{1};
  if (b1 && command == 0x41) return Bytes{};
  if (b1 && command == 0xA0) {
    constexpr uint8_t kByDecade[4] = {11, 9, 11, 3};
    // Each value holds for 10 polls in a 40-poll cycle: polls 0–9 give 11, 10–19 give 9, 20–29
    // give 11, 30–39 give 3, then it repeats; only Reset clears the count.
    return Bytes{kByDecade[(polls_++ % 40) / 10]};
  }
  if ((b1 || b2) && command == 0xFE) return Bytes{1, 0};
  if (b2 && In(command, {0x83, 0x84, 0xB3})) return Bytes{};
  // Any other device and command pair has no reply.
  return std::nullopt;
}

}  // namespace pv

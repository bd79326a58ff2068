#pragma once
// Mount-bus packets: 3B, len, source, destination, command, data (len - 3 bytes), checksum,
// where the checksum makes bytes 1 to 2 + len sum to 0 modulo 256.
#include <cstdint>
#include <vector>

namespace pv {

inline constexpr uint8_t kPacketStart = 0x3B;

inline uint8_t PacketChecksum(const uint8_t* from_len, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += from_len[i];
  return uint8_t(-sum);
}

inline std::vector<uint8_t> MakePacket(uint8_t source, uint8_t destination, uint8_t command,
                                       const std::vector<uint8_t>& data) {
  std::vector<uint8_t> packet;
  packet.reserve(6 + data.size());
  for (uint8_t b : {kPacketStart, uint8_t(3 + data.size()), source, destination, command}) {
    packet.push_back(b);
  }
  for (uint8_t b : data) packet.push_back(b);
  packet.push_back(PacketChecksum(packet.data() + 1, packet.size() - 1));
  return packet;
}

}  // namespace pv

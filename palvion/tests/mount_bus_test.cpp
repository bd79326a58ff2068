// The mount bus's transmit framer and receive parser, byte by byte.
#include <gtest/gtest.h>

#include <vector>

#include "palvion/mount_packet.h"
#include "palvion/serial_ports.h"

namespace pv {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds test inputs; a is taken by value, so its copy is extended and returned.
Bytes operator+(Bytes a, const Bytes& b) {
  for (uint8_t x : b) a.push_back(x);
  return a;
}

// The start byte 0x3B stays out of the sum: length 3 (source, device, command, no data), 0x0D,
// 0x10, 0xFE and checksum 0xE2 total 0x200, zero in the low byte.
TEST(MountPacket, ChecksumMakesTheBytesSumToZero) {
  EXPECT_EQ(MakePacket(0x0D, 0x10, 0xFE, {}), (Bytes{0x3B, 0x03, 0x0D, 0x10, 0xFE, 0xE2}));
}

// Feeds `bytes` to the parser; returns the packets it accepted.
std::vector<Bytes> Parse(const Bytes& bytes) {
  ReceiveParser parser;
  std::vector<Bytes> packets;
  Bytes packet;
  for (uint8_t b : bytes) {
    if (parser.Take(b, packet)) packets.push_back(packet);
  }
  return packets;
}

TEST(ReceiveParser, Table) {
  const Bytes good = MakePacket(0x10, 0x0D, 0x13, {0xFF});
  Bytes bad_checksum = good;
  bad_checksum.back() ^= 1;
  struct Case {
    const char* what;
    Bytes input;
    size_t packets;
  };
  // A length of 32 or below 3 is rejected and the search resumes, so the good packet after it is
  // still found; 31, three header bytes plus 28 of data, is the largest taken.
  const Case cases[] = {
      {"one packet", good, 1},
      {"noise before it", Bytes{0x00, 0x12, 0xFF} + good, 1},
      {"bad checksum", bad_checksum, 0},
      {"bad then good", bad_checksum + good, 1},
      {"len 32 restarts the search", Bytes{0x3B, 0x20} + good, 1},
      {"len below 3 is no packet", Bytes{0x3B, 0x02} + good, 1},
      {"len 31 is taken", MakePacket(0x10, 0x0D, 0x01, Bytes(28, 0x00)), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.input).size(), c.packets) << c.what;
}

// 26 data bytes give length 29, one too many for a slot, so only the 28-byte frame completes, and
// the drop is reported once.
TEST(TransmitFramer, DropsFramesLongerThanAQueueSlot) {
  TransmitFramer framer;
  Bytes frame;
  bool dropped = false;
  const Bytes too_long = MakePacket(0x0D, 0x10, 0x01, Bytes(26, 0x00));  // len 29
  const Bytes fits = MakePacket(0x0D, 0x10, 0x01, Bytes(25, 0x00));      // len 28
  int complete = 0, drops = 0;
  for (const Bytes& bytes : {too_long, fits}) {
    for (uint8_t b : bytes) {
      complete += framer.Take(b, frame, dropped);
      drops += dropped;
    }
  }
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(complete, 1);
  EXPECT_EQ(frame, fits);
}

}  // namespace
}  // namespace pv

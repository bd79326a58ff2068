// The mount line on a fake serial line: the probes against scripted answers and silence, the
// packet thread's timelines (CTS wait, long and short RTS, the single-byte line's 50 ms), the
// pass-through translation and its reply conversion, and the single-byte transmit hold.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "fake_serial_line.h"
#include "palvion/keypad_display.h"
#include "palvion/mount_line.h"
#include "palvion/mount_packet.h"
#include "palvion/serial_eeprom.h"
#include "palvion/serial_ports.h"

namespace pv {
namespace {

using test::Bytes;
using test::FakeLineState;
using test::LineEvent;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to 2 s for `done`.
template <class Done>
bool WaitFor(Done done) {
  for (int ms = 0; ms < 2000; ++ms) {
    if (done()) return true;
    SleepMs(1);
  }
  return done();
}

// A mount bus: every packet comes back as its echo, then the boards' answer; device 0x01
// answers only when asked to.
auto MountBus(bool device_01_answers) {
  return [device_01_answers](FakeLineState& line, const Bytes& written) {
    if (written.size() < 6 || written[0] != kPacketStart) return;
    line.Inject(written);
    const uint8_t source = written[2], device = written[3], command = written[4];
    if (device == 0x01 && !device_01_answers) return;
    Bytes data;
    if (command == 0xFE) data = device == 0x01 ? Bytes{1, 0} : Bytes{4, 3};
    if (command == 0x01) data = {0xDE, 0xAD, 0x42};
    line.Inject(MakePacket(device, source, command, data));
  };
}

// An older controller: 'V' gives `version` and '#', 'T' a '#', other writes the answer listed
// for them (none when not listed).
auto OlderController(Bytes version, std::map<Bytes, Bytes> answers = {}) {
  return [version, answers](FakeLineState& line, const Bytes& written) {
    if (written == Bytes{'V'}) {
      Bytes reply = version;
      reply.push_back('#');
      line.Inject(reply);
    } else if (written[0] == 'T') {
      line.Inject({'#'});
    } else if (auto it = answers.find(written); it != answers.end()) {
      line.Inject(it->second);
    }
  };
}

class MountLineTest : public ::testing::Test {
 protected:
  int Start(int flags = 0) {
    fwInfoRecord record;
    record.flags = flags;
    ports.Initialise(engine, record);
    mount = std::make_unique<MountLine>(log, ports, test::FakeOpener(line));
    ports.AttachLine(mount.get());
    return mount->serialInit("COM9", record, eeprom);
  }
  void TearDown() override {
    if (mount) mount->Close();
  }
  Bytes Received() {
    Bytes bytes;
    for (int b; (b = ports.PopReceived()) >= 0;) bytes.push_back(uint8_t(b));
    return bytes;
  }
  // Waits for the `n`-th write and returns it.
  Bytes NthWrite(size_t n) {
    WaitFor([&] { return line->Writes().size() >= n; });
    const auto writes = line->Writes();
    return writes.size() >= n ? writes[n - 1].bytes : Bytes{};
  }

  DebugLog log;
  Engine engine{log};
  KeypadDisplay keypad;
  SerialEeprom eeprom{log};
  SerialPorts ports{keypad, eeprom};
  std::shared_ptr<FakeLineState> line = std::make_shared<FakeLineState>();
  std::unique_ptr<MountLine> mount;
};

// After the pass-through probe finds nothing at 9600, the mount-bus probe at 19200 sends its
// packets, each between RTS on and RTS off; RTS stays up 10 ms longer after each packet, and
// after the question to device 0x01 only while that device stays silent.
TEST_F(MountLineTest, MountBusProbeHoldsRtsLongOrShort) {
  for (bool short_rts : {false, true}) {
    line = std::make_shared<FakeLineState>();
    line->responder = MountBus(short_rts);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(mount->mode(), kDirectBus);
    EXPECT_EQ(line->Bauds(), (std::vector<int>{9600, 19200}));
    const std::vector<Bytes> probes = {
        MakePacket(0x0D, 0x10, 0xFE, {}), MakePacket(0x0D, 0x01, 0xFE, {}),
        MakePacket(0x0D, 0x10, 0x06, {0, 0, 0}), MakePacket(0x0D, 0x11, 0x06, {0, 0, 0})};
    std::vector<Bytes> packets;
    const auto timeline = line->Timeline();
    for (size_t i = 0; i < timeline.size(); ++i) {
      if (timeline[i].kind != LineEvent::kWrite || timeline[i].bytes[0] != kPacketStart) continue;
      packets.push_back(timeline[i].bytes);
      ASSERT_GT(i, 0u);
      ASSERT_LT(i + 1, timeline.size());
      EXPECT_EQ(timeline[i - 1].kind, LineEvent::kRtsOn);
      EXPECT_EQ(timeline[i + 1].kind, LineEvent::kRtsOff);
      // Until device 0x01 has been asked, RTS is held long.
      const double held = timeline[i + 1].ms - timeline[i].ms;
      if (short_rts && packets.size() > 2) {
        EXPECT_LT(held, 5.0);
      } else {
        EXPECT_GE(held, 10.0);
      }
    }
    EXPECT_EQ(packets, probes);
    mount->Close();
  }
}

// A bus whose CTS never answers RTS: the mount-bus probe gives up at once.
TEST_F(MountLineTest, CtsNotSetFailsTheMountBusProbe) {
  line->SetCts(false);
  EXPECT_EQ(Start(), -5);
  EXPECT_EQ(line->Bauds(), (std::vector<int>{9600, 19200, 9600}));
  for (const LineEvent& write : line->Writes()) EXPECT_EQ(write.bytes, Bytes{'V'});
}

// The packet thread raises RTS and sends only once CTS answers.
TEST_F(MountLineTest, PacketWaitsForCts) {
  line->responder = MountBus(true);
  ASSERT_EQ(Start(), 0);
  const size_t before = line->Writes().size();
  line->SetCts(false);
  SleepMs(20);
  const Bytes query = MakePacket(0x0D, 0x10, 0x01, {});
  mount->FirmwarePacket(query);
  SleepMs(50);
  EXPECT_EQ(line->Writes().size(), before);
  const double cts_on = line->Ms();
  line->SetCts(true);
  EXPECT_EQ(NthWrite(before + 1), query);
  EXPECT_GE(line->Writes().back().ms, cts_on);
}

// Record flag bit 0: the single-byte line at 4800 baud; each command waits 50 ms after the last.
TEST_F(MountLineTest, SingleByteLineProbeAndSpacing) {
  line->responder = [](FakeLineState& l, const Bytes& written) {
    if (written == Bytes{0x15}) l.Inject({1, 2, 3});
  };
  ASSERT_EQ(Start(kFlagFirstGeneration), 0);
  EXPECT_EQ(mount->mode(), kSingleByteLine);
  const std::vector<Bytes> expected = {{0x15}, {0x05}, {0x06, 0, 0, 0}, {0x03},
                                       {0x19}, {0x1A, 0, 0, 0}, {0x17}};
  NthWrite(expected.size());
  const auto writes = line->Writes();
  ASSERT_EQ(writes.size(), expected.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].bytes, expected[i]) << i;
    if (i > 0) {
      EXPECT_GE(writes[i].ms - writes[i - 1].ms, 50.0) << i;
    }
  }
}

TEST_F(MountLineTest, SilentSingleByteLineFails) {
  EXPECT_EQ(Start(kFlagFirstGeneration), -2);
  EXPECT_EQ(line->Writes().size(), 10u);
}

// Record flag bit 5: after the silent 4800-baud probe, the controller line at 9600 must answer
// the model query with 0A '#'.
TEST_F(MountLineTest, SingleByteControllerLineNeedsModelReply0A) {
  struct Case {
    Bytes model_reply;
    int result;
  };
  for (const Case& c : {Case{{0x0A, '#'}, 0}, Case{{0x0B, '#'}, -6}, Case{{}, -6}}) {
    line = std::make_shared<FakeLineState>();
    line->responder = OlderController({4, 3}, {{Bytes{'m'}, c.model_reply}});
    EXPECT_EQ(Start(kFlagSlewStatusFromGotoFlag), c.result);
    EXPECT_EQ(line->Bauds(), (std::vector<int>{4800, 9600}));
    mount->Close();
  }
}

// Version 3.4 in pass-through: packets become 'P' frames that ask for the reply length of the
// older controller's table, and the '#'-terminated answer comes back as a packet.
TEST_F(MountLineTest, PassThroughTranslation) {
  const Bytes query_frame = {'P', 1, 0x10, 0x01, 0, 0, 0, 3};
  line->responder = OlderController({3, 4}, {{query_frame, {0x12, 0x34, 0x56, '#'}}});
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(mount->mode(), kPassThrough);
  const size_t probe_writes = line->Writes().size();
  ASSERT_EQ(probe_writes, 2u);  // 'V', 'T' 00
  mount->FirmwarePacket(MakePacket(0x0D, 0x10, 0x01, {}));
  EXPECT_EQ(NthWrite(probe_writes + 1), query_frame);
  ASSERT_TRUE(WaitFor([&] { return ports.ReceivedWaiting() == 9; }));
  EXPECT_EQ(Received(), MakePacket(0x10, 0x0D, 0x01, {0x12, 0x34, 0x56}));

  struct Case {
    uint8_t source, device, command;
    Bytes data, frame;
  };
  const Case cases[] = {
      {0x0D, 0x11, 0x02, {0x12, 0x34, 0x56}, {'P', 4, 0x11, 0x02, 0x12, 0x34, 0x56, 0}},
      {0x04, 0x10, 0xFC, {}, {'P', 1, 0x10, 0xFC, 0, 0, 0, 1}},
      {0x0D, 0x10, 0xFC, {}, {'P', 1, 0x10, 0xFC, 0, 0, 0, 2}},
      {0x0D, 0x12, 0x1C, {}, {'P', 1, 0x12, 0x1C, 0, 0, 0, 1}},
      {0x0D, 0x13, 0x21, {7}, {'P', 2, 0x13, 0x21, 7, 0, 0, 4}},
      {0x0D, 0xB0, 0x33, {}, {'P', 1, 0xB0, 0x33, 0, 0, 0, 3}},
      {0x0D, 0xB1, 0xA0, {}, {'P', 1, 0xB1, 0xA0, 0, 0, 0, 1}},
      {0x0D, 0xB2, 0xFE, {}, {'P', 1, 0xB2, 0xFE, 0, 0, 0, 2}},
      {0x0D, 0x01, 0xFE, {}, {'P', 1, 0x01, 0xFE, 0, 0, 0, 2}},
      {0x0D, 0x20, 0x01, {}, {'P', 1, 0x20, 0x01, 0, 0, 0, 0}},
  };
  size_t writes = probe_writes + 1;
  for (const Case& c : cases) {
    SleepMs(260);  // past the hold of the unanswered one before
    mount->FirmwarePacket(MakePacket(c.source, c.device, c.command, c.data));
    EXPECT_EQ(NthWrite(++writes), c.frame) << int(c.device) << " " << int(c.command);
  }
  EXPECT_EQ(ExpectedReplyLength(0x0D, 0x10, 0x1C, true), 4);  // record flag bit 7
}

// A different packet within 250 ms of an unanswered one is held back with the flow forced off,
// and the late answer to the first is dropped; a packet with more than 3 data bytes is not sent.
TEST_F(MountLineTest, PassThroughHoldAndDrop) {
  line->responder = OlderController({3, 4});
  ASSERT_EQ(Start(), 0);
  const size_t probe_writes = line->Writes().size();
  mount->FirmwarePacket(MakePacket(0x0D, 0x10, 0x01, {}));
  NthWrite(probe_writes + 1);
  mount->FirmwarePacket(MakePacket(0x0D, 0x11, 0x01, {}));
  SleepMs(30);
  EXPECT_EQ(line->Writes().size(), probe_writes + 1);
  EXPECT_EQ(ports.FlowState(), kFlowForcedOff);
  line->Inject({1, 2, 3, '#'});
  SleepMs(30);
  EXPECT_EQ(ports.ReceivedWaiting(), 0u);

  mount->FirmwarePacket(MakePacket(0x0D, 0x11, 0x02, {1, 2, 3, 4}));
  SleepMs(30);
  EXPECT_EQ(line->Writes().size(), probe_writes + 1);
  EXPECT_EQ(ports.FlowState(), kFlowOff);
}

// Version 2.2 asks for the model with 'm'; its answer sets the pass-through model.
TEST_F(MountLineTest, Version22AsksModelWithM) {
  line->responder = OlderController({2, 2}, {{Bytes{'m'}, {0x07, '#'}}});
  ASSERT_EQ(Start(), 0);
  const size_t probe_writes = line->Writes().size();
  mount->FirmwarePacket(MakePacket(0x0D, 0x11, 0x05, {}));
  EXPECT_EQ(NthWrite(probe_writes + 1), Bytes{'m'});
  ASSERT_TRUE(WaitFor([&] { return ports.ReceivedWaiting() == 7; }));
  EXPECT_EQ(Received(), MakePacket(0x11, 0x0D, 0x05, {0x07}));
}

// Mode 3: a command holds the transmit register until its answer's '#', or for 1 s.
TEST_F(MountLineTest, SingleByteTransmitHold) {
  const Bytes position_frame = {0x70, 0x01, 0, 0, 0, 3};
  line->responder = OlderController({4, 3}, {{Bytes{'m'}, {0x0A, '#'}}});
  ASSERT_EQ(Start(kFlagSlewStatusFromGotoFlag), 0);
  EXPECT_EQ(mount->mode(), kSingleByteThrough);
  const size_t probe_writes = line->Writes().size();
  mount->SingleByteCommand({0x01});
  EXPECT_EQ(NthWrite(probe_writes + 1), position_frame);
  EXPECT_TRUE(mount->TransmitHeld());
  line->Inject({0x11, 0x22, 0x33, '#'});
  ASSERT_TRUE(WaitFor([&] { return !mount->TransmitHeld(); }));
  EXPECT_EQ(Received(), (Bytes{0x11, 0x22, 0x33}));

  mount->SingleByteCommand({0x0D});  // one reply byte, never answered
  EXPECT_EQ(NthWrite(probe_writes + 2), (Bytes{0x70, 0x0D, 0, 0, 0, 1}));
  SleepMs(900);
  EXPECT_TRUE(mount->TransmitHeld());
  SleepMs(150);
  EXPECT_FALSE(mount->TransmitHeld());
}

// A lost line: the packet thread drops what is queued instead of waiting, and closing is quick.
TEST_F(MountLineTest, LostLineDropsQueuedFrames) {
  line->responder = MountBus(true);
  ASSERT_EQ(Start(), 0);
  const size_t before = line->Writes().size();
  line->Lose();
  SleepMs(20);
  for (int i = 0; i < 20; ++i) mount->FirmwarePacket(MakePacket(0x0D, 0x10, 0x01, {}));
  SleepMs(50);
  EXPECT_EQ(line->Writes().size(), before);
  const auto start = std::chrono::steady_clock::now();
  mount->Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace pv

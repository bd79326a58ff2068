// The COM port on pseudo-terminals: open results and retries, the write limit, received bytes,
// CTS events only when watched, and a lost line.
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "palvion/com_port.h"

namespace pv {
namespace {

// The port under test opens `path`, the slave side, while the test reads and writes `master`.
struct Pty {
  int master = -1;
  std::string path;
  Pty() {
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    path = ttyname(slave);
    // Only the path is kept; the port reopens the slave by name.
    close(slave);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  // Waits up to 1 s for `n` bytes from the line.
  std::string Read(size_t n) {
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Non-blocking, so an empty line does not stall the 1 s deadline; on timeout the result can be
    // shorter than n.
    fcntl(master, F_SETFL, O_NONBLOCK);
    while (bytes.size() < n && std::chrono::steady_clock::now() < end) {
      char buffer[512];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) bytes.append(buffer, size_t(got));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return bytes;
  }
};

// Records the port's callback codes and received bytes.
struct Recorder {
  std::mutex mutex;
  std::vector<int> codes;
  std::string received;
  ComPort::Callback Callback() {
    // Runs on the port's thread; the lock lets the test thread read what it records while
    // callbacks arrive.
    return [this](ComPort& port, int code) {
      std::lock_guard lock(mutex);
      codes.push_back(code);
      // Only the data-received code carries bytes, and they are copied from the port during the
      // callback.
      if (code == ComPort::kDataReceived) {
        received.append(reinterpret_cast<const char*>(port.ReceivedData()),
                        size_t(port.ReceivedCount()));
      }
    };
  }
  // A copy, so callers scan it without holding the lock.
  std::vector<int> Codes() {
    std::lock_guard lock(mutex);
    return codes;
  }
  // Polls once a millisecond for about 1 s for the code anywhere among those recorded.
  bool WaitFor(int code) {
    for (int ms = 0; ms < 1000; ++ms) {
      for (int c : Codes()) {
        if (c == code) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

const LineSettings k9600{9600, 0, 8, 0};

TEST(PortDevicePath, ComNamesAndPaths) {
  // A PALVION_COMn variable overrides the name; without one COMn maps to /dev/ttyS(n-1), as COM1
  // to ttyS0 and COM12 to ttyS11, and paths pass through unchanged.
  setenv("PALVION_COM7", "/dev/ttyUSB3", 1);
  unsetenv("PALVION_COM1");
  struct Case {
    const char* name;
    const char* path;
  };
  const Case cases[] = {{"COM7", "/dev/ttyUSB3"}, {"COM1", "/dev/ttyS0"},
                        {"COM12", "/dev/ttyS11"}, {"/dev/pts/4", "/dev/pts/4"}};
  for (const Case& c : cases) EXPECT_EQ(PortDevicePath(c.name), c.path) << c.name;
  // Removed so later tests see no mapping for COM7.
  unsetenv("PALVION_COM7");
}

TEST(ComPort, OpenResults) {
  DebugLog log;
  Pty pty;
  struct Case {
    const char* what;
    std::string name;
    int result;
  };
  const Case cases[] = {{"no name", "", ComPort::kNoName},
                        {"missing path", "/nonexistent/palvion-tty", ComPort::kCannotOpen},
                        {"a pseudo-terminal", pty.path, ComPort::kOpened}};
  // Each case gets its own recorder and port, while one pseudo-terminal outlives them all.
  for (const Case& c : cases) {
    Recorder recorder;
    ComPort port(log, recorder.Callback());
    EXPECT_EQ(port.Open(c.name, k9600, false), c.result) << c.what;
  }
}

TEST(ComPort, HeldPortIsTriedElevenTimesTenMsApart) {
  DebugLog log;
  Pty pty;
  const int held = open(pty.path.c_str(), O_RDWR | O_NOCTTY);
  // An exclusive lock on another descriptor makes every open attempt fail until that descriptor is
  // closed.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  int attempts = 0;
  // Wraps the real opener to count attempts; the port is given it in place of its default.
  auto counting = [&attempts](const std::string& path, int& error) {
    ++attempts;
    return OpenTtyLine(path, error);
  };
  Recorder recorder;
  ComPort port(log, recorder.Callback(), counting);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Open(pty.path, k9600, false), ComPort::kCannotOpen);
  // Eleven attempts with ten 10 ms gaps take at least 100 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(attempts, 11);
  close(held);
  EXPECT_EQ(port.Open(pty.path, k9600, false), ComPort::kOpened);
  // Ours now: another open of the same port is refused.
  ComPort second(log, recorder.Callback());
  // The first port now holds the line, so the second gets the same result as a held lock.
  EXPECT_EQ(second.Open(pty.path, k9600, false), ComPort::kCannotOpen);
}

// A port opened on a fresh pseudo-terminal.
class ComPortOnPty : public ::testing::Test {
 protected:
  // Members are built in the order log, pty, recorder, port, so the callback's recorder exists
  // before the port; opening waits for SetUp.
  void SetUp() override { ASSERT_EQ(port.Open(pty.path, k9600, false), ComPort::kOpened); }
  DebugLog log;
  Pty pty;
  Recorder recorder;
  ComPort port{log, recorder.Callback()};
};

TEST_F(ComPortOnPty, WritesBelow256BytesAndReportsThem) {
  const std::vector<uint8_t> bytes(256, 0x55);
  // 256 and 0 bytes are both refused; 255 is the largest accepted write.
  EXPECT_FALSE(port.Write(bytes.data(), 256));
  EXPECT_FALSE(port.Write(bytes.data(), 0));
  EXPECT_TRUE(port.Write(bytes.data(), 255));
  EXPECT_EQ(pty.Read(255), std::string(255, 0x55));
  // The write-done code comes from the I/O thread, so it is waited for.
  EXPECT_TRUE(recorder.WaitFor(ComPort::kWriteDone));
}

TEST_F(ComPortOnPty, DeliversReceivedBytesOneReadSizeAtATime) {
  ASSERT_EQ(write(pty.master, "abc", 3), 3);
  for (int ms = 0; ms < 1000 && recorder.Codes().size() < 4; ++ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Three data-received events, the literal 3, for the three bytes: each event carries one byte.
  EXPECT_EQ(recorder.Codes(), (std::vector<int>{ComPort::kThreadStarted, 3, 3, 3}));
  EXPECT_EQ(recorder.received, "abc");
}

TEST_F(ComPortOnPty, StopClosesThePort) {
  port.Stop();
  char byte;
  // Reading the master fails with EIO once the port has closed the slave side.
  EXPECT_EQ(read(pty.master, &byte, 1), -1);
  EXPECT_EQ(errno, EIO);
}

// The peer hangs up: the I/O thread ends by itself and writes are refused.
TEST_F(ComPortOnPty, LostLineEndsTheThread) {
  close(pty.master);
  // -1 keeps the Pty destructor from closing the descriptor a second time.
  pty.master = -1;
  EXPECT_TRUE(recorder.WaitFor(ComPort::kThreadEnded));
  EXPECT_FALSE(port.running());
  EXPECT_FALSE(port.Write(reinterpret_cast<const uint8_t*>("x"), 1));
}

TEST(ComPort, CtsEventsOnlyWhenWatched) {
  DebugLog log;
  for (bool watch : {false, true}) {
    Pty pty;
    Recorder recorder;
    ComPort port(log, recorder.Callback());
    ASSERT_EQ(port.Open(pty.path, k9600, watch), ComPort::kOpened);
    port.RaiseRts();
    EXPECT_EQ(port.Cts(), 1);  // a pseudo-terminal's CTS follows RTS
    // The pauses give the I/O thread time to see each CTS change.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.DropRts();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    port.Stop();
    // Unwatched, only thread start and end appear, so CTS changes raise no callback.
    const std::vector<int> expected =
        watch ? std::vector<int>{ComPort::kThreadStarted, ComPort::kCtsOn, ComPort::kCtsOff,
                                 ComPort::kThreadEnded}
              : std::vector<int>{ComPort::kThreadStarted, ComPort::kThreadEnded};
    EXPECT_EQ(recorder.Codes(), expected) << "watch " << watch;
  }
}

}  // namespace
}  // namespace pv

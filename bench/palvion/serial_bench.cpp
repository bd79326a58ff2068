// palvion_serial_bench LIBRARY FIRMWARE_DIR [QUERIES] [IDLE_SECONDS]: loads the library as a
// host does (dlopen) with the relay firmware and times position queries (3B 03 0D 10 01) from
// the host's send to the last reply byte back:
//   - against the simulated mount (no port);
//   - through a COM port whose device is a pseudo-terminal, with a mount bus played by a
//     peer thread on the master (it answers at 19200 baud only, without echo).
// Then it leaves the open line idle and measures the CPU of the COM port's I/O thread and the
// packet thread. Goals: median through the port at most 2 ms above the simulated mount's; the
// idle threads below 0.5 % of a core. Prints key=value lines.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_options.h"
#include "bench/palvion/host_library.h"
#include "bench/palvion/thread_cpu.h"
#include "palvion/mount_packet.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;
using pv::MakePacket;

struct Library {
  int (*enable)(int, const char*, const char*, int);
  void (*serialMode)(int);
  int (*getHcSerialChar)();
  int (*sendHcSerialData)(const unsigned char*, int);
};

// The mount bus on the master of a pseudo-terminal: answers the probe's packets and position
// queries at 19200 baud.
class Peer {
 public:
  Peer() {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) std::exit(1);
    path_ = ttyname(slave);
    close(slave);
    thread_ = std::thread([this] { Run(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
    close(master_);
  }
  const std::string& path() const { return path_; }

 private:
  void Run() {
    Bytes buffer;
    while (!stop_) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 20) <= 0) continue;
      unsigned char bytes[256];
      const ssize_t n = read(master_, bytes, sizeof bytes);
      if (n <= 0) {  // the slave is closed between the probes' opens
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      termios t{};
      tcgetattr(master_, &t);
      if (cfgetospeed(&t) != B19200) continue;
      buffer.insert(buffer.end(), bytes, bytes + n);
      while (true) {
        const auto start = std::find(buffer.begin(), buffer.end(), 0x3B);
        buffer.erase(buffer.begin(), start);
        if (buffer.size() < 2 || buffer.size() < size_t(buffer[1]) + 3) break;
        const Bytes request(buffer.begin(), buffer.begin() + buffer[1] + 3);
        buffer.erase(buffer.begin(), buffer.begin() + buffer[1] + 3);
        Answer(request);
      }
    }
  }
  void Answer(const Bytes& request) {
    const unsigned char source = request[2], device = request[3], command = request[4];
    Bytes data;
    if (command == 0xFE) data = device == 0x01 ? Bytes{1, 0} : Bytes{4, 3};
    if (command == 0x01) data = {0xDE, 0xAD, 0x42};
    const Bytes reply = MakePacket(device, source, command, data);
    (void)!write(master_, reply.data(), reply.size());
  }

  int master_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Sends `queries` position queries one after the other; returns the median round trip [ms].
double MedianRoundTrip(const Library& lib, int queries) {
  const Bytes query = MakePacket(0x0D, 0x10, 0x01, {});
  std::vector<double> times;
  for (int i = 0; i < queries; ++i) {
    const auto start = Clock::now();
    lib.sendHcSerialData(query.data(), int(query.size()));
    int got = 0;
    while (got < 9 && Clock::now() - start < std::chrono::seconds(2)) {
      if (lib.getHcSerialChar() >= 0) {
        ++got;
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    if (got < 9) {
      std::fprintf(stderr, "palvion_serial_bench: query %d not answered\n", i);
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "palvion_serial_bench LIBRARY FIRMWARE_DIR [QUERIES] [IDLE_SECONDS]";
  const bench::Options options(argc, argv, usage, {}, {}, 4);
  if (options.positional.size() < 2) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return 2;
  }
  const std::string library = std::filesystem::absolute(options.positional[0]).string();
  const int queries = int(options.PositionalNumber(2, 200));
  const double idle_seconds = options.PositionalReal(3, 10);
  HostLibrary host("palvion_serial_bench");
  const std::filesystem::path stem = std::filesystem::path(options.positional[1]) / "relay";
  std::filesystem::copy_file(stem.string() + ".img", host.folder() / "relay.img");
  std::filesystem::copy_file(stem.string() + ".fwinfo", host.folder() / "fwInfo.dat");
  host.Load(library);
  Library lib;
  host.Resolve("fnEmu_enable", lib.enable);
  host.Resolve("fnEmu_serialMode", lib.serialMode);
  host.Resolve("fnEmu_getHcSerialChar", lib.getHcSerialChar);
  host.Resolve("fnEmu_sendHcSerialData", lib.sendHcSerialData);

  lib.serialMode(0);
  if (lib.enable(1, "relay.img", "seep.bin", 0) != 0) return 1;
  const double simulated = MedianRoundTrip(lib, queries);
  lib.enable(0, "", "", 0);

  Peer peer;
  setenv("PALVION_COM3", peer.path().c_str(), 1);
  lib.serialMode(3);
  const int started = lib.enable(1, "relay.img", "seep.bin", 0);
  if (started != 0) {
    std::fprintf(stderr, "palvion_serial_bench: start through the port gave %d\n", started);
    return 1;
  }
  const double through_port = MedianRoundTrip(lib, queries);

  const double io_start = ThreadCpuSeconds("pv-serial-io");
  const double packet_start = ThreadCpuSeconds("pv-packet");
  const auto idle_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
  const double io = ThreadCpuSeconds("pv-serial-io") - io_start;
  const double packet = ThreadCpuSeconds("pv-packet") - packet_start;
  lib.enable(0, "", "", 0);

  std::printf("queries=%d\n", queries);
  std::printf("simulated_median_ms=%.3f\n", simulated);
  std::printf("port_median_ms=%.3f\n", through_port);
  std::printf("port_minus_simulated_ms=%.3f\n", through_port - simulated);
  std::printf("idle_seconds=%.1f\n", wall);
  std::printf("idle_io_thread_cpu_percent=%.3f\n", 100 * io / wall);
  std::printf("idle_packet_thread_cpu_percent=%.3f\n", 100 * packet / wall);
  return 0;
}

#pragma once
// The byte line under a COM port: a tty opened exclusively and set up with termios, or (in the
// tests) a fake. The COM port's I/O thread polls PollFd() and calls the rest.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pv {

struct LineSettings {
  int baud = 9600;
  int parity = 0;  // 0 none, 1 odd, 2 even
  int byte_size = 8;
  int flow_kind = 0;  // 0 none, 1 XON/XOFF, 2 CTS flow with RTS hand-shake
};

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Readable when bytes wait or the line is lost.
  virtual int PollFd() const = 0;
  // Applies the settings, keeping the old ones for Restore: 0 or an errno.
  virtual int Configure(const LineSettings& settings) = 0;
  virtual void Restore() = 0;
  // Bytes read (0: none waiting), or -errno (EIO: the line is lost).
  virtual ssize_t Read(uint8_t* bytes, size_t size) = 0;
  // Bytes taken (0: the line is full for now), or -errno.
  virtual ssize_t Write(const uint8_t* bytes, size_t size) = 0;
  // Bytes written but not yet sent out on the wire (0 when the device cannot tell).
  virtual int OutputPending() { return 0; }
  // 0, or an errno; ENOTTY means the device has no modem lines.
  virtual int SetRts(bool on) = 0;
  // 1 or 0, or -errno (-ENOTTY: no modem lines).
  virtual int Cts() = 0;
};

// Device path of a port name: "COMn" is $PALVION_COMn when set, else /dev/ttyS<n-1>; any
// other name is taken as a path.
std::string PortDevicePath(const std::string& port_name);

// Opens `path` for exclusive use (O_NOCTTY, TIOCEXCL, flock): the line, or nullptr with
// `error` set to the errno (EBUSY or EWOULDBLOCK when another program holds it).
std::unique_ptr<SerialLine> OpenTtyLine(const std::string& path, int& error);

}  // namespace pv

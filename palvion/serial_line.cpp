/*
 * Implements SerialLine on a POSIX tty and maps COM port names to device paths. OpenTtyLine opens
 * the device non-blocking and claims it with both TIOCEXCL and an flock. The returned TtyLine owns
 * the descriptor; its destructor restores the saved attributes, drops both claims and closes it.
 * Configure sets raw mode with VMIN and VTIME of 0, so Read returns at once, with 0 when nothing
 * waits.
 */
#include "palvion/serial_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pv {
namespace {

// Rates not listed map to B0, which Configure rejects with EINVAL.
speed_t Speed(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

class TtyLine : public SerialLine {
 public:
  explicit TtyLine(int fd) : fd_(fd) {}
  ~TtyLine() override {
    Restore();
    flock(fd_, LOCK_UN);
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }

  int PollFd() const override { return fd_; }

  int Configure(const LineSettings& s) override {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return errno;
    // Attributes are saved only the first time, so after repeated calls Restore still returns to
    // the state from before the first Configure.
    if (!saved_) saved_state_ = t;
    saved_ = true;
    const speed_t speed = Speed(s.baud);
    if (speed == B0) return EINVAL;
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    // Any byte size other than 5, 6 or 7 falls back to 8 bits.
    t.c_cflag |= s.byte_size == 7 ? CS7 : s.byte_size == 6 ? CS6 : s.byte_size == 5 ? CS5 : CS8;
    if (s.parity != 0) {
      t.c_cflag |= PARENB | (s.parity == 1 ? PARODD : 0);
      t.c_iflag |= INPCK;
    }
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (s.flow_kind == 1) {
      t.c_iflag |= IXON | IXOFF;
      // These are the ASCII XON (17) and XOFF (19) control characters used for software flow
      // control.
      t.c_cc[VSTART] = 17;
      t.c_cc[VSTOP] = 19;
    }
    if (s.flow_kind == 2) t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // Bytes queued under the old settings are discarded in both directions before the new settings
    // apply.
    tcflush(fd_, TCIOFLUSH);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return errno;
    const int dtr = TIOCM_DTR;
    ioctl(fd_, TIOCMBIS, &dtr);  // a pseudo-terminal has no DTR: nothing to do then
    return 0;
  }

  void Restore() override {
    if (saved_) tcsetattr(fd_, TCSANOW, &saved_state_);
    saved_ = false;
  }

  ssize_t Read(uint8_t* bytes, size_t size) override {
    const ssize_t n = read(fd_, bytes, size);
    if (n >= 0) return n;
    // A non-blocking read with nothing waiting, or one interrupted by a signal, reports 0 (none
    // waiting) instead of an error.
    return errno == EAGAIN || errno == EINTR ? 0 : -errno;
  }

  ssize_t Write(const uint8_t* bytes, size_t size) override {
    const ssize_t n = write(fd_, bytes, size);
    if (n >= 0) return n;
    return errno == EAGAIN || errno == EINTR ? 0 : -errno;
  }

  int OutputPending() override {
    int pending = 0;
    // If the TIOCOUTQ query fails, nothing is reported as pending.
    return ioctl(fd_, TIOCOUTQ, &pending) == 0 ? pending : 0;
  }

  int SetRts(bool on) override {
    const int rts = TIOCM_RTS;
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &rts) == 0 ? 0 : errno;
  }

  int Cts() override {
    int status = 0;
    if (ioctl(fd_, TIOCMGET, &status) != 0) return -errno;
    return (status & TIOCM_CTS) ? 1 : 0;
  }

 private:
  int fd_;
  bool saved_ = false;
  termios saved_state_{};
};

}  // namespace

std::string PortDevicePath(const std::string& port_name) {
  if (port_name.size() > 3 && port_name.compare(0, 3, "COM") == 0 &&
      port_name.find_first_not_of("0123456789", 3) == std::string::npos) {
    if (const char* path = std::getenv(("PALVION_" + port_name).c_str()); path && *path) {
      return path;
    }
    // For example, COM3 without PALVION_COM3 set becomes /dev/ttyS2.
    return "/dev/ttyS" + std::to_string(std::atoi(port_name.c_str() + 3) - 1);
  }
  return port_name;
}

std::unique_ptr<SerialLine> OpenTtyLine(const std::string& path, int& error) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  // ENOTTY is tolerated, so a device without tty ioctls can still be opened; the flock then
  // remains the only guard against a second opener.
  if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
    error = errno;
    close(fd);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno;
    close(fd);
    return nullptr;
  }
  error = 0;
  return std::make_unique<TtyLine>(fd);
}

}  // namespace pv

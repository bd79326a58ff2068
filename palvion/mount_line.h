#pragma once
// Where the mount bus goes when the host named a COM port. The port itself and its probes are
// not built yet: opening any port fails, so a start with a port ends with exit code 4.
#include <memory>
#include <string>

namespace pv {

class MountLine {
 public:
  virtual ~MountLine() = default;
  // Sends frame bytes to the mount.
  virtual void Send(const unsigned char* bytes, int count) = 0;
};

// Opens and probes the line on `port_name`: nullptr when the port cannot be opened.
inline std::unique_ptr<MountLine> OpenMountLine(const std::string& /*port_name*/) {
  return nullptr;
}

}  // namespace pv

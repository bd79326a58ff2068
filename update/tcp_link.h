#pragma once
// A blocking TCP connection over POSIX sockets where every wait has a time-out, so an
// unreachable address or a silent controller never holds the updater for ever.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "update/ipv4_address.h"

namespace upd {

using Clock = std::chrono::steady_clock;

class TcpLink {
 public:
  TcpLink() = default;
  ~TcpLink() { Close(); }
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;

  // Connects from any local port. False when refused, unreachable or not done within `timeout`.
  bool Connect(const Ipv4Address& address, uint16_t port, Clock::duration timeout);

  // Sends every byte (a closed peer gives false, never SIGPIPE). False too when no byte
  // leaves for `stall_limit` or `deadline` passes.
  bool SendAll(std::span<const uint8_t> bytes, Clock::duration stall_limit,
               Clock::time_point deadline);

  struct ReceiveLimits {
    size_t max_bytes;
    Clock::time_point first_byte_deadline;
    Clock::time_point deadline;  // the whole reply, however steadily its bytes come
    Clock::duration gap;         // silence after the first byte that ends the reply
    std::function<bool(std::string_view)> complete;  // optional: the reply so far is enough
  };
  // Receives until the peer closes or resets, `max_bytes` have come, no first byte came by its
  // deadline, `gap` passes without a byte, `deadline` passes, or `complete` says so. Returns
  // what came.
  std::string Receive(const ReceiveLimits& limits);

  void Close();

 private:
  // Waits for `events` on the socket until `until`; false on time-out or error.
  bool WaitFor(short events, Clock::time_point until);

  int fd_ = -1;
};

}  // namespace upd

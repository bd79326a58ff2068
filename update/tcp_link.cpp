/*
 * Wraps one non-blocking socket so that every wait goes through WaitFor, which polls until an
 * absolute time point. Connect starts the connection and waits until the socket is writable, then
 * reads SO_ERROR for the result. SendAll and Receive loop over send and recv, retry on EAGAIN or
 * EINTR, and stop when WaitFor gives up. Close closes only a valid descriptor and resets fd_ to
 * -1, so it can be repeated; Connect calls it first, which makes the link reusable.
 */
#include "update/tcp_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace upd {

bool TcpLink::WaitFor(short events, Clock::time_point until) {
  for (;;) {
    // Rounding up means a remaining 0.4 ms gives a 1 ms poll rather than 0, so the loop does not
    // spin before the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, events, 0};
    // The timeout is clamped to 2^30 ms to fit poll's int; a longer wait just loops again.
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (n > 0) return true;  // readiness or an error/hang-up that the next call reports
    // An interrupted poll loops with the remaining time worked out afresh.
    if (n < 0 && errno != EINTR) return false;
  }
}

bool TcpLink::Connect(const Ipv4Address& address, uint16_t port, Clock::duration timeout) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  const auto& o = address.octets;
  peer.sin_addr.s_addr = htonl(uint32_t{o[0]} << 24 | uint32_t{o[1]} << 16 |
                               uint32_t{o[2]} << 8 | uint32_t{o[3]});
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
  // An interrupted connect keeps going in the background, so it is waited for like EINPROGRESS.
  if (errno != EINPROGRESS && errno != EINTR) return false;
  if (!WaitFor(POLLOUT, Clock::now() + timeout)) return false;
  int error = 0;
  socklen_t size = sizeof error;
  // The connection's outcome is read from SO_ERROR: refused or unreachable shows up there as
  // nonzero.
  return ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool TcpLink::SendAll(std::span<const uint8_t> bytes, Clock::duration stall_limit,
                      Clock::time_point deadline) {
  if (fd_ < 0) return false;
  auto stall_end = Clock::now() + stall_limit;
  while (!bytes.empty()) {
    if (!WaitFor(POLLOUT, std::min(stall_end, deadline))) return false;
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(sent));
    // Only progress restarts the stall timer; deadline stays fixed for the whole send.
    if (sent > 0) stall_end = Clock::now() + stall_limit;
  }
  return true;
}

std::string TcpLink::Receive(const ReceiveLimits& limits) {
  std::string reply;
  if (fd_ < 0) return reply;
  char buffer[4096];
  while (reply.size() < limits.max_bytes) {
    // Before the first byte the wait runs to first_byte_deadline; after it, each wait is gap long.
    // deadline caps both.
    auto until = std::min(limits.deadline,
                          reply.empty() ? limits.first_byte_deadline : Clock::now() + limits.gap);
    if (!WaitFor(POLLIN, until)) break;
    // Each read is limited to the room left, so reply never grows past max_bytes.
    size_t room = std::min(sizeof buffer, limits.max_bytes - reply.size());
    ssize_t got = ::recv(fd_, buffer, room, 0);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      break;  // reset: keep what came
    }
    if (got == 0) break;  // closed by the peer
    reply.append(buffer, static_cast<size_t>(got));
    if (limits.complete && limits.complete(reply)) break;
  }
  return reply;
}

void TcpLink::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace upd

#pragma once
// An IPv4 address as the four octets the user types.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace upd {

struct Ipv4Address {
  std::array<uint8_t, 4> octets;
  std::string Text() const;  // "169.254.1.1"
  bool operator==(const Ipv4Address&) const = default;
};

// The controller's factory link-local address: the dialog's initial octets and the address that
// the stored upload names in its Host and Referer lines.
inline constexpr Ipv4Address kDefaultControllerAddress{{169, 254, 1, 1}};

// One octet as typed: decimal digits only (surrounding blanks allowed), 0..255. Empty,
// non-numeric or out-of-range text gives nothing.
std::optional<uint8_t> ParseOctet(std::string_view text);
// "A.B.C.D" with four such octets.
std::optional<Ipv4Address> ParseIpv4(std::string_view text);

}  // namespace upd

/*
 * Formats and parses dotted IPv4 addresses. Text joins the four octets in decimal, ParseOctet
 * checks one typed field, and ParseIpv4 splits a string at its first three dots and checks each
 * piece with ParseOctet.
 */
#include "update/ipv4_address.h"

#include <charconv>

namespace upd {

std::string Ipv4Address::Text() const {
  std::string text;
  for (size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(octets[i]);
  }
  return text;
}

std::optional<uint8_t> ParseOctet(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // After trimming, at most three digits reach from_chars, so the unsigned value cannot overflow;
  // "0255" is refused for its length.
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > 255) return std::nullopt;
  return static_cast<uint8_t>(value);
}

std::optional<Ipv4Address> ParseIpv4(std::string_view text) {
  Ipv4Address address{};
  for (size_t i = 0; i < 4; ++i) {
    // The fourth piece runs to the end, so in "1.2.3.4.5" it is "4.5", whose dot fails the digit
    // check.
    size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    auto octet = ParseOctet(text.substr(0, dot));
    if (!octet) return std::nullopt;
    address.octets[i] = *octet;
    text.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return address;
}

}  // namespace upd

#pragma once
// The stored firmware upload: one HTTP POST carrying one multipart part with the firmware
// container, made at build time and sent unchanged. Its odd bytes ("from-data", "Mozialla",
// "Contont-Type", a Content-Length that does not match, no closing boundary) are what the
// controller's web server has always received; keep them.
//
// Layout: head (552 bytes) | part header (to offset 720) | container | 32 zero bytes.
// Container (little-endian): 20-byte magic, u32 length (bytes from offset 28 to its end),
// u32 checksum (sum mod 2^32 of the u32 words in [28, 28 + length)), u32 0x102, u32 28, firmware.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace upd {

inline constexpr size_t kHeadSize = 552;
inline constexpr size_t kContainerOffset = 720;
inline constexpr size_t kContainerHeaderSize = 36;
inline constexpr size_t kTrailingZeros = 32;
inline constexpr std::string_view kContainerMagic = "DornellUpdate       ";  // 20 bytes

std::string RequestHead();        // the 552-byte head, closing empty line included
std::string RequestPartHeader();  // the 168-byte part header

// Sum mod 2^32 of the little-endian u32 words of `words` (size a multiple of 4).
uint32_t WordSum(std::span<const uint8_t> words);

// The whole block for `firmware`, whose size must be a multiple of 4 (std::invalid_argument
// otherwise). Block size = firmware size + 788.
std::vector<uint8_t> BuildRequestBlock(std::span<const uint8_t> firmware);

// A deterministic stand-in firmware of `size` bytes (a multiple of 4) for builds without the
// maker's image; `seed` makes the two models' stand-ins differ.
std::vector<uint8_t> StandInFirmware(size_t size, std::string_view seed);

}  // namespace upd

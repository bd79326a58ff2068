/*
 * Builds the stored upload byte for byte. RequestHead and RequestPartHeader give fixed text, and
 * BuildRequestBlock copies it to the front of a zero-filled vector, then writes the container from
 * offset 720. The container's length and checksum are written last because WordSum reads the words
 * at 28 and 32 and the firmware, which must already be in place. StandInFirmware fills a buffer
 * word by word from a seeded generator, so equal seeds and sizes give equal bytes.
 */
#include "update/request_block.h"

#include <algorithm>
#include <stdexcept>

#include "update/ipv4_address.h"

namespace upd {
namespace {

constexpr std::string_view kBoundary = "---------------------------7d42be910156";

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::string RequestHead() {
  // The Referer and Host lines always name the default address, whatever address the user types.
  const std::string host = kDefaultControllerAddress.Text();
  std::string head;
  for (const std::string& line : {
           std::string("POST /send.html HTTP/1.1"),
           std::string("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                       "application/vnd.ms-excel, application/msword, "
                       "application/x-shockwave-flash, */*"),
           "Referer: http://" + host + "/updateprogram.html",
           std::string("Accept-Language: ja"),
           "Content-Type: multipart/from-data; boundary=" + std::string(kBoundary),
           std::string("Accept-Encoding: gzip, deflate"),
           std::string("User-Agent: Mozialla/4.0(compatible; MSIE 6.0; Windows NT 5.1; "
                       ".NET CLR 1.0.3705; .NET CLR 1.1.4322)"),
           "Host: " + host,
           std::string("Content-Length: 1426899"),
           std::string("Connection: Keep-Alive"),
           std::string("Cache-Control: no-cache"),
           std::string(),
       })
    head += line + "\r\n";
  return head;
}

std::string RequestPartHeader() {
  return "--" + std::string(kBoundary) + "\r\n" +
         "Content-Disposition: form-data; name=\"fileName\"; "
         "filename=\"C:\\temp\\qx1000b18.bin\"\r\n"
         "Contont-Type: application/octet-stream\r\n"
         "\r\n";
}

uint32_t WordSum(std::span<const uint8_t> words) {
  uint32_t sum = 0;
  // Only whole words are summed; with i + 4 <= size, 1 to 3 trailing bytes are skipped and the
  // bound cannot underflow.
  for (size_t i = 0; i + 4 <= words.size(); i += 4)
    sum += uint32_t{words[i]} | uint32_t{words[i + 1]} << 8 | uint32_t{words[i + 2]} << 16 |
           uint32_t{words[i + 3]} << 24;
  return sum;
}

std::vector<uint8_t> BuildRequestBlock(std::span<const uint8_t> firmware) {
  if (firmware.size() % 4 != 0)
    throw std::invalid_argument("firmware image size " + std::to_string(firmware.size()) +
                                " is not a multiple of 4");
  const std::string head = RequestHead();
  const std::string part = RequestPartHeader();
  // Changing any line of either text shifts these sizes and makes every build throw here.
  if (head.size() != kHeadSize || head.size() + part.size() != kContainerOffset)
    throw std::logic_error("request head and part header do not end at offset 720");

  // The vector starts zeroed, which gives the 32 trailing zeros and clears the unwritten header
  // bytes. A 1,000,000-byte firmware gives 720 + 36 + 1,000,000 + 32 = 1,000,788 bytes.
  std::vector<uint8_t> block(kContainerOffset + kContainerHeaderSize + firmware.size() +
                             kTrailingZeros);
  std::copy(head.begin(), head.end(), block.begin());
  std::copy(part.begin(), part.end(), block.begin() + head.size());
  const size_t c = kContainerOffset;
  std::copy(kContainerMagic.begin(), kContainerMagic.end(), block.begin() + c);
  PutU32(block, c + 28, 0x102);
  PutU32(block, c + 32, 28);
  std::copy(firmware.begin(), firmware.end(), block.begin() + c + kContainerHeaderSize);
  // length counts the words at 28 and 32 plus the firmware; 28 + 8 = 36 is the header size. A
  // 1,000-byte firmware gives 1,008.
  const size_t length = 8 + firmware.size();
  PutU32(block, c + 20, static_cast<uint32_t>(length));
  // The checksum covers 0x102, 28 and every firmware word, all written above.
  PutU32(block, c + 24, WordSum(std::span(block).subspan(c + 28, length)));
  return block;
}

std::vector<uint8_t> StandInFirmware(size_t size, std::string_view seed) {
  if (size % 4 != 0) throw std::invalid_argument("stand-in size is not a multiple of 4");
  uint32_t state = 2166136261u;  // FNV-1a of the seed, then xorshift32
  for (char ch : seed) state = (state ^ static_cast<uint8_t>(ch)) * 16777619u;
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < size; i += 4) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    PutU32(image, i, state);
  }
  return image;
}

}  // namespace upd

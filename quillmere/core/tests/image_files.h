#pragma once
// Small image files built byte by byte for the tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace qm::testing {

inline std::string TempFile(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::temp_directory_path() / (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Card(const std::string& text) {
  std::string c = text.substr(0, 80);
  c.resize(80, ' ');
  return c;
}

// A FITS file of `cards` (END added) padded to blocks, then `data` padded with zeros.
inline std::string FitsBytes(const std::vector<std::string>& cards, const std::string& data,
                             bool end = true) {
  std::string h;
  for (const auto& c : cards) h += Card(c);
  if (end) h += Card("END");
  h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  std::string d = data;
  d.resize((d.size() + 2879) / 2880 * 2880, '\0');
  return h + d;
}

inline std::string BigEndian16(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) {
    s += char((v >> 8) & 0xFF);
    s += char(v & 0xFF);
  }
  return s;
}

// A 16-bit image of width x height whose pixel (x, y) is `value(x, y)`, stored with BZERO 32768.
template <class F>
std::string Fits16(int width, int height, F value, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                    "NAXIS   =                    2",
                                    "NAXIS1  = " + std::to_string(width),
                                    "NAXIS2  = " + std::to_string(height),
                                    "BZERO   =                32768"};
  cards.insert(cards.end(), extra.begin(), extra.end());
  std::string data;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int stored = int(value(x, y)) - 32768;
      data += char((stored >> 8) & 0xFF);
      data += char(stored & 0xFF);
    }
  return FitsBytes(cards, data);
}

}  // namespace qm::testing

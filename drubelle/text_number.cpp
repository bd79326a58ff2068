#include "drubelle/text_number.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace drubelle {

double LeadingNumber(std::string_view text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  // from_chars takes no "+" and stops by itself at the first character that ends the number;
  // the exponent form is not part of this number syntax.
  size_t end = i;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) != 0)) ++end;
  if (end < text.size() && text[end] == '.') {
    ++end;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) != 0)) ++end;
  }
  double value = 0;
  auto [ptr, ec] =
      std::from_chars(text.data() + i, text.data() + end, value, std::chars_format::fixed);
  if (ec != std::errc()) return 0;  // "", "." or a number too large for a double
  return negative ? -value : value;
}

long RoundToInteger(double value) {
  // Saturated far beyond any field, step or twip count, so sums of them cannot overflow.
  return std::lrint(std::clamp(value, -1e9, 1e9));
}

std::string NumberText(double value) {
  char buffer[400];  // the longest fixed form of a double
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, ptr);
}

}  // namespace drubelle

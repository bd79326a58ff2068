#pragma once
// Numbers as the viewer reads them from its combo boxes and star records, and as it shows them.
#include <string>
#include <string_view>

namespace drubelle {

// The value of the leading decimal number of `text`: blanks skipped, then an optional sign,
// digits, "." and digits ("." whatever the locale). Text with no such number gives 0;
// whatever follows the number is ignored ("6.5 mag" gives 6.5).
double LeadingNumber(std::string_view text);

// Nearest integer, halves to even (2.5 gives 2, 3.5 gives 4).
long RoundToInteger(double value);

// The shortest plain decimal text that reads back as `value`: "100000", "2.5", "-0.25".
std::string NumberText(double value);

}  // namespace drubelle

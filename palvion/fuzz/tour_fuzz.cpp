// libFuzzer target: tour files through the parser.
#include <cstdint>
#include <string>

#include "palvion/tour.h"

// Parses arbitrary bytes as a tour at the given base, and traps so the fuzzer records a crash if
// more than kMaxEntries records come back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pv::TourTables tables =
      pv::ParseTour(std::string(reinterpret_cast<const char*>(data), size), 0x1F000);
  if (tables.records.size() > pv::TourTables::kMaxEntries) __builtin_trap();
  return 0;
}

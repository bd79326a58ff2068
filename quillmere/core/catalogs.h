#pragma once
// The reference-star catalogues the program knows: the id stored in the `Catalog` setting and in
// an object list, with the name shown in the log and the status bar and the code written into
// report lines.
#include <cstdint>
#include <string>

namespace qm {

enum CatalogId : uint8_t {
  kUSNOSA2 = 0,  // local zone files (one CD)
  kUSNOA2 = 1,   // local zone files (CDs 1..11)
  kUSNOB1 = 2,   // text star list, online query or local zone files
  kUCAC2 = 3,    // local zone files (CDs 1..3)
  kNOMAD = 4,    // online query only
  kCMC14 = 5,    // online query or local zone files
  kUCAC3 = 6,    // online query or local zone files (DVD sides 1, 2)
};

// Only bits 0..6 of `id` count. Throw std::invalid_argument ("GetCatalogName: Unhandeled
// Catalog") for an id above 6.
std::string GetCatalogName(uint8_t id);  // "USNO-A2.0", ...
std::string GetCatalogCode(uint8_t id);  // "1021", ...; "????" where none is assigned

}  // namespace qm

/*
 * Maps a catalogue id to its display name and report code through one table, which is indexed by
 * the id's low seven bits.
 */
#include "quillmere/core/catalogs.h"

#include <stdexcept>

namespace qm {
namespace {

struct CatalogNames {
  const char* name;
  const char* code;
};
// Ordered by CatalogId, so entry n belongs to id n.
constexpr CatalogNames kCatalogs[] = {
    {"USNO-SA2.0", "1041"}, {"USNO-A2.0", "1021"}, {"USNO-B1.0", "1022"}, {"UCAC-2", "1082"},
    {"NOMAD", "????"},      {"CMC-14", "????"},    {"UCAC-3", "????"},
};

const CatalogNames& Lookup(uint8_t id, const char* routine) {
  // Bit 7 is masked off, so 0x81 reads as 1 (USNO-A2.0); indexes 7 to 127 throw with the calling
  // routine's name.
  uint8_t index = id & 0x7F;
  if (index >= std::size(kCatalogs))
    throw std::invalid_argument(std::string(routine) + ": Unhandeled Catalog");
  return kCatalogs[index];
}

}  // namespace

std::string GetCatalogName(uint8_t id) { return Lookup(id, "GetCatalogName").name; }
std::string GetCatalogCode(uint8_t id) { return Lookup(id, "GetCatalogCode").code; }

}  // namespace qm

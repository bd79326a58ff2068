#pragma once
// The stored upload built into the program at build time (nothing is read at run time). Each
// program links the block of its own model; the harness links both.
#include <cstdint>
#include <span>

#include "update/variants.h"

namespace upd {

struct EmbeddedBlock {
  std::span<const uint8_t> bytes;
  bool test_image;  // built from a stand-in, not the maker's firmware: never for a real controller
};

template <Model model>
EmbeddedBlock EmbeddedBlockOf();

}  // namespace upd

#pragma once
// Colourising a survey image: each channel runs linearly from the black colour at grey level 0
// to the grey colour at level g to the white colour at level 1.
#include <memory>

#include "fenwarde/kit/archive.h"
#include "fenwarde/kit/bitmap_rep.h"

namespace fw {

// An 8-bit RGB copy of `source` recoloured; a grey source gives every channel its one level, a
// colour source maps each channel by its own level. g is clamped to 0..1; alpha is dropped.
std::shared_ptr<BitmapRep> colorizeByMappingGray(const BitmapRep& source, double g, const Colour& grey,
                                                 const Colour& black, const Colour& white);

}  // namespace fw

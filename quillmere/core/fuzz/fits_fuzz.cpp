// libFuzzer target: FITS files through the loader and the writer.
#include "image_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The last byte picks an image part and the flips.
  const uint8_t part = size ? data[size - 1] % 10 : 0;
  qm::fuzz::LoadAndSave("", data, size, part);
  return 0;
}

// libFuzzer target: SBIG files, plain and compressed, through the loader and the writer.
#include "image_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte chooses the form; the rest follows the camera's first line.
  if (size == 0) return 0;
  const char* first_line = data[0] & 1 ? "ST-7 Compressed Image\n\r" : "ST-7 Image\n\r";
  qm::fuzz::LoadAndSave(first_line, data + 1, size - 1, 0);
  return 0;
}

// libFuzzer target: any bytes through the archive reader (untrusted snapshots and caches).
#include <cstdint>
#include <cstdlib>

#include "fenwarde/kit/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto object = fw::unarchiveObject(QByteArrayView(data, qsizetype(size)));
  if (object && object->className == "Colour" && !fw::Colour::fromArchived(*object)) std::abort();
  return 0;
}

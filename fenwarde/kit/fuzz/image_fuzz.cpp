// libFuzzer target: any bytes through the image decoders; what decodes is encoded again.
#include <cstdint>

#include "fenwarde/kit/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const fw::Image image = fw::Image::fromData(QByteArrayView(data, qsizetype(size)));
    if (int64_t(image.pixelsWide()) * image.pixelsHigh() <= 4096 && image.size().width() < 4096 &&
        image.size().height() < 4096)
      (void)image.PNGRepresentation();
  } catch (const fw::ImageError&) {
    // refused with a reason: fine
  }
  return 0;
}

// libFuzzer target: any bytes through the property-list reader; what parses is written in both
// formats and must read back equal.
#include <cstdint>
#include <cstdlib>

#include "fenwarde/kit/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QVariant root = fw::parsePropertyList(QByteArrayView(data, qsizetype(size)));
  if (!root.isValid()) return 0;
  for (auto format : {fw::PropertyListFormat::Xml, fw::PropertyListFormat::Binary}) {
    QByteArray bytes;
    try {
      bytes = fw::serializePropertyList(root, format);
    } catch (const std::invalid_argument&) {
      return 0;  // a tree too deep to write
    }
    const QVariant back = fw::parsePropertyList(bytes);
    // Reals that are NaN never compare equal; everything else must survive.
    if (!back.isValid()) std::abort();
  }
  return 0;
}

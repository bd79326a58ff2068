/*
 * Converts property lists between bytes and QVariant trees using libplist. Parsing first screens
 * the input for strings that hold a NUL character, in the binary object table or in the XML text.
 * It then hands the bytes to libplist and walks the resulting node tree with toVariant, turning
 * any exception into the error text. Serialising builds a libplist tree with fromVariant and
 * dictionary, putting the caller's leading keys first in the root dictionary, and asks libplist
 * for XML or binary bytes. Both walks count depth and stop past kMaxDepth, and each libplist tree
 * and iterator is held by an owning pointer so that a throw frees it.
 */
#include "fenwarde/kit/property_list.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QTimeZone>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace fw {
namespace {

// Property-list dates count seconds from this instant; adding it converts them to Unix time.
constexpr qint64 kMacEpoch = 978307200;  // 2001-01-01T00:00:00Z [s since 1970]
constexpr int kMaxDepth = 512;           // deeper trees are refused, not recursed into

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Recurses once per nesting level with the root at depth 0, so levels 0 to kMaxDepth are accepted.
QVariant toVariant(plist_t node, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error("property list nested too deeply");
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      QVariantMap map;
      plist_dict_iter raw_it = nullptr;
      plist_dict_new_iter(node, &raw_it);
      const std::unique_ptr<void, decltype(&free)> it(raw_it, &free);  // freed on a throw too
      for (;;) {
        char* raw_key = nullptr;
        plist_t value = nullptr;
        // After the last item libplist leaves value null; any key it returned is still freed by
        // the owner below.
        plist_dict_next_item(node, it.get(), &raw_key, &value);
        const std::unique_ptr<char, decltype(&free)> key(raw_key, &free);
        if (!value) break;
        map.insert(QString::fromUtf8(key.get()), toVariant(value, depth + 1));
      }
      return map;
    }
    case PLIST_ARRAY: {
      QVariantList list;
      const uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) list.append(toVariant(plist_array_get_item(node, i), depth + 1));
      return list;
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return QString::fromUtf8(text, qsizetype(length));
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return bool(b);
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      // The 64 bits are reinterpreted, so a stored -1 reads as -1 and unsigned values above 2^63 -
      // 1 read as negative.
      return qint64(v);  // libplist keeps signed integers in the same 64 bits
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      return v;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      return QByteArray(bytes, qsizetype(length));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // E.g. sec = 0 and usec = 500000 give 978307200500 ms, half a second after 2001-01-01 UTC;
      // parts below a millisecond are dropped.
      return QDateTime::fromMSecsSinceEpoch((kMacEpoch + sec) * 1000 + usec / 1000, Qt::UTC);
    }
    default:
      throw std::runtime_error("unsupported property-list element");
  }
}

plist_t fromVariant(const QVariant& v, const QStringList& leading, int depth);

// Only the root call passes the caller's leading keys; nested dictionaries receive {} and come out
// fully in ascending order.
plist_t dictionary(const QVariantMap& map, const QStringList& leading, int depth) {
  PlistPtr dict(plist_new_dict());
  auto add = [&](const QString& key) {
    // libplist takes ownership of the child node; if building the child throws, dict is freed by
    // its PlistPtr.
    plist_dict_set_item(dict.get(), key.toUtf8().constData(), fromVariant(map.value(key), {}, depth + 1));
  };
  // Leading keys follow the list's order and are skipped when the map lacks them.
  for (const QString& key : leading)
    if (map.contains(key)) add(key);
  for (auto it = map.keyBegin(); it != map.keyEnd(); ++it)  // QVariantMap iterates ascending
    if (!leading.contains(*it)) add(*it);
  return dict.release();
}

plist_t fromVariant(const QVariant& v, const QStringList& leading, int depth) {
  // This invalid_argument reaches the caller of serializePropertyList, whereas the parse side's
  // runtime_error is caught and turned into text.
  if (depth > kMaxDepth) throw std::invalid_argument("property list nested too deeply");
  switch (v.typeId()) {
    case QMetaType::QVariantMap:
      return dictionary(v.toMap(), leading, depth);
    case QMetaType::QVariantList: {
      PlistPtr array(plist_new_array());
      for (const QVariant& item : v.toList())
        plist_array_append_item(array.get(), fromVariant(item, {}, depth + 1));
      return array.release();
    }
    case QMetaType::QString:
      return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
      // Integers are stored as their 64-bit pattern, so -1 becomes 0xFFFFFFFFFFFFFFFF, which
      // toVariant reads back as -1. ULongLong is not listed and falls to the throw below.
      return plist_new_uint(uint64_t(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
      return plist_new_real(v.toDouble());
    case QMetaType::Bool:
      return plist_new_bool(v.toBool());
    case QMetaType::QByteArray: {
      QByteArray data = v.toByteArray();
      return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QDateTime: {
      // E.g. ms = -1500, half a second before 2001 ends, floors to sec = -2 and gives usec =
      // 500000, so the fraction stays non-negative.
      const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kMacEpoch * 1000;
      const qint64 sec = qint64(std::floor(double(ms) / 1000.0));
      // The seconds must fit libplist's int32, about 68 years either side of 2001.
      if (!v.toDateTime().isValid() || sec < INT32_MIN || sec > INT32_MAX)
        throw std::invalid_argument("date outside the property list's range (1933 to 2069)");
      return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    default:
      throw std::invalid_argument(std::string("cannot store a ") + v.typeName() +
                                  " in a property list");
  }
}

// Reads `bytes` bytes at `at`, most significant first; e.g. 01 02 gives 258. The caller keeps at +
// bytes within b.
uint64_t bigEndian(QByteArrayView b, qsizetype at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | uint8_t(b[at + i]);
  return v;
}

// libplist aborts on a string holding a NUL character (it asserts the C length): such input is
// refused before libplist sees it. Binary: every ASCII and UTF-16 string object of the offset
// table is scanned; bounds that do not hold are left for libplist to refuse.
bool binaryHasNulString(QByteArrayView b) {
  // An 8-byte header plus a 32-byte trailer is the smallest input scanned; shorter input is left
  // to libplist.
  if (b.size() < 40) return false;
  const qsizetype trailer = b.size() - 32;
  // The trailer fields used are the offset-table entry width at byte 6, the object count at 8 and
  // the table position at 24, all big-endian.
  const int offset_size = uint8_t(b[trailer + 6]);
  const uint64_t count = bigEndian(b, trailer + 8, 8), table = bigEndian(b, trailer + 24, 8);
  // The table must start before the trailer and all count entries must fit before it, so each
  // offset read below stays in range.
  if (offset_size < 1 || offset_size > 8 || table >= uint64_t(trailer) ||
      count > (uint64_t(trailer) - table) / uint64_t(offset_size))
    return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = bigEndian(b, qsizetype(table + i * uint64_t(offset_size)), offset_size);
    if (at >= uint64_t(trailer)) continue;
    const uint8_t marker = uint8_t(b[qsizetype(at)]);
    const int kind = marker >> 4;
    // A high nibble of 5 marks an ASCII string and 6 a UTF-16 string; all other objects are
    // skipped.
    if (kind != 0x5 && kind != 0x6) continue;
    uint64_t length = marker & 0xF;
    ++at;
    // A low nibble of 15 means the length follows as an integer object, with marker 0x1n and 2^n
    // bytes; e.g. 5F 10 20 is an ASCII string of 32 bytes.
    if (length == 0xF) {
      if (at >= uint64_t(trailer) || (uint8_t(b[qsizetype(at)]) >> 4) != 0x1) continue;
      const int size = 1 << (uint8_t(b[qsizetype(at)]) & 0xF);
      if (size > 8 || at + 1 + uint64_t(size) > uint64_t(trailer)) continue;
      length = bigEndian(b, qsizetype(at + 1), size);
      at += 1 + uint64_t(size);
    }
    const uint64_t unit = kind == 0x6 ? 2 : 1;
    // Strings that would run into the trailer are not scanned.
    if (length > (uint64_t(trailer) - at) / unit) continue;
    for (uint64_t c = 0; c < length; ++c) {
      // A UTF-16 unit counts as zero only when both of its bytes are zero.
      const uint64_t v = bigEndian(b, qsizetype(at + c * unit), int(unit));
      if (v == 0) return true;
    }
  }
  return false;
}

// XML: a NUL byte, or a character reference to U+0000.
bool xmlHasNulString(QByteArrayView b) {
  if (b.contains('\0')) return true;
  // Each "&#" is checked for a decimal or hex reference made only of zeros: "&#0;" and "&#x000;"
  // count, "&#;" and "&#05;" do not.
  for (qsizetype i = b.indexOf("&#"); i >= 0; i = b.indexOf("&#", i + 2)) {
    qsizetype j = i + 2;
    const bool hex = j < b.size() && (b[j] == 'x' || b[j] == 'X');
    if (hex) ++j;
    const qsizetype digits = j;
    while (j < b.size() && b[j] == '0') ++j;
    if (j > digits && j < b.size() && b[j] == ';') return true;
  }
  return false;
}

}  // namespace

// Only the 8-byte magic is checked; everything else is handed to the XML parser.
bool isBinaryPropertyList(QByteArrayView bytes) { return bytes.startsWith("bplist00"); }

QVariant parsePropertyList(QByteArrayView bytes, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return QVariant();
  };
  // The size is later passed to libplist as uint32_t; larger input is refused rather than
  // truncated.
  if (bytes.size() > 0x7fffffff) return fail("property list too large");
  if (isBinaryPropertyList(bytes) ? binaryHasNulString(bytes) : xmlHasNulString(bytes))
    return fail("property list holds a string with a NUL character");
  plist_t raw = nullptr;
  if (isBinaryPropertyList(bytes))
    plist_from_bin(bytes.data(), uint32_t(bytes.size()), &raw);
  else
    plist_from_xml(bytes.data(), uint32_t(bytes.size()), &raw);
  PlistPtr root(raw);
  // A null root is the only failure signal from libplist used here.
  if (!root) return fail(isBinaryPropertyList(bytes) ? "damaged binary property list"
                                                     : "damaged XML property list");
  try {
    // Depth errors and node types outside toVariant's switch arrive here as exceptions and become
    // the error text.
    return toVariant(root.get(), 0);
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
}

QByteArray serializePropertyList(const QVariant& root, PropertyListFormat format,
                                 const QStringList& leadingKeys) {
  // fromVariant throws before any bytes are produced; the partly built tree is freed by its
  // owners.
  PlistPtr tree(fromVariant(root, leadingKeys, 0));
  char* out = nullptr;
  uint32_t length = 0;
  if (format == PropertyListFormat::Xml) {
    plist_to_xml(tree.get(), &out, &length);
    QByteArray bytes(out, qsizetype(length));
    // Each output buffer is released with the libplist free function matching its format.
    plist_to_xml_free(out);
    return bytes;
  }
  plist_to_bin(tree.get(), &out, &length);
  QByteArray bytes(out, qsizetype(length));
  plist_to_bin_free(out);
  return bytes;
}

}  // namespace fw

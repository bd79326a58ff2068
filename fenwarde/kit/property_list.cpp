#include "fenwarde/kit/property_list.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QTimeZone>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace fw {
namespace {

constexpr qint64 kMacEpoch = 978307200;  // 2001-01-01T00:00:00Z [s since 1970]
constexpr int kMaxDepth = 512;           // deeper trees are refused, not recursed into

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

QVariant toVariant(plist_t node, int depth) {
  if (depth > kMaxDepth) throw std::runtime_error("property list nested too deeply");
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      QVariantMap map;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!value) {
          free(key);
          break;
        }
        QString name = QString::fromUtf8(key);
        free(key);
        map.insert(name, toVariant(value, depth + 1));
      }
      free(it);
      return map;
    }
    case PLIST_ARRAY: {
      QVariantList list;
      const uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) list.append(toVariant(plist_array_get_item(node, i), depth + 1));
      return list;
    }
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      QString s = QString::fromUtf8(text);
      free(text);
      return s;
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return bool(b);
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      return qint64(v);  // libplist keeps signed integers in the same 64 bits
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      return v;
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      QByteArray data(bytes, qsizetype(length));
      free(bytes);
      return data;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return QDateTime::fromMSecsSinceEpoch((kMacEpoch + sec) * 1000 + usec / 1000, Qt::UTC);
    }
    default:
      throw std::runtime_error("unsupported property-list element");
  }
}

plist_t fromVariant(const QVariant& v, const QStringList& leading, int depth);

plist_t dictionary(const QVariantMap& map, const QStringList& leading, int depth) {
  PlistPtr dict(plist_new_dict());
  auto add = [&](const QString& key) {
    plist_dict_set_item(dict.get(), key.toUtf8().constData(), fromVariant(map.value(key), {}, depth + 1));
  };
  for (const QString& key : leading)
    if (map.contains(key)) add(key);
  for (auto it = map.keyBegin(); it != map.keyEnd(); ++it)  // QVariantMap iterates ascending
    if (!leading.contains(*it)) add(*it);
  return dict.release();
}

plist_t fromVariant(const QVariant& v, const QStringList& leading, int depth) {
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
      const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kMacEpoch * 1000;
      const qint64 sec = qint64(std::floor(double(ms) / 1000.0));
      return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    default:
      throw std::invalid_argument(std::string("cannot store a ") + v.typeName() +
                                  " in a property list");
  }
}

}  // namespace

bool isBinaryPropertyList(QByteArrayView bytes) { return bytes.startsWith("bplist00"); }

QVariant parsePropertyList(QByteArrayView bytes, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return QVariant();
  };
  if (bytes.size() > 0x7fffffff) return fail("property list too large");
  plist_t raw = nullptr;
  if (isBinaryPropertyList(bytes))
    plist_from_bin(bytes.data(), uint32_t(bytes.size()), &raw);
  else
    plist_from_xml(bytes.data(), uint32_t(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root) return fail(isBinaryPropertyList(bytes) ? "damaged binary property list"
                                                     : "damaged XML property list");
  try {
    return toVariant(root.get(), 0);
  } catch (const std::exception& e) {
    return fail(QString::fromUtf8(e.what()));
  }
}

QByteArray serializePropertyList(const QVariant& root, PropertyListFormat format,
                                 const QStringList& leadingKeys) {
  PlistPtr tree(fromVariant(root, leadingKeys, 0));
  char* out = nullptr;
  uint32_t length = 0;
  if (format == PropertyListFormat::Xml) {
    plist_to_xml(tree.get(), &out, &length);
    QByteArray bytes(out, qsizetype(length));
    plist_to_xml_free(out);
    return bytes;
  }
  plist_to_bin(tree.get(), &out, &length);
  QByteArray bytes(out, qsizetype(length));
  plist_to_bin_free(out);
  return bytes;
}

}  // namespace fw

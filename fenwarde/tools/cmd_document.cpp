// doc: the kind of a document, a property list written through the document writer, and a
// document's entries one a line.
#include <QCryptographicHash>
#include <QDateTime>
#include <QtEndian>
#include <iostream>

#include "command.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/browser/core/plate_solution.h"
#include "fenwarde/kit/property_list.h"

namespace fwtool {
namespace {

// The data's byte count and SHA-256 hex digest, for example "3," followed by 64 hex digits for
// three bytes.
std::string DataText(const QByteArray& data) {
  return std::to_string(data.size()) + "," +
         QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

std::string ValueText(const QString& key, const QVariant& value) {
  // Byte arrays leave the switch to be decoded by key below; every other type returns here.
  switch (value.typeId()) {
    case QMetaType::QString:
      return value.toString().toStdString();
    case QMetaType::Bool:
      return value.toBool() ? "true" : "false";
    case QMetaType::Double:
    case QMetaType::Float:
      return Shortest(value.toDouble());
    case QMetaType::QDateTime:
      return value.toDateTime().toUTC().toString(Qt::ISODate).toStdString();
    case QMetaType::QByteArray:
      break;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
      // Containers are summarised by their count only, for example "(2 items)" for a two-entry
      // map.
      return "(" + std::to_string(value.typeId() == QMetaType::QVariantMap ? value.toMap().size()
                                                                           : value.toList().size()) +
             " items)";
    default:
      return value.toString().toStdString();  // integers
  }
  const QByteArray data = value.toByteArray();
  // "DSS Coord" is shown as RA,Dec only when both unarchiving and fromArchived succeed; otherwise
  // it falls through to the size and digest.
  if (key == "DSS Coord")
    if (const auto archived = fw::unarchiveObject(data))
      if (const auto coord = fw::NGCCoord::fromArchived(*archived))
        return Shortest(coord->ra()) + "," + Shortest(coord->dec());
  // Only data of exactly the serialised size is decoded: 55 big-endian doubles read at 8-byte
  // steps and joined with commas.
  if (key == "DSS WorldCoor" && data.size() == fw::WorldCoor::kSerialisedSize) {
    std::string text;
    for (int i = 0; i < 55; ++i)
      text += (i ? "," : "") + Shortest(qFromBigEndian<double>(data.constData() + 8 * i));
    return text;
  }
  return DataText(data);
}

int Dump(const std::string& path) {
  // A file must pass both the file-type check and the dictionary check below before any line is
  // printed.
  if (fw::fileTypeAtPath(QString::fromStdString(path)).isEmpty())
    throw std::invalid_argument(path + " is not a document");
  const QVariant document = fw::parsePropertyList(ReadFile(path));
  if (document.typeId() != QMetaType::QVariantMap) throw std::invalid_argument(path + " is not a document");
  const QVariantMap entries = document.toMap();
  // QVariantMap iterates in sorted key order, so the output order does not depend on the file's
  // order.
  for (auto it = entries.begin(); it != entries.end(); ++it)
    std::cout << it.key().toStdString() << '=' << ValueText(it.key(), *it) << '\n';
  return 0;
}

int RunDoc(Args& args) {
  // Two or three words are accepted; each subcommand then checks its own exact count, and a wrong
  // count falls through to the usage error.
  auto words = args.Positional(2, 3);
  if (words[0] == "type" && words.size() == 2) {
    Print("type", fw::fileTypeAtPath(QString::fromStdString(words[1])).toStdString());
    return 0;
  }
  if (words[0] == "dump" && words.size() == 2) return Dump(words[1]);
  if (words[0] == "copy" && words.size() == 3) {
    QString error;
    // copy does not check the file type. A parse error, when one is reported, is appended to the
    // message.
    const QVariant document = fw::parsePropertyList(ReadFile(words[1]), &error);
    if (document.typeId() != QMetaType::QVariantMap)
      throw std::invalid_argument(words[1] + " is not a property-list dictionary" +
                                  (error.isEmpty() ? "" : ": " + error.toStdString()));
    fw::writeDocument(QString::fromStdString(words[2]), document.toMap());
    return 0;
  }
  throw std::invalid_argument("usage: doc type PATH | doc copy IN OUT | doc dump PATH");
}

Register doc{{"doc", "type PATH | copy IN OUT | dump PATH", RunDoc}};

}  // namespace
}  // namespace fwtool

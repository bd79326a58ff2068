// doc: the kind of a document, and a property list written through the document writer.
#include "command.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/kit/property_list.h"

namespace fwtool {
namespace {

int RunDoc(Args& args) {
  auto words = args.Positional(2, 3);
  if (words[0] == "type" && words.size() == 2) {
    Print("type", fw::fileTypeAtPath(QString::fromStdString(words[1])).toStdString());
    return 0;
  }
  if (words[0] == "copy" && words.size() == 3) {
    QString error;
    const QVariant document = fw::parsePropertyList(ReadFile(words[1]), &error);
    if (document.typeId() != QMetaType::QVariantMap)
      throw std::invalid_argument(words[1] + " is not a property-list dictionary" +
                                  (error.isEmpty() ? "" : ": " + error.toStdString()));
    fw::writeDocument(QString::fromStdString(words[2]), document.toMap());
    return 0;
  }
  throw std::invalid_argument("usage: doc type PATH | doc copy IN OUT");
}

Register doc{{"doc", "type PATH | copy IN OUT", RunDoc}};

}  // namespace
}  // namespace fwtool

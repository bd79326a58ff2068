// defaults, plist and archive: user defaults, property lists and keyed archives.
#include <stdexcept>

#include "command.h"
#include "fenwarde/kit/archive.h"
#include "fenwarde/kit/property_list.h"
#include "fenwarde/kit/user_defaults.h"

namespace fwtool {
namespace {

// Maps a value's stored type to the type word that set accepts, so get reports a type that set can
// write back. An invalid variant yields "none", and any other type yields "other".
std::string TypeName(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::LongLong: return "int";
    case QMetaType::Double: return "float";
    case QMetaType::QString: return "string";
    case QMetaType::Bool: return "bool";
    default: return v.isValid() ? "other" : "none";
  }
}

// Doubles go through Shortest so the text reads back to the same value; for example, 0.1 prints as
// "0.1". Booleans print as true/false, the same words set bool accepts. Every other type uses
// QVariant's string conversion.
std::string ValueText(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double: return Shortest(v.toDouble());
    case QMetaType::Bool: return v.toBool() ? "true" : "false";
    default: return v.toString().toStdString();
  }
}

int RunDefaults(Args& args) {
  // --file is taken before the positional words are read, so it is never counted as one. Without
  // it the standard defaults path is used.
  const auto file = args.TakeOption("--file");
  auto words = args.Positional(2, 4);
  fw::UserDefaults defaults(file ? QString::fromStdString(*file) : fw::UserDefaults::standardPath());
  // words[0] and words[1] are read unchecked, so the lower bound of 2 passed to Positional is what
  // keeps them in range.
  const std::string& op = words[0];
  const QString key = QString::fromStdString(words[1]);
  // Each operation is matched on its name and its word count together. For example, "get KEY
  // extra" falls through to the usage error instead of being half handled.
  if (op == "get" && words.size() == 2) {
    const QVariant v = defaults.objectForKey(key);
    Print("value", ValueText(v));
    Print("type", TypeName(v));
  } else if (op == "set" && words.size() == 4) {
    const std::string& type = words[2];
    const std::string& text = words[3];
    // The type word picks the parser. bool takes exactly "true" or "false", so "1" or "yes" raises
    // the usage error instead of storing false.
    if (type == "int") defaults.setInteger(ParseInt(text, "integer"), key);
    else if (type == "float") defaults.setFloat(ParseDouble(text, "float"), key);
    else if (type == "string") defaults.setString(QString::fromStdString(text), key);
    else if (type == "bool" && (text == "true" || text == "false")) defaults.setBool(text == "true", key);
    else throw std::invalid_argument("type must be int, float, string or bool (true|false)");
  } else if (op == "read-int" && words.size() == 3) {
    // The third word is the default for a missing key. It is parsed even when the key exists, so a
    // malformed default fails the command either way.
    Print("value", std::to_string(defaults.integerForKey(key, ParseInt(words[2], "default"))));
  } else if (op == "read-float" && words.size() == 3) {
    Print("value", Shortest(defaults.floatForKey(key, ParseDouble(words[2], "default"))));
  } else if (op == "read-string" && words.size() == 3) {
    Print("value", defaults.stringForKey(key, QString::fromStdString(words[2])).toStdString());
  } else {
    throw std::invalid_argument("get KEY | set KEY TYPE VALUE | read-int|read-float|read-string KEY DEFAULT");
  }
  // Runs after every operation that succeeded, reads included. A false result fails the command
  // with exit 1.
  if (!defaults.synchronize()) throw std::runtime_error("cannot read or write the defaults file");
  return 0;
}

int RunPlist(Args& args) {
  // A missing --format becomes the empty string, which the check below rejects, so the option is
  // required in practice.
  const std::string format = args.TakeOption("--format").value_or("");
  auto words = args.Positional(3, 3);
  if (words[0] != "convert") throw std::invalid_argument("plist convert IN OUT --format xml|binary");
  if (format != "xml" && format != "binary") throw std::invalid_argument("--format must be xml or binary");
  const QByteArray in = ReadFile(words[1]);
  QString error;
  const QVariant root = fw::parsePropertyList(in, &error);
  // A failed parse shows as an invalid root, and the message parsePropertyList left in error
  // becomes the exception text.
  if (!root.isValid()) throw std::runtime_error(error.toStdString());
  WriteFile(words[2], fw::serializePropertyList(
                          root, format == "xml" ? fw::PropertyListFormat::Xml : fw::PropertyListFormat::Binary));
  // The input format is judged from the input bytes and printed only after OUT has been written.
  Print("format_in", fw::isBinaryPropertyList(in) ? "binary" : "xml");
  return 0;
}

int RunArchive(Args& args) {
  auto words = args.Positional(2, 6);
  // The word count selects the operation along with the name. write-colour needs four components
  // and an output path, six words in all; read needs one path, two words.
  if (words[0] == "write-colour" && words.size() == 6) {
    const fw::Colour c{ParseDouble(words[1], "red"), ParseDouble(words[2], "green"),
                       ParseDouble(words[3], "blue"), ParseDouble(words[4], "alpha")};
    WriteFile(words[5], fw::archiveObject(c.archived()));
    return 0;
  }
  if (words[0] == "read" && words.size() == 2) {
    const auto object = fw::unarchiveObject(ReadFile(words[1]));
    // A null result means the bytes are not an archive of a class that unarchiveObject knows.
    if (!object) throw std::runtime_error("not an archive of a known class");
    Print("class", object->className.toStdString());
    for (auto it = object->fields.constBegin(); it != object->fields.constEnd(); ++it)
      Print(it.key().toStdString(), ValueText(it.value()));
    return 0;
  }
  throw std::invalid_argument("write-colour R G B A OUT | read FILE");
}

// Each Register object runs during static initialisation and adds its command to the list that
// main prints and searches.
Register defaults{{"defaults",
                   "[--file F] get KEY | set KEY int|float|string|bool VALUE | "
                   "read-int|read-float|read-string KEY DEFAULT",
                   RunDefaults}};
Register plist{{"plist", "convert IN OUT --format xml|binary", RunPlist}};
Register archive{{"archive", "write-colour R G B A OUT | read FILE", RunArchive}};

}  // namespace
}  // namespace fwtool

// snapshot: a snapshot of a parameter dictionary written as the browser saves it; picture: a
// picture archive of a placement and a location.
#include "command.h"
#include "fenwarde/browser/core/documents.h"
#include "fenwarde/browser/picture/picture_archive.h"
#include "fenwarde/browser/snapshot/snapshot_document.h"
#include "fenwarde/kit/property_list.h"

namespace fwtool {
namespace {

int RunSnapshot(Args& args) {
  fw::CacheSettings settings;
  // Taken before the positional words are read. Without it, settings keep their default formatTag.
  if (auto format = args.TakeOption("--format")) settings.formatTag = int(ParseInt(*format, "--format"));
  const auto words = args.Positional(3, 3);
  if (words[0] != "save") throw std::invalid_argument("usage: snapshot save PARAMS OUT [--format TAG]");
  const QVariant params = fw::parsePropertyList(ReadFile(words[1]));
  // The parameter file must hold a dictionary at its root; any other root type is rejected before
  // anything is written.
  if (params.typeId() != QMetaType::QVariantMap) throw std::invalid_argument(words[1] + " is not a dictionary");
  fw::writeDocument(QString::fromStdString(words[2]), fw::snapshotDocument(params.toMap(), settings));
  return 0;
}

int RunPicture(Args& args) {
  fw::PicturePlacement placement;
  // Assigns a field only when its option is present, so omitted options leave the placement's own
  // defaults in place.
  const auto number = [&](std::string_view option, double& into) {
    if (auto value = args.TakeOption(option)) into = ParseDouble(*value, option);
  };
  number("--dx", placement.dx);
  number("--dy", placement.dy);
  number("--scale", placement.scale);
  number("--rotate", placement.angle);
  number("--opacity", placement.opacity);
  // Without --url the source is kUnknownSource, and without --data an empty byte array is
  // archived.
  const std::string url = args.TakeOption("--url").value_or(fw::kUnknownSource.toStdString());
  const auto data = args.TakeOption("--data");
  const auto words = args.Positional(2, 2);
  if (words[0] != "archive") throw std::invalid_argument("usage: picture archive OUT ...");
  fw::writeDocument(QString::fromStdString(words[1]),
                    fw::pictureArchive(placement, QString::fromStdString(url), data ? ReadFile(*data) : QByteArray()));
  return 0;
}

Register snapshot{{"snapshot", "save PARAMS OUT [--format TAG]", RunSnapshot}};
Register picture{{"picture",
                  "archive OUT [--url URL] [--data FILE] [--dx DX] [--dy DY] [--scale S] [--rotate DEG] [--opacity O]",
                  RunPicture}};

}  // namespace
}  // namespace fwtool

// qmtool helpmap: a help project's map file as the help context map stores and searches it.
#include <iostream>

#include "command.h"
#include "quillmere/ui/logic/help_context_map.h"

namespace {

int RunHelpMap(qmtool::Args& args) {
  auto name = args.TakeOption("--name");
  auto words = args.Positional(1, 1);
  qm::HeadlessUserInterface ui(std::cerr);
  qm::THelpContextMap map;
  map.SetFileName(words[0], ui);
  if (name) {
    qmtool::Print("context", std::to_string(map.GetContext(*name)));
    return 0;
  }
  for (auto [hash, context] : map.Records()) std::cout << hash << ',' << context << '\n';
  return 0;
}

qmtool::Register helpmap{{"helpmap", "FILE [--name NAME]", RunHelpMap}};

}  // namespace

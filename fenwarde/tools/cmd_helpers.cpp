// stepper, trash and creator: the small application helpers.
#include "command.h"
#include "fenwarde/kit/app_helpers.h"
#include "fenwarde/kit/string_helpers.h"

namespace fwtool {
namespace {

int RunStepper(Args& args) {
  auto words = args.Positional(2, 2);
  // Both numbers are parsed as double and narrowed to float before rounding, so the printed value
  // carries float precision.
  Print("value", Shortest(fw::roundToIncrement(float(ParseDouble(words[0], "value")),
                                                float(ParseDouble(words[1], "increment")))));
  return 0;
}

int RunTrash(Args& args) {
  auto words = args.Positional(1, 1);
  // A failed move prints "0" and still exits 0; only argument errors throw.
  const bool trashed = fw::moveFileToTrash(QString::fromStdString(words[0]));
  Print("trashed", trashed ? "1" : "0");
  return 0;
}

int RunCreator(Args& args) {
  auto words = args.Positional(2, 2);
  // Like trash, refusal is reported as "0", not as an error.
  Print("accepted", fw::setCreator(QString::fromStdString(words[0]), QString::fromStdString(words[1])) ? "1" : "0");
  return 0;
}

Register stepper{{"stepper", "VALUE INCREMENT", RunStepper}};
Register trash{{"trash", "PATH", RunTrash}};
Register creator{{"creator", "PATH CODE", RunCreator}};

}  // namespace
}  // namespace fwtool

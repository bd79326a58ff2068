// One build of the updater; UPDATE_MODEL names its controller model.
#include "update/address_dialog.h"

int main(int argc, char** argv) {
  constexpr upd::Model kModel = upd::Model::UPDATE_MODEL;
  return upd::RunUpdaterProgram(argc, argv, upd::VariantOf(kModel), upd::EmbeddedBlockOf<kModel>());
}

// Build-time generator of the stored upload.
//   make_request_block block FIRMWARE OUT      the block for a firmware image
//   make_request_block stand-in SIZE SEED OUT  a deterministic stand-in firmware image
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "update/request_block.h"

namespace {

std::vector<uint8_t> AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  sky::WriteFileAtomically(path, std::string(bytes.begin(), bytes.end()), 0644);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "block") {
      Write(args[2], upd::BuildRequestBlock(AsBytes(sky::ReadWholeFile(args[1]))));
      return 0;
    }
    if (args.size() == 4 && args[0] == "stand-in") {
      Write(args[3], upd::StandInFirmware(std::stoul(args[1]), args[2]));
      return 0;
    }
    std::fprintf(stderr, "usage: make_request_block block FIRMWARE OUT | stand-in SIZE SEED OUT\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_request_block: %s\n", e.what());
  }
  return 1;
}

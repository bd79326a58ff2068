#pragma once
// Makes setup files: a host program with a package appended (header strings, the files of a
// folder as items, the trailer), whole or cut into disk-span parts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace stub {

struct PackOptions {
  std::filesystem::path host;        // the stub program
  std::filesystem::path out;         // the setup file; parts add ".001", ".002", ...
  std::string start;                 // the program to start (a name under the folder), first
  std::string args;                  // its arguments, after "*"
  std::string lang = "~|English|~";  // header string 1
  std::string h2 = "||||||";         // header string 2; field 3 "token:TEXT" is scrambled
  std::optional<std::string> h3;     // header string 3 (web stubs), same rule for field 3
  uint8_t flags = 0;
  bool web = false, ask = false, agent_copy = false, auto_update = false;
  std::optional<uint32_t> space;  // temporary space [bytes]; default the files' total
  uint64_t piece = 1048576;       // file bytes per item
  bool stored = false;            // items stored instead of zlib level 9
  uint64_t span = 0;              // part size [bytes]; 0: one file. Every part but the last
                                  // sets flag bit 1 (another disk follows)
};

struct PackResult {
  uint32_t items = 0;     // file items written
  uint32_t checksum = 0;  // of the (first) file
  std::vector<std::filesystem::path> files;
};

// Packs every file under `folder` in name order. Throws std::runtime_error (nothing is left
// under the output names).
PackResult WritePackage(const PackOptions& options, const std::filesystem::path& folder);

}  // namespace stub

#pragma once
// Help context numbers of forms and controls from a help project's map file ("[MAP]" section of
// "NAME = number" or "#define NAME number" lines). The map is kept as the form stores it: 8-byte
// records (signed 32-bit name hash, 32-bit context), little-endian, sorted by hash.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/core/user_interface.h"

namespace qm {

// h := w(c) + 43 h over the name's characters in 32-bit arithmetic; letters weigh alike in
// either case.
int32_t HelpNameHash(std::string_view name);

class THelpContextMap {
 public:
  // Reads the map file; an empty name does nothing. Throws "File NAME not found." when the file
  // is missing and std::runtime_error for a value that is not an integer. A missing include is
  // reported through `ui` and the parse goes on.
  void SetFileName(const std::filesystem::path& file_name, UserInterface& ui);
  const std::filesystem::path& FileName() const { return file_name_; }

  // 0 when the name is unknown.
  int32_t GetContext(std::string_view name) const;
  std::vector<std::pair<int32_t, int32_t>> Records() const;

  // The "FileData" property: a 32-bit byte count followed by the records.
  std::string FileData() const;
  // Throws std::runtime_error when the stored data is damaged.
  void SetFileData(std::string_view data);

 private:
  std::filesystem::path file_name_;
  std::string records_;  // 8 bytes each
};

}  // namespace qm

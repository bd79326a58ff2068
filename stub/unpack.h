#pragma once
// Extraction of a package (the stub's own file, a downloaded setup file or a set of disk-span
// parts) into the extraction folder: checked, size-walked, then inflated piece by piece straight
// into the files. A failed extraction removes what it made.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "stub/user_interface.h"

namespace stub {

// zlib's message for a negative result code of a stream.
class EZLibError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An extraction that could not finish (a short read, a write error, more bytes than the package
// announced); the files it made are gone.
class ExtractionFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct UnpackRequest {
  std::filesystem::path package;  // the file, or the ".001" part of a span set
  std::filesystem::path folder;   // made when missing
  std::string agent_name;         // when set, the auto-update agent copy's name
  bool force_prompt = false;      // ask for every next disk even when its part is present
  std::string caption;            // of the disk prompt
  std::string prompt_text;        // "<DISK_NUM>" becomes the part number
  MessageBoxes* boxes = nullptr;
  ProgressBars* progress = nullptr;
  const bool* abort = nullptr;  // when set, the extraction stops at the next piece
};

struct UnpackResult {
  std::string program;       // the name field holding "*", with its arguments; empty: nothing
  bool checksum_ok = false;  // the last part read passed the package check
  int files_created = 0;     // the agent copy included
  int refused = 0;           // items whose names would leave the folder
  int save_failures = 0;     // files that could not be opened for writing
};

// Throws PackageDamaged (before anything is written), EZLibError or ExtractionFailed; in every
// failed case, and after a failed package check, the folder is as it was.
UnpackResult Unpack(const UnpackRequest& request);

// Save failures of the process (the error box shows at the first only).
int ProcessSaveFailures();

}  // namespace stub

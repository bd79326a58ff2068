// libFuzzer target: the report file through load and save. No line may be lost, and a saved
// report read and saved again must give the same lines (but the time stamp).
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "quillmere/core/fuzz/fuzz_files.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/report.h"

namespace {

std::string LoadAndSave(const std::string& file) {
  qm::TMPCReport report;
  report.SetFileName(file);
  report.Load();
  report.Save();
  // The lines but the time stamp the save writes.
  const std::string text = qm::fuzz::ReadBack(file);
  std::string lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line(text.data() + start, end - start);
    if (!line.starts_with("ACK ")) lines.append(line) += '\n';
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::Settings = qm::TSettings();
  const std::string file = qm::fuzz::ScratchFolder() + "/MPCReport.txt";
  qm::fuzz::WriteInput(file, "", data, size);
  try {
    const std::string first = LoadAndSave(file);
    if (LoadAndSave(file) != first) __builtin_trap();
  } catch (const std::exception&) {
    // refused with a message: fine
  }
  return 0;
}

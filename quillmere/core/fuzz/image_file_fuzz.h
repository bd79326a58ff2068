#pragma once
// One fuzz input as an image file: load it the way the program does, and when it loads, save
// it again (the writer copies the input's header cards).
#include <cstdint>
#include <sstream>
#include <string>

#include "quillmere/core/fuzz/fuzz_files.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/headless_ui.h"

namespace qm::fuzz {

inline void LoadAndSave(const std::string& prefix, const uint8_t* data, size_t size, uint8_t part) {
  const std::string input = ScratchFolder() + "/input", output = ScratchFolder() + "/output.fits";
  // The first line decides the reader: put the format's own first line in front.
  WriteInput(input, prefix, data, size);
  std::ostringstream messages;
  HeadlessUserInterface ui(messages, AnswerScript::FromText("question yes\nquestion yes\n"));
  LoadImageOptions options;
  options.no_progress = true;
  options.part = part;
  options.flip_horizontal = part & 1;
  options.flip_vertical = part & 2;
  TCCD image;
  try {
    image.LoadImage(ui, input, options);
  } catch (const std::exception&) {
    return;  // refused with a message: fine
  }
  image.SaveFITS(ui, output, options.flip_horizontal, options.flip_vertical);
}

}  // namespace qm::fuzz

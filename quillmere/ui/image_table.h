#pragma once
// Loading files into the shared image table (globals.h) and giving slots back, as the main
// window does it: limits, order, duplicates, calibration and slot shifting. No windows: the
// caller opens one per loaded image through `open_window`, which counts the image.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

class TCCD;
class UserInterface;

// Opens the window of a freshly loaded slot; it adds the image to LoadedImageCount.
using OpenImageWindow = std::function<void(int slot)>;

// Loads `files` from slot `first_slot` on (an ordinary slot, or 25 the dark frame, 26 the
// flat): refused with a message when too many; sorted; duplicates of loaded images skipped
// with a message; a file that fails to load shows the core's message and the rest go on.
// `part` is the image part to load (0 the whole image).
void LoadImageFiles(UserInterface& ui, std::vector<std::string> files, int first_slot,
                    const OpenImageWindow& open_window, uint8_t part = 0);

// Files dropped on the main window (or named on the command line), in their order, up to the
// free slots: ".txt", ".log" and ".rtf" (any case) go to `open_text`, the rest load as images.
void DropFiles(UserInterface& ui, const std::vector<std::string>& files,
               const OpenImageWindow& open_window,
               const std::function<void(const std::string&)>& open_text);

// Frees the slot holding `image` and its object list, moving the later series slots down.
void ReleaseImageSlot(const TCCD* image);

// True for the extensions of text files dropped on the main window.
bool IsTextFileName(const std::string& file_name);

}  // namespace qm

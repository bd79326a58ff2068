/*
 * Loads image files into the shared slot table and frees slots again, for the main window.
 * LoadImageFiles and DropFiles check limits and duplicates, then pass each file to LoadIntoSlot.
 * LoadIntoSlot builds or reuses the slot's TCCD, calibrates series images with the dark and flat
 * slots, and calls `open_window`. That callback is what raises LoadedImageCount, so each new image
 * goes to the next free index. ReleaseImageSlot undoes this and keeps the series packed with no
 * gaps.
 */
#include "quillmere/ui/image_table.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/settings.h"

namespace fs = std::filesystem;

namespace qm {
namespace {

std::string FullPath(const std::string& file_name) {
  std::error_code error;
  // Falls back to the name as given when the absolute path fails. Normalising makes "a/./b.fit"
  // and "a/b.fit" compare equal. Symlinks are not resolved.
  const fs::path path = fs::absolute(file_name, error);
  return (error ? fs::path(file_name) : path).lexically_normal().string();
}

// Shows "Image '...' already loaded" when the file is one of the loaded series.
bool RefuseDuplicate(UserInterface& ui, const std::string& file_name) {
  const std::string path = FullPath(file_name);
  // Only the first LoadedImageCount slots are compared, so the dark and flat slots never count as
  // duplicates.
  for (int i = 0; i < LoadedImageCount; ++i) {
    if (ImageSlots[size_t(i)] && FullPath(ImageSlots[size_t(i)]->FileName) == path) {
      ui.ShowMessage(MessageKind::Error, "Error",
                     "Image '" + fs::path(file_name).filename().string() + "' already loaded");
      return true;
    }
  }
  return false;
}

// Loads one file into `slot`; true when it loaded and its window was opened.
bool LoadIntoSlot(UserInterface& ui, const std::string& file_name, int slot,
                  const OpenImageWindow& open_window, uint8_t part) {
  auto& image = ImageSlots[size_t(slot)];
  // An existing TCCD in the slot is reused, and an empty slot gets a new one.
  if (!image) image = std::make_unique<TCCD>();
  LoadImageOptions options = LoadImageOptions::FromSettings();
  options.part = part;
  // Only series images are calibrated, so a dark or flat frame loads raw.
  if (slot < kSeriesSlotCount) {
    options.dark = ImageSlots[kDarkSlot].get();
    options.flat = ImageSlots[kFlatSlot].get();
  }
  try {
    image->LoadImage(ui, file_name, options);
  } catch (const std::exception& error) {
    // A failed load empties the slot again, so a half-loaded image is never left behind.
    image.reset();
    ui.ShowMessage(MessageKind::Error, "Error", error.what());
    return false;
  }
  if (!image->Loaded) {
    image.reset();
    return false;
  }
  open_window(slot);
  return true;
}

}  // namespace

bool IsTextFileName(const std::string& file_name) {
  std::string ext = fs::path(file_name).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".txt" || ext == ".log" || ext == ".rtf";
}

void LoadImageFiles(UserInterface& ui, std::vector<std::string> files, int first_slot,
                    const OpenImageWindow& open_window, uint8_t part) {
  const bool ordinary = first_slot < kSeriesSlotCount;
  // The limit applies before loading, counting every file, including duplicates. For example, with
  // 20 loaded, 6 files give 26 and are refused with "more than 5".
  if (ordinary && int(files.size()) + LoadedImageCount >= 26) {
    ui.ShowMessage(MessageKind::Error, "Error",
                   "Can not load more than " + std::to_string(25 - LoadedImageCount) +
                       " additional Images.");
    return;
  }
  std::sort(files.begin(), files.end());
  int k = 0;
  for (const std::string& file : files) {
    if (ordinary && RefuseDuplicate(ui, file)) continue;
    // `k` advances only on success, so a skipped or failed file leaves no gap in the slots.
    if (LoadIntoSlot(ui, file, first_slot + k, open_window, part)) ++k;
  }
}

void DropFiles(UserInterface& ui, const std::vector<std::string>& files,
               const OpenImageWindow& open_window,
               const std::function<void(const std::string&)>& open_text) {
  // The number of free slots is taken once. Text files also use up this count, so with 2 free
  // slots and files "a.txt" and "b.fit" only those two are handled.
  const size_t n = std::min(files.size(), size_t(kSeriesSlotCount - LoadedImageCount));
  for (size_t i = 0; i < n; ++i) {
    if (IsTextFileName(files[i])) {
      open_text(files[i]);
    } else if (LoadedImageCount < kSeriesSlotCount && !RefuseDuplicate(ui, files[i])) {
      LoadIntoSlot(ui, files[i], LoadedImageCount, open_window, 0);
    }
  }
}

void ReleaseImageSlot(const TCCD* image) {
  for (int slot = 0; slot < kImageSlotCount; ++slot) {
    // A null `image` never matches, so releasing nothing changes nothing.
    if (ImageSlots[size_t(slot)].get() != image || !image) continue;
    ImageSlots[size_t(slot)].reset();
    // The dark and flat slots are only freed; nothing moves.
    if (slot >= kSeriesSlotCount) return;
    // The series stays without gaps: later images and their lists move down by one.
    std::move(ImageSlots.begin() + slot + 1, ImageSlots.begin() + kSeriesSlotCount,
              ImageSlots.begin() + slot);
    // Moving unique_ptrs leaves the last series slot and the last list slot empty.
    std::move(ObjListSlots.begin() + slot + 1, ObjListSlots.end(), ObjListSlots.begin() + slot);
    if (LoadedImageCount > 0) --LoadedImageCount;
    return;
  }
}

}  // namespace qm


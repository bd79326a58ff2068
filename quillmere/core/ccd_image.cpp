#include "quillmere/core/ccd_image.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "quillmere/core/globals.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/row_bands.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

std::string NameWithoutFolder(const std::string& path) { return fs::path(path).filename().string(); }

// Julian date of today's (or `jd`'s) calendar date at 0 h.
double MidnightOf(double jd) { return std::floor(jd - 0.5) + 0.5; }

double TodayJD() {
  const std::time_t now = std::time(nullptr);
  return 2440587.5 + double(now) / 86400;
}

}  // namespace

uint8_t DetectFileType(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  char buf[80];
  in.read(buf, sizeof buf);
  std::string_view line(buf, size_t(in.gcount()));
  line = line.substr(0, line.find_first_of("\r\n"));
  auto has = [&](std::string_view s) { return line.find(s) != std::string_view::npos; };
  if (has("SIMPLE")) return kFileFits;
  if (has("ST-") || has("SBIG") || has("PixCel"))
    return has("Compressed Image") ? kFileSbigCompressed : kFileSbig;
  return kFileNone;
}

LoadImageOptions LoadImageOptions::FromSettings() {
  LoadImageOptions o;
  o.time_reference = Settings.TimeMode;
  o.time_offset_h = Settings.TimeOffset;
  o.pixel_width_mm = Settings.PixelWide;
  o.pixel_height_mm = Settings.PixelHigh;
  o.flip_horizontal = Settings.FlipHoriz;
  o.flip_vertical = Settings.FlipVert;
  o.invert_display = Settings.InvertDisplay;
  return o;
}

TCCD::TCCD() : bitmap_(CreateDisplayBitmap()), lut_(65536, 0) {}

void TCCD::Resize(int width, int height) {
  Width = uint16_t(width);
  Height = uint16_t(height);
  // Every pixel starts missing (0). The first touch of a fresh frame costs a page fault per
  // page: clearing by row bands on several cores spreads them.
  pixels_.clear();
  pixels_.resize(size_t(width) * size_t(height));
  ForRowBands(height, width, nullptr, [this](int y0, int y1) { std::fill(Row(y0), Row(y1), 0); });
  bitmap_.Resize(width, height);
}

void TCCD::ReleasePixels() {
  pixels_ = {};
  Width = Height = 0;
  bitmap_.Resize(0, 0);
}

std::string TCCD::GetImageName(const std::string& extension) const {
  const fs::path path(FileName);
  std::string name = path.stem().string();
  if (CombinedCount > 1) name += "+" + std::to_string(CombinedCount - 1);
  return name + (extension.empty() ? path.extension().string() : extension);
}

void TCCD::LoadImage(UserInterface& ui, const std::string& file_name,
                     const LoadImageOptions& options) {
  FileName = fs::absolute(file_name).lexically_normal().string();
  ObsTime = 0;
  Exposure = 0;
  PixelWidth = options.pixel_width_mm;
  PixelHeight = options.pixel_height_mm;
  const std::string short_name = NameWithoutFolder(file_name);
  if (!fs::is_regular_file(FileName)) throw std::runtime_error("'" + short_name + "': File not found");

  FileType = DetectFileType(FileName);
  Loaded = FileType != kFileNone;
  if (!Loaded) throw std::runtime_error("'" + short_name + "': Unknown File Type");

  const bool with_dark = options.dark && options.dark->Loaded;
  const bool with_flat = options.flat && options.flat->Loaded;
  std::unique_ptr<TProgressWin> progress;
  if (!options.no_progress) {
    progress = std::make_unique<TProgressWin>(ui);
    progress->SetStages(3 + int(with_dark) + int(with_flat));
  }
  try {
    float time_offset_h = options.time_offset_h;
    switch (FileType) {
      case kFileFits:
        LoadFITS(ui, FileName, time_offset_h, options.part, options.flip_horizontal,
                 options.flip_vertical, progress.get());
        break;
      case kFileSbig:
      case kFileSbigCompressed:
        LoadSBIG(ui, FileName, FileType == kFileSbigCompressed, progress.get());
        break;
      default:
        throw std::runtime_error("Unknown File Type");
    }
    if (Loaded && options.flip_horizontal) FlipHorizontal(false, true);
    if (Loaded && options.flip_vertical) FlipVertical(false, true);
    if (Loaded && with_dark) {
      if (progress) progress->NextStage();
      if (!SubtractDark(ui, options.dark, progress.get())) {
        Loaded = false;
        throw std::runtime_error("Error subtracting Dark Farme from '" + short_name + "'");
      }
    }
    if (Loaded && with_flat) {
      if (progress) progress->NextStage();
      if (!ApplyFlat(ui, options.flat, progress.get())) {
        Loaded = false;
        throw std::runtime_error("Error applying Flat Field to '" + short_name + "'");
      }
    }
    if (Loaded) {
      if (progress) progress->NextStage();
      AutoDisplayRange(options.invert_display, 0, progress.get());
      if (progress) progress->NextStage();
      RenderBitmap(progress.get());
      ApplyObservationTime(options.time_reference, time_offset_h);
      CombinedCount = 1;
    }
  } catch (...) {
    Loaded = false;
    ReleasePixels();
    throw;
  }
  if (!Loaded) ReleasePixels();
}

void TCCD::ApplyObservationTime(uint8_t time_reference, float time_offset_h) {
  if (ObsTime != 0) {
    ObsTime -= time_offset_h / 24.0;
    if (time_reference == 0) ObsTime += Exposure / 2.0 / 86400;
    if (time_reference == 2) ObsTime -= Exposure / 2.0 / 86400;
  } else {
    ObsTime = MidnightOf(LastImageTime != 0 ? LastImageTime : TodayJD());
  }
}

}  // namespace qm

/*
 * Loads a FITS or SBIG file into a TCCD and keeps its pixels, bitmap and header-derived values in
 * step. LoadImage checks the file, picks a reader with DetectFileType and sizes the image. It then
 * runs ReadAndCorrect, where each run of rows is read, mirrored, dark-subtracted, flat-divided and
 * counted for the display range while still in the cache. RenderBitmap and ApplyObservationTime
 * finish the load. An exception, or a reader that clears Loaded, releases the pixels, so a failed
 * load keeps no half-filled image.
 */
#include "quillmere/core/ccd_image.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "quillmere/core/calibration_rows.h"
#include "quillmere/core/fits_reader.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/histogram.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/row_bands.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/time_coords.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Only the last path component, for the user's error messages.
std::string NameWithoutFolder(const std::string& path) { return fs::path(path).filename().string(); }

// Julian date of today's (or `jd`'s) calendar date at 0 h.
double MidnightOf(double jd) { return std::floor(jd - 0.5) + 0.5; }

double TodayJD() {
  const std::time_t now = std::time(nullptr);
  // 2440587.5 is the Julian date at Unix time 0, and a day has 86400 seconds.
  return 2440587.5 + double(now) / 86400;
}

}  // namespace

uint8_t DetectFileType(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  char buf[80];
  in.read(buf, sizeof buf);
  // Only the bytes actually read (at most 80), cut at the first line end, are searched; a file
  // that cannot be opened yields no bytes and so kFileNone.
  std::string_view line(buf, size_t(in.gcount()));
  line = line.substr(0, line.find_first_of("\r\n"));
  auto has = [&](std::string_view s) { return line.find(s) != std::string_view::npos; };
  // FITS is tested first, so "SIMPLE" wins over the SBIG markers.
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

// lut_ has one entry for each 16-bit pixel value.
TCCD::TCCD() : bitmap_(CreateDisplayBitmap()), lut_(65536, 0) {}

void TCCD::Resize(int width, int height) {
  ResizeUncleared(width, height);
  // Every pixel starts missing (0). The first touch of a fresh frame costs a page fault per
  // page: clearing on several cores spreads them.
  ForRowRuns(height, width, nullptr,
             [this](int y0, int y1, int) { std::fill(Row(y0), Row(y1), 0); });
}

void TCCD::ResizeUncleared(int width, int height) {
  Width = uint16_t(width);
  Height = uint16_t(height);
  pixels_.clear();
  pixels_.resize(size_t(width) * size_t(height));
  bitmap_.Resize(width, height);
}

void TCCD::ReleasePixels() {
  pixels_ = {};
  Width = Height = 0;
  bitmap_.Resize(0, 0);
}

// Example: "/img/m31.fit" with CombinedCount 3 and an empty extension gives "m31+2.fit".
std::string TCCD::GetImageName(const std::string& extension) const {
  const fs::path path(FileName);
  std::string name = path.stem().string();
  if (CombinedCount > 1) name += "+" + std::to_string(CombinedCount - 1);
  return name + (extension.empty() ? path.extension().string() : extension);
}

void TCCD::LoadImage(UserInterface& ui, const std::string& file_name,
                     const LoadImageOptions& options) {
  // Set before any check, so FileName names the file even after a failed load.
  FileName = fs::absolute(file_name).lexically_normal().string();
  // Cleared so that a reader finding no time leaves 0, which ApplyObservationTime turns into a
  // midnight.
  ObsTime = 0;
  Exposure = 0;
  PixelWidth = options.pixel_width_mm;
  PixelHeight = options.pixel_height_mm;
  const std::string short_name = NameWithoutFolder(file_name);
  if (!fs::is_regular_file(FileName)) throw std::runtime_error("'" + short_name + "': File not found");

  FileType = DetectFileType(FileName);
  // A reader may clear Loaded later; every following step then skips.
  Loaded = FileType != kFileNone;
  if (!Loaded) throw std::runtime_error("'" + short_name + "': Unknown File Type");

  std::unique_ptr<TProgressWin> progress;
  if (!options.no_progress) {
    progress = std::make_unique<TProgressWin>(ui);
    progress->SetCaption("Loading Image");
    // Reading (SBIG; FITS is read in the next stage), correcting, drawing.
    progress->SetStages(FileType == kFileFits ? 2 : 3);
  }
  try {
    // A copy, because OpenFITS takes it by reference and may change it before the time is applied.
    float time_offset_h = options.time_offset_h;
    std::unique_ptr<FitsPixelRows> fits;
    switch (FileType) {
      case kFileFits:
        fits = OpenFITS(ui, FileName, time_offset_h, options.part, options.flip_horizontal,
                        options.flip_vertical);
        ResizeUncleared(fits->Width(), fits->Height());
        // The pixels are mirrored as they are read.
        if (options.flip_horizontal || options.flip_vertical) PlateX = PlateY = {};
        if (options.flip_horizontal) FlipWCSHorizontal(WCS, Width);
        if (options.flip_vertical) FlipWCSVertical(WCS, Height);
        break;
      case kFileSbig:
      case kFileSbigCompressed:
        LoadSBIG(ui, FileName, FileType == kFileSbigCompressed, progress.get());
        if (progress) progress->NextStage();
        // SBIG pixels are already in memory, so they are mirrored here as a whole, without a
        // redraw and with the plate solution cleared.
        if (Loaded && options.flip_horizontal) FlipHorizontal(false, true);
        if (Loaded && options.flip_vertical) FlipVertical(false, true);
        break;
      default:
        throw std::runtime_error("Unknown File Type");
    }
    if (Loaded) {
      // A correction is skipped when no frame is given or it was already applied; a cancel at the
      // size question aborts the load.
      const Correction dark = CorrectionWith(ui, options.dark, DarkSubtracted, "Dark Frame");
      if (dark == Correction::kCancel)
        throw std::runtime_error("Error subtracting Dark Farme from '" + short_name + "'");
      const Correction flat = CorrectionWith(ui, options.flat, FlatApplied, "Flat Field");
      if (flat == Correction::kCancel)
        throw std::runtime_error("Error applying Flat Field to '" + short_name + "'");
      const TCCD* flat_field = flat == Correction::kApply ? options.flat : nullptr;
      // A stored divisor is reused only when it was made from this very flat as it is loaded now;
      // otherwise a new one is built and kept in the mutable options for later loads.
      if (flat_field && !(options.flat_divisor && options.flat_divisor->Describes(*flat_field)))
        options.flat_divisor = std::make_shared<const FlatDivisor>(*flat_field);
      // Horizontal mirroring in the row pass is for FITS only, since SBIG images were flipped
      // above.
      ReadAndCorrect(ui, fits.get(), options.flip_horizontal && fits, options.flip_vertical,
                     dark == Correction::kApply ? options.dark : nullptr, flat_field,
                     options.flat_divisor.get(), options.invert_display, progress.get());
      if (progress) progress->NextStage();
      RenderBitmap(progress.get());
      ApplyObservationTime(options.time_reference, time_offset_h);
      CombinedCount = 1;
    }
  } catch (...) {
    // The pixels are freed and the image marked not loaded before the exception goes on.
    Loaded = false;
    ReleasePixels();
    throw;
  }
  // Also frees the pixels when a reader cleared Loaded without throwing.
  if (!Loaded) ReleasePixels();
}

void TCCD::ReadAndCorrect(UserInterface& ui, const FitsPixelRows* fits, bool flip_horizontal,
                          bool flip_vertical, const TCCD* dark, const TCCD* flat,
                          const FlatDivisor* divisor, bool invert, TProgressWin* progress) {
  std::optional<BusyCursor> busy;
  // The busy cursor shows only while FITS data is being read.
  if (fits) busy.emplace(ui);
  int x0, y0, x1, y1;
  DisplayRangeRegion(x0, y0, x1, y1);
  THistogram histogram;
  const THistogram::Inside inside = histogram.Start(*this, x0, y1, x1, y0);
  const int workers = RowWorkers(Height, Width);
  std::vector<THistogram::Table>& tables = WorkerScratch<THistogram::Table>(workers);
  std::vector<std::vector<uint8_t>>& scratch = WorkerScratch<std::vector<uint8_t>>(workers);
  // One histogram table per worker, cleared here and summed after the pass, so no two workers
  // share a counter.
  for (int w = 0; w < workers; ++w) tables[size_t(w)].fill(0);
  // Each run of rows goes through every step while it is in the cache, in the order of the
  // separate operations: reading, mirroring, dark, flat, counting for the display range.
  ForRowRuns(Height, Width, progress, [&](int r0, int r1, int worker) {
    // FITS rows are read straight into place; the reader does the vertical mirroring.
    if (fits) fits->Read(r0, r1, flip_vertical, Row(r0), scratch[size_t(worker)]);
    for (int y = r0; y < r1; ++y) {
      uint16_t* row = Row(y);
      if (flip_horizontal) std::reverse(row, row + Width);
      if (dark) SubtractDarkRow(row, dark->Row(y), Width);
      if (flat) divisor->ApplyRow(row, flat->Row(y), Width);
      if (inside.HasRow(y)) THistogram::CountRow(row, inside, tables[size_t(worker)]);
    }
  });
  histogram.Add(tables, workers);
  // Flags and file names are set only after the pass has applied the corrections.
  if (dark) DarkSubtracted = true, DarkFile = dark->FileName;
  if (flat) FlatApplied = true, FlatFile = flat->FileName;
  SetDisplayRangeFrom(histogram, invert, 0);
}

void TCCD::ApplyObservationTime(uint8_t time_reference, float time_offset_h) {
  // The header time is moved back to UT by the offset, then to mid-exposure: reference 0 (start)
  // adds half the exposure, 2 (end) subtracts it, and 1 leaves it. Example: offset 2 h, 60 s,
  // reference 0 gives ObsTime − 2/24 + 30/86400.
  if (ObsTime != 0) {
    ObsTime -= time_offset_h / 24.0;
    if (time_reference == 0) ObsTime += Exposure / 2.0 / 86400;
    if (time_reference == 2) ObsTime -= Exposure / 2.0 / 86400;
  } else {
    // Without a header time: midnight of the last image's date, or of today when there is none.
    // MidnightOf(2460000.8) is 2460000.5.
    ObsTime = MidnightOf(LastImageTime != 0 ? LastImageTime : TodayJD());
  }
}

}  // namespace qm

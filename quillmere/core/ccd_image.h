#pragma once
// One CCD image: 16-bit unsigned pixels read from a FITS or SBIG file, the header values the
// reduction needs, its calibration state, world coordinates, plate solution and the display
// mapping. Pixel value 0 means missing data.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillmere/core/display_map.h"
#include "quillmere/core/large_buffer.h"
#include "quillmere/core/plate_model.h"
#include "quillmere/core/user_interface.h"
#include "quillmere/core/wcs.h"

namespace qm {

class FitsPixelRows;
class FlatDivisor;
class THistogram;
class TProgressWin;

// File types of `DetectFileType` and `TCCD::FileType`.
enum : uint8_t { kFileNone = 0, kFileFits = 1, kFileSbig = 2, kFileSbigCompressed = 3 };

// The reader for a file, from its first line: FITS, SBIG plain or compressed, or 0 (also when
// the file cannot be read).
uint8_t DetectFileType(const std::string& file_name);

// What the callers of LoadImage pass, normally the settings and image slots 25 and 26.
struct LoadImageOptions {
  const class TCCD* dark = nullptr;  // subtracted when loaded
  const class TCCD* flat = nullptr;  // applied when loaded; unchanged while a series loads
  uint8_t time_reference = 0;        // header time at 0 start, 1 middle, 2 end of the exposure
  float time_offset_h = 0;           // header time minus UT [h]
  float pixel_width_mm = 0, pixel_height_mm = 0;
  bool flip_horizontal = false, flip_vertical = false, invert_display = false;
  uint8_t part = 0;  // 0 whole image, 1..9 a part (FITS only)
  bool no_progress = false;
  // The flat field's correction factors (from its median), worked out by the first load that
  // applies it and used again by the next loads with these options or their copies.
  mutable std::shared_ptr<const FlatDivisor> flat_divisor;
  // The settings TimeMode, TimeOffset, PixelWide, PixelHigh, FlipHoriz, FlipVert, InvertDisplay.
  static LoadImageOptions FromSettings();
};

// What a stacked image was made of, kept in it so that it can be stacked again.
struct TStackRecord {
  uint16_t Count = 0;     // images stacked
  uint16_t Mode = 0;      // combine mode last used: 1 add, 2 average, 3 median
  float MeanExposure = 0;  // [s]
  std::vector<std::string> FileNames;   // full paths, image 0 first
  std::vector<double> ObsTimes;         // mid-exposure [Julian date, UT]
  std::vector<float> OffsetX, OffsetY;  // star-based shift of image i onto image 0 [pixel]
};

class TCCD {
 public:
  TCCD();

  // The one loading entry point: type test, reader, flips, dark, flat, display range and
  // bitmap, mid-exposure time. Throws std::runtime_error with the message for the user; the
  // record then stays not loaded.
  void LoadImage(UserInterface& ui, const std::string& file_name, const LoadImageOptions& options);

  // Writes the image as 16-bit FITS through a temporary file; the flips are those loading
  // applied, undone for the file and redone afterwards. False (after a message box) when the
  // file cannot be created; throws "Error writing FITS file" when writing fails. On success
  // the record refers to the new file.
  bool SaveFITS(UserInterface& ui, const std::string& file_name, bool flip_horizontal,
                bool flip_vertical);

  // Calibration; false when the user cancels after a size mismatch. `progress` may be null.
  bool SubtractDark(UserInterface& ui, const TCCD* dark, TProgressWin* progress);
  bool ApplyFlat(UserInterface& ui, const TCCD* flat, TProgressWin* progress);
  // The level below which p percent of the pixels lie (missing ones left out); at least 1.
  uint16_t SkyLevel(float p) const;
  // Subtracts SkyLevel(p), down to 0.
  void SubtractSkyLevel(float p, TProgressWin* progress);
  void FlipHorizontal(bool redraw, bool clear_plate);
  void FlipVertical(bool redraw, bool clear_plate);
  // The header of the image's file as text lines, leading blanks removed, up to END.
  std::vector<std::string> GetHeaderLines() const;

  // Display mapping. mode 0: median-based range (loading); else 20 % .. 99.9 %.
  void AutoDisplayRange(bool invert, int mode, TProgressWin* progress);
  void SetDisplayRange(uint16_t low, int range, bool redraw, bool logarithmic, bool invert);
  void RenderBitmap(TProgressWin* progress);
  // A true-colour picture of columns x0.. and rows y0.. mapped with (low, high), each pixel a
  // scale x scale square; the image's own range and table are left as they were.
  TDisplayBitmap DrawToBitmap(int x0, int y0, int width, int height, uint16_t low, uint16_t high,
                              bool invert, int scale, TProgressWin* progress);

  uint16_t GetPixel(int x, int y) const {
    return (x < 0 || y < 0 || x >= Width || y >= Height) ? 0 : Row(y)[x];
  }
  void SetPixel(int x, int y, uint16_t value) { Row(y)[x] = value; }
  uint16_t* Row(int y) { return pixels_.data() + size_t(y) * size_t(Width); }
  const uint16_t* Row(int y) const { return pixels_.data() + size_t(y) * size_t(Width); }
  // Sizes the pixel matrix (all 0, missing) and the display bitmap (drawn by RenderBitmap).
  void Resize(int width, int height);
  // Resize for readers that write every pixel: the pixels are left undefined.
  void ResizeUncleared(int width, int height);

  bool HasWCS() const { return WCS.CDELT1 != 0 && WCS.CDELT2 != 0; }
  bool HasPlateSolution() const { return PlateX[0] != 0 && PlateY[0] != 0; }
  // File name without folder and extension, "+N" for N further summed images, then `extension`
  // or the file's own.
  std::string GetImageName(const std::string& extension) const;

  const TDisplayBitmap& Bitmap() const { return bitmap_; }
  uint32_t LookUp(uint16_t value) const { return lut_[value]; }

  uint8_t FileType = kFileNone;
  uint8_t Part = 0;  // image-part code loaded (after the flips)
  bool Loaded = false;
  bool DarkSubtracted = false, FlatApplied = false;
  std::string DarkFile, FlatFile;
  float PixelWidth = 0, PixelHeight = 0;  // [mm], times the binning
  float Exposure = 0;                     // [s]
  uint16_t Height = 0, Width = 0;
  uint16_t DisplayLow = 0, DisplayHigh = 0;
  bool LogDisplay = false;
  int8_t BitPix = 0;
  double StackOffsetX = 0, StackOffsetY = 0;  // mean motion shift of a stack [pixel]
  double ObsTime = 0;                         // mid-exposure [Julian date, UT]; 0 unknown
  std::string FileName;                       // full path of the file read
  TPlateModel PlateX{}, PlateY{};
  double CenterRA = -100;   // [hours]; -100 unknown
  double CenterDec = -100;  // [deg]; -100 unknown
  double ZeroPoint = 0;     // photometric zero point of the last reduction [mag]; 0 none
  TWCSRecord WCS;
  uint16_t CombinedCount = 0;  // images summed into this one
  TStackRecord Stack;          // of a stacked image

 private:
  // Reads the header and checks the file's size; the pixels are converted by the caller.
  std::unique_ptr<FitsPixelRows> OpenFITS(UserInterface& ui, const std::string& file_name,
                                          float& time_offset_h, uint8_t part, bool flip_horizontal,
                                          bool flip_vertical);
  void LoadSBIG(UserInterface& ui, const std::string& file_name, bool compressed,
                TProgressWin* progress);
  // Whether `frame` (a dark frame or flat field) corrects this image: not when there is none,
  // or it has been applied (`done`); after the size question when the sizes differ.
  enum class Correction { kSkip, kApply, kCancel };
  Correction CorrectionWith(UserInterface& ui, const TCCD* frame, bool done,
                            const std::string& what) const;
  // The region whose histogram sets the automatic display range: the image less its overscan.
  void DisplayRangeRegion(int& x0, int& y0, int& x1, int& y1) const;
  void SetDisplayRangeFrom(const THistogram& histogram, bool invert, int mode);
  // Loading's pass over the rows: reads them from `fits` (SBIG pixels are read already),
  // mirrors them left to right, subtracts `dark`, applies `flat` with `divisor` (both
  // optional) and sets the automatic display range.
  void ReadAndCorrect(UserInterface& ui, const FitsPixelRows* fits, bool flip_horizontal,
                      bool flip_vertical, const TCCD* dark, const TCCD* flat,
                      const FlatDivisor* divisor, bool invert, TProgressWin* progress);
  void ApplyObservationTime(uint8_t time_reference, float time_offset_h);
  void ReleasePixels();

  std::vector<uint16_t, LargeBufferAllocator<uint16_t>> pixels_;  // row y at y * Width
  TDisplayBitmap bitmap_;
  std::vector<uint32_t> lut_;  // 65536 entries: palette index or colour of each pixel value
};

}  // namespace qm

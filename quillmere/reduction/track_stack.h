#pragma once
// Track and stack: a series is aligned on its stars, shifted along the expected motion of a
// faint moving object and combined into its first image, so that the object adds up while the
// stars trail. A stacked image keeps its stack record and can be stacked again with another
// motion. Pixel value 0 is missing data throughout.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qm {

class TCCD;
class TObjList;
class TProgressWin;
class ReductionDialogs;
class UserInterface;
struct TStackRecord;

// Combine modes of a stack.
enum : uint8_t { kStackAdd = 1, kStackAverage = 2, kStackMedian = 3 };

// "Add", "Average", "Median"; throws std::invalid_argument for any other mode.
const char* StackModeName(uint8_t mode);

struct StackTimes {
  float exposure_total;  // sum of the exposures [s]
  double mean_time;      // mean mid-exposure time [Julian date, UT]
};
// Starts the record of `images` (at least one): count, file names, times, zero offsets, mean
// exposure.
StackTimes AlignImagesForStack(std::span<TCCD* const> images, TStackRecord& record);

// Measures the offset of every image onto image 0 from their stars into `record`, then plate-
// solves image 0 through the data reduction (on images 0 and 1). `lists` holds one entry per
// image (created when missing); image 0's list is kept for its window, the others are freed.
// Image 0 gets its display range; placing it in the image table and a window is the caller's.
//   ra_h, dec_deg, centre_x, centre_y  as for DoDataReduction
// Throws what the reduction throws; the record then has its offsets but image 0 no plate.
void AlignImagesOnStars(UserInterface& ui, ReductionDialogs& dialogs, std::span<TCCD* const> images,
                        std::span<std::unique_ptr<TObjList>> lists, TStackRecord& record,
                        double ra_h, double dec_deg, double centre_x, double centre_y);

// Shift of every image [pixel]: the motion over the time since image 0 plus its star offset.
// Image i is read at (x, y) - shift i when stacked; image 0's shift is 0.
struct StackShifts {
  std::vector<double> x, y;
};
//   first      image 0: its plate solution and pixel size give the scale and orientation
//   pa_deg     position angle of the motion [deg, from north through east]
//   speed      [arcsec/min]; with 0 no plate solution is needed
// Throws std::runtime_error when a motion is asked of an image without a usable plate.
StackShifts MotionShifts(const TCCD& first, const TStackRecord& record, double pa_deg, double speed);

// Shifts the images along the motion and combines them into image 0 (see CombineShifted),
// logs the shifts, sets the record's mode, image 0's stack offsets (the mean motion shift) and
// moves its world-coordinate reference pixel by them, renders image 0 and redraws the overlays.
// The caller frees images 1..n-1 afterwards. Returns the shifts used. Throws before any pixel
// changes when the record does not match the images, the mode is unknown or the motion cannot
// be turned into pixels.
StackShifts StackImages(UserInterface& ui, ReductionDialogs& dialogs, std::span<TCCD* const> images,
                        uint8_t mode, TStackRecord& record, double pa_deg, double speed);

// Track and stack after the motion is known, as the main window runs it: AlignImagesOnStars,
// then image 0 takes the mean time, the summed exposure and the count, StackImages combines the
// series into it and it keeps the record. Returns the shifts used.
StackShifts TrackAndStack(UserInterface& ui, ReductionDialogs& dialogs, std::span<TCCD* const> images,
                          std::span<std::unique_ptr<TObjList>> lists, TStackRecord& record, const StackTimes& times,
                          double ra_h, double dec_deg, uint8_t mode, double pa_deg, double speed);

// Stacks `stacked` again from the files of its record, loaded as the program loads images
// (the current dark frame and flat field, the stacked image's part), with a new mode and
// motion. Throws std::runtime_error, leaving `stacked` as it was, when a file cannot be loaded
// or no longer has the stacked image's size.
StackShifts ReStackImages(UserInterface& ui, ReductionDialogs& dialogs, TCCD& stacked, uint8_t mode,
                          double pa_deg, double speed);

// Combines images 0..count-1 into image 0. Image i (i >= 1) is sampled at (x, y) - shift i by
// bilinear weights over its four neighbours, leaving out those that are missing (0 or outside
// the image); image 0 is taken as it is. The values are combined by SumOfPositive (after the sky
// level of every image is subtracted as it is read), MeanOfPositive or MedianOfPositive, capped
// at 65535; images 1..count-1 are left as they were. Rows are shared among the cores; the result does not depend on their number. `progress` may
// be null. Throws std::invalid_argument for an unknown mode or too few shifts.
void CombineShifted(std::span<TCCD* const> images, std::span<const double> shift_x,
                    std::span<const double> shift_y, int count, uint8_t mode, TProgressWin* progress);

// Over the positive entries of `values` (k of the n): their sum scaled by n / k when some are
// missing, capped at 65535 and truncated; their mean, rounded; their median (the mean of the
// middle two rounded). Each gives 0 when none is positive. Halves round to even. The median
// reorders `values`.
double SumOfPositive(std::span<const double> values);
double MeanOfPositive(std::span<const double> values);
double MedianOfPositive(std::span<double> values);

}  // namespace qm

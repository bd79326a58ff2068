#include "quillmere/reduction/track_stack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/pattern_match.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/row_bands.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/reduction/reduction.h"
#include "quillmere/reduction/reduction_dialogs.h"

namespace qm {
namespace {

constexpr double kDegree = std::numbers::pi / 180;
// Shifts beyond any image read only missing pixels; clamping them keeps the integer parts in
// range whatever the motion.
constexpr double kFarOutside = 70000;

// How image i is sampled: the negated shift split into its whole part, the step towards the
// second neighbour and the four bilinear weights; computed once, before the pixel loops.
struct Source {
  const TCCD* image;
  uint16_t sky;  // subtracted from every pixel read, down to 0 (missing)
  int tx, ty;  // whole part of the negated shift [pixel]
  int dx, dy;  // -1 or +1
  double w00, w01, w10, w11;
  bool whole;  // no fractional part: a plain shift
};

Source MakeSource(const TCCD* image, uint16_t sky, double shift_x, double shift_y) {
  const double sx = std::clamp(-shift_x, -kFarOutside, kFarOutside);
  const double sy = std::clamp(-shift_y, -kFarOutside, kFarOutside);
  const double fx = std::fmod(std::fabs(sx), 1.0), fy = std::fmod(std::fabs(sy), 1.0);
  return {image,
          sky,
          int(std::trunc(sx)),
          int(std::trunc(sy)),
          sx < 0 ? -1 : 1,
          sy < 0 ? -1 : 1,
          (1 - fx) * (1 - fy),
          (1 - fx) * fy,
          fx * (1 - fy),
          fx * fy,
          fx == 0 && fy == 0};
}

// The four-neighbour value; neighbours that are missing are left out of both sums, and a
// pixel whose remaining weights are all 0 is missing as well (its sum of products is 0 then,
// and no weight product comes near the smallest double). Branch-free, so that the row loops
// run on vectors: a missing neighbour's weight is a selected 0, and adding 0 changes no sum.
inline double Blend(const Source& s, uint16_t p00, uint16_t p01, uint16_t p10, uint16_t p11) {
  auto weight = [](double w, uint16_t p) { return p != 0 ? w : 0.0; };
  const double num = s.w00 * p00 + s.w01 * p01 + s.w10 * p10 + s.w11 * p11;
  const double den = weight(s.w00, p00) + weight(s.w01, p01) + weight(s.w10, p10) + weight(s.w11, p11);
  return num / std::max(den, std::numeric_limits<double>::min());
}

// Whether rows a and b hold only pixels above `sky` (present once lifted) in columns x .. x + n - 1.
inline bool AllAbove(uint16_t sky, const uint16_t* a, const uint16_t* b, int x, int n) {
  uint16_t least = 65535;
  for (int j = x; j < x + n; ++j) least = std::min({least, a[j], b[j]});
  return least > sky;
}

// The values of source s at columns x0 .. x0 + n - 1 of row y into out[0 .. n-1]. `zeros` is a
// row of 0 at least as long as the widest image, read in place of rows outside. Returns true
// where every value is known to be present.
inline bool SampleRow(const Source& source, int y, int x0, int n, const uint16_t* zeros, double* out) {
  const Source s = source;  // a local copy: the stores to `out` cannot touch it, the loops vectorize
  const TCCD& image = *s.image;
  const int w = image.Width, h = image.Height;
  const int ya = y + s.ty, yb = ya + s.dy;
  const bool in_a = ya >= 0 && ya < h, in_b = yb >= 0 && yb < h;
  if ((!in_a && !in_b) || (s.whole && !in_a)) {
    std::fill_n(out, n, 0.0);
    return false;
  }
  const uint16_t* ra = in_a ? image.Row(ya) : zeros;
  const uint16_t* rb = in_b ? image.Row(yb) : zeros;
  // Columns j whose neighbours X = x0 + j + tx and X + dx both lie inside the image.
  const int first = std::clamp(std::max(-s.tx, -s.tx - s.dx) - x0, 0, n);
  const int last = std::clamp(std::min(w - s.tx, w - s.tx - s.dx) - x0, first, n);
  const int base = x0 + s.tx, next = base + s.dx;
  const uint16_t sky = s.sky;
  auto lift = [sky](uint16_t p) { return uint16_t(std::max(p, sky) - sky); };
  auto at = [&](const uint16_t* row, int x) { return x >= 0 && x < w ? lift(row[x]) : uint16_t(0); };
  auto edge = [&](int j) {
    out[j] = s.whole ? at(ra, base + j)
                     : Blend(s, at(ra, base + j), at(rb, base + j), at(ra, next + j), at(rb, next + j));
  };
  const bool inside = first == 0 && last == n;
  bool present = false;
  for (int j = 0; j < first; ++j) edge(j);
  if (s.whole) {
    for (int j = first; j < last; ++j) out[j] = lift(ra[base + j]);
    present = inside && AllAbove(sky, ra, ra, base, n);
  } else if (last > first && AllAbove(sky, ra, rb, std::min(base, next) + first, last - first + 1)) {
    // All four neighbours present: the weights sum to the same number at every pixel, as Blend
    // adds them; a sum of exactly 1 leaves the division out.
    const double den = s.w00 + s.w01 + s.w10 + s.w11;
    auto num = [&](int j) {
      return s.w00 * lift(ra[base + j]) + s.w01 * lift(rb[base + j]) + s.w10 * lift(ra[next + j]) +
             s.w11 * lift(rb[next + j]);
    };
    if (den == 1) {
      for (int j = first; j < last; ++j) out[j] = num(j);
    } else {
      for (int j = first; j < last; ++j) out[j] = num(j) / den;
    }
    present = inside;
  } else {
    for (int j = first; j < last; ++j)
      out[j] = Blend(s, lift(ra[base + j]), lift(rb[base + j]), lift(ra[next + j]), lift(rb[next + j]));
  }
  for (int j = last; j < n; ++j) edge(j);
  return present;
}

// The middle of k positive values (reordered), the two middle ones averaged and rounded.
double MiddleOf(double* v, size_t k) {
  if (k == 0) return 0;
  double* mid = v + k / 2;
  std::nth_element(v, mid, v + k);
  if (k % 2 == 1) return *mid;
  const double below = *std::max_element(v, mid);
  return std::nearbyint(0.5 * below + 0.5 * *mid);
}

struct PositiveSum {
  double sum = 0;
  int count = 0;
};
PositiveSum SumPositive(std::span<const double> values) {
  PositiveSum p;
  for (double v : values)
    if (v > 0) {
      p.sum += v;
      ++p.count;
    }
  return p;
}

double SumOf(double sum, int k, int n) {
  if (k == 0) return 0;
  if (k < n) sum = sum / k * n;
  return std::trunc(std::min(sum, 65535.0));
}

double MeanOf(double sum, int k) { return k == 0 ? 0 : std::nearbyint(sum / k); }

uint16_t ToPixel(double c) { return uint16_t(std::min(std::nearbyint(c), 65535.0)); }

constexpr int kTile = 256;  // columns combined at a time: the values of a tile stay in cache
// Distance between the images' values of a tile: off a power of two, so that the values of
// one pixel do not crowd into a few cache sets.
constexpr size_t kStride = kTile + 8;

// The pixel loops, built for the machine's widest vectors (AVX-512 with its 16-bit operations)
// where the processor has them; the results are the same (no reordering, no fused multiply-add).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define QM_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default"), flatten))
#else
#define QM_VECTOR_CLONES
#endif

using Network = std::vector<std::pair<int, int>>;

// Comparator pairs (a < b) of Batcher's odd-even merge sort for n values, those that touch a
// padding slot left out: sorting the values of many pixels at once, without branches.
Network SortingNetwork(int n) {
  int padded = 1;
  while (padded < n) padded *= 2;
  Network pairs;
  for (int p = 1; p < padded; p *= 2)
    for (int k = p; k >= 1; k /= 2)
      for (int j = k % p; j + k < padded; j += 2 * k)
        for (int i = 0; i < k && i + j + k < padded; ++i)
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p) && i + j + k < n) pairs.emplace_back(i + j, i + j + k);
  return pairs;
}

// The sorting network for any count of present values, and its comparators that lead to the
// middle one or two places: enough where all n values are present, about a fifth fewer.
struct MedianNetworks {
  Network sort, middle;
};

MedianNetworks MakeMedianNetworks(int n) {
  MedianNetworks networks{SortingNetwork(n), {}};
  std::vector<bool> needed(size_t(n), false);
  needed[size_t(n / 2)] = true;
  if (n % 2 == 0) needed[size_t(n / 2 - 1)] = true;
  for (auto pair = networks.sort.rbegin(); pair != networks.sort.rend(); ++pair) {
    const auto [a, b] = *pair;
    if (!needed[size_t(a)] && !needed[size_t(b)]) continue;
    needed[size_t(a)] = needed[size_t(b)] = true;
    networks.middle.push_back(*pair);
  }
  std::reverse(networks.middle.begin(), networks.middle.end());
  return networks;
}

// Sorts every one of m columns of the rows the network names, kStride apart, without branches.
template <typename T>
inline void SortColumns(T* rows, int m, const Network& network) {
  for (const auto& [a, b] : network) {
    T* va = rows + size_t(a) * kStride;
    T* vb = rows + size_t(b) * kStride;
    for (int j = 0; j < m; ++j) {
      const T lo = std::min(va[j], vb[j]), hi = std::max(va[j], vb[j]);
      va[j] = lo;
      vb[j] = hi;
    }
  }
}

// Work space of one thread's median over a tile of n images.
struct MedianTile {
  explicit MedianTile(int n)
      : values(kStride * size_t(n)), keys(values.size()), rounded(values.size()), column(size_t(n)) {}
  std::vector<double> values;  // image after image, kStride apart
  std::vector<float> keys;     // as many as values
  std::vector<uint16_t> rounded;
  std::vector<double> positive = std::vector<double>(kTile), middle = std::vector<double>(kTile);
  std::vector<uint8_t> uncertain = std::vector<uint8_t>(kTile);
  std::vector<double> column;  // one pixel's n values
};

// The median of the tile's first m pixels into out[0 .. m-1]. The values are sorted as shorter
// keys, which sort in a fraction of the time, missing ones at the top: a network sorts every
// column without branches and the middle is read per pixel. A value is 0 or at least 1 (a
// weighted mean of pixels of at least 1).
// - Where every pixel has an odd count, the keys are the values rounded to 16 bits: rounding
//   keeps their order, so the middle rounded value is the rounded median.
// - Elsewhere they are the nearest floats, which keep the order too: the median taken from the
//   middle floats is within 2^-24 of itself of the exact one, so it rounds alike unless a
//   half lies that near; such a pixel is taken again from its exact values.
//   `integral`: every value is a whole number, which its float holds exactly.
// `complete`: every value is known to be present, so none needs counting.
inline void MedianOfColumns(MedianTile& tile, int n, int m, const MedianNetworks& networks, bool integral,
                            bool complete, uint16_t* out) {
  const double* values = tile.values.data();
  // The count of present values of every pixel (read only where some are missing).
  double* positive = tile.positive.data();
  bool all_present = complete;
  if (!complete) {
    std::fill_n(positive, m, 0.0);
    for (int i = 0; i < n; ++i) {
      const double* v = values + size_t(i) * kStride;
      for (int j = 0; j < m; ++j) positive[j] += std::min(v[j], 1.0);
    }
    all_present = std::all_of(positive, positive + m, [n](double k) { return k == n; });
  }
  // With every value present the middle places are the same in every column.
  const Network& network = all_present ? networks.middle : networks.sort;
  if (all_present ? n % 2 == 1 : std::all_of(positive, positive + m, [](double k) { return size_t(k) % 2 == 1; })) {
    uint16_t* rounded = tile.rounded.data();
    for (int i = 0; i < n; ++i) {
      const double* v = values + size_t(i) * kStride;
      uint16_t* r = rounded + size_t(i) * kStride;
      // A missing value becomes the largest: it ties only with values above every present one.
      for (int j = 0; j < m; ++j) r[j] = v[j] > 0 ? ToPixel(v[j]) : uint16_t(65535);
    }
    SortColumns(rounded, m, network);
    if (all_present) {
      std::copy_n(rounded + size_t(n / 2) * kStride, m, out);
    } else {
      for (int j = 0; j < m; ++j) out[j] = rounded[size_t(positive[j]) / 2 * kStride + size_t(j)];
    }
    return;
  }
  float* keys = tile.keys.data();
  for (int i = 0; i < n; ++i) {
    const double* v = values + size_t(i) * kStride;
    float* f = keys + size_t(i) * kStride;
    for (int j = 0; j < m; ++j) {
      const float x = float(v[j]);
      f[j] = x > 0 ? x : std::numeric_limits<float>::infinity();
    }
  }
  SortColumns(keys, m, network);
  // The mean of the middle two floats; the middle one for an odd count.
  double* middle = tile.middle.data();
  if (all_present) {
    const float* below = keys + size_t((n - 1) / 2) * kStride;
    const float* above = keys + size_t(n / 2) * kStride;
    for (int j = 0; j < m; ++j) middle[j] = 0.5 * double(below[j]) + 0.5 * double(above[j]);
  } else {
    for (int j = 0; j < m; ++j) {
      const int k = int(positive[j]);
      const double below = keys[size_t((k - 1) / 2) * kStride + size_t(j)];
      const double above = keys[size_t(std::min(k / 2, n - 1)) * kStride + size_t(j)];
      middle[j] = k == 0 ? 0.0 : 0.5 * below + 0.5 * above;
    }
  }
  uint8_t* uncertain = tile.uncertain.data();
  for (int j = 0; j < m; ++j) {
    const double c = middle[j], rounded = std::nearbyint(c);
    // c is off the exact median by at most c * 2^-24, with the rounding of the exact mean.
    uncertain[j] = std::fabs(c - rounded) >= 0.5 - c * 0x1p-23;
    out[j] = uint16_t(std::min(rounded, 65535.0));
  }
  if (integral) return;
  for (int j = 0; j < m; ++j) {
    if (!uncertain[j]) continue;
    for (int i = 0; i < n; ++i) tile.column[size_t(i)] = values[size_t(i) * kStride + size_t(j)];
    out[j] = ToPixel(MedianOfPositive(tile.column));
  }
}

QM_VECTOR_CLONES void CombineRows(const std::vector<Source>& sources, TCCD& target, uint8_t mode,
                                  int y0, int y1, const uint16_t* zeros,
                                  const MedianNetworks& networks) {
  const int n = int(sources.size());
  const int width = target.Width;
  const bool median = mode == kStackMedian;
  // Sum and mean: one row of values at a time. Median: all of a tile's, image after image.
  MedianTile tile(median ? n : 0);
  std::vector<double> values(kStride), sum(kTile), positive(kTile);
  // Plain shifts read whole pixels only.
  const bool integral = std::all_of(sources.begin(), sources.end(), [](const Source& s) { return s.whole; });
  for (int y = y0; y < y1; ++y) {
    // Image 0 is read only at this row's own pixels, taken before they are written: the
    // result can go in place.
    uint16_t* out = target.Row(y);
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int m = std::min(kTile, width - x0);
      if (median) {
        bool complete = true;
        for (int i = 0; i < n; ++i)
          complete &= SampleRow(sources[size_t(i)], y, x0, m, zeros, &tile.values[size_t(i) * kStride]);
        MedianOfColumns(tile, n, m, networks, integral, complete, out + x0);
        continue;
      }
      std::fill_n(sum.begin(), m, 0.0);
      std::fill_n(positive.begin(), m, 0.0);
      for (const Source& s : sources) {
        SampleRow(s, y, x0, m, zeros, values.data());
        for (int j = 0; j < m; ++j) {
          sum[size_t(j)] += values[size_t(j)];  // v >= 0: adding a missing 0 changes nothing
          positive[size_t(j)] += values[size_t(j)] > 0 ? 1.0 : 0.0;
        }
      }
      for (int j = 0; j < m; ++j) {
        const int k = int(positive[size_t(j)]);
        out[x0 + j] = ToPixel(mode == kStackAdd ? SumOf(sum[size_t(j)], k, n) : MeanOf(sum[size_t(j)], k));
      }
    }
  }
}

void CheckRecord(std::span<TCCD* const> images, const TStackRecord& record) {
  const size_t n = images.size();
  if (n < 1 || record.Count != n || record.FileNames.size() != n || record.ObsTimes.size() != n ||
      record.OffsetX.size() != n || record.OffsetY.size() != n)
    throw std::invalid_argument("Stack record does not match its images");
  for (const TCCD* image : images)
    if (!image || !image->Loaded) throw std::invalid_argument("Stacking needs loaded images");
}

std::string ShiftText(double shift) { return PadString(FloatToStrFix(1, 2, true, shift), -6); }

void LogStack(std::span<TCCD* const> images, uint8_t mode, const TStackRecord& record,
              const StackShifts& shifts, double pa_deg, double speed) {
  Log->Open();
  Log->WriteTimed(std::string("Stacking Image (") + StackModeName(mode) + ")");
  Log->WriteTimeStamp(images[0]->ObsTime);
  Log->Write("Motion: " + FloatToStrFix(4, 2, false, speed) + "\"/min in PA " +
                 FloatToStrFix(3, 1, false, pa_deg) + "\xB0",
             true);
  for (size_t i = 0; i < images.size(); ++i)
    Log->Write(record.FileNames[i] + ": X-Shift = " + ShiftText(shifts.x[i]) +
                   ", Y-Shift = " + ShiftText(shifts.y[i]),
               true);
}

}  // namespace

const char* StackModeName(uint8_t mode) {
  switch (mode) {
    case kStackAdd: return "Add";
    case kStackAverage: return "Average";
    case kStackMedian: return "Median";
  }
  throw std::invalid_argument("Unknown stacking mode " + std::to_string(mode));
}

StackTimes AlignImagesForStack(std::span<TCCD* const> images, TStackRecord& record) {
  if (images.empty()) throw std::invalid_argument("AlignImagesForStack: no images");
  const size_t n = images.size();
  record = TStackRecord{};
  record.Count = uint16_t(n);
  record.OffsetX.assign(n, 0);
  record.OffsetY.assign(n, 0);
  StackTimes times{0, 0};
  for (const TCCD* image : images) {
    record.FileNames.push_back(image->FileName);
    record.ObsTimes.push_back(image->ObsTime);
    times.exposure_total += image->Exposure;
    times.mean_time += image->ObsTime;
  }
  times.mean_time /= double(n);
  record.MeanExposure = times.exposure_total / float(n);
  return times;
}

void AlignImagesOnStars(UserInterface& ui, ReductionDialogs& dialogs, std::span<TCCD* const> images,
                        std::span<std::unique_ptr<TObjList>> lists, TStackRecord& record,
                        double ra_h, double dec_deg, double centre_x, double centre_y) {
  const size_t n = images.size();
  if (n < 1 || lists.size() < n || record.OffsetX.size() != n || record.OffsetY.size() != n)
    throw std::invalid_argument("AlignImagesOnStars: images, lists and record differ");
  const TSettings& s = Settings;
  TCCD& first = *images[0];
  first.AutoDisplayRange(s.InvertDisplay, 0, nullptr);
  first.RenderBitmap(nullptr);
  for (size_t i = 0; i < n; ++i)
    if (!lists[i]) lists[i] = std::make_unique<TObjList>();
  {
    TProgressWin progress(ui);
    progress.SetCaption("Aligning Images");
    progress.SetStages(int(n));
    // A small alignment window still has to hold the shifts of a drifting series.
    const int limit = s.AlignPixels > 0 && s.AlignPixels < 256 ? 256 : s.AlignPixels;
    for (size_t i = 0; i < n; ++i) {
      progress.SetStage(int(i) + 1);
      lists[i]->Clear();
      lists[i]->DetectObjects(*images[i], s.ApertureRadius, uint16_t(limit), &progress, s.Saturation, 10.0f);
    }
    const int w = limit > 0 ? std::min<int>(first.Width, limit) : first.Width;
    const int h = limit > 0 ? std::min<int>(first.Height, limit) : first.Height;
    const float largest_shift = float(std::max(w, h));
    for (size_t i = 1; i < n; ++i) {
      lists[0]->SetSortMode(SortMode::ByFlux);
      lists[i]->SetSortMode(SortMode::ByFlux);
      FindShift(*lists[0], *lists[i], s.NoAlign, nullptr, false, largest_shift, s.NoAlign);
      record.OffsetX[i] = float(lists[i]->C[0]);
      record.OffsetY[i] = float(lists[i]->C[3]);
    }
  }
  const int reduce = int(std::min<size_t>(n, 2));
  DoDataReduction(ui, dialogs, ra_h, dec_deg, centre_x, centre_y, images, lists, reduce, false, false);
  for (size_t i = 1; i < n; ++i) lists[i].reset();
}

StackShifts MotionShifts(const TCCD& first, const TStackRecord& record, double pa_deg, double speed) {
  const size_t n = record.ObsTimes.size();
  if (record.OffsetX.size() != n || record.OffsetY.size() != n)
    throw std::invalid_argument("Stack record without its offsets");
  StackShifts shifts{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  double mx = 0, my = 0;  // [pixel/min]
  if (speed != 0) {
    const PlateModels plate{first.PlateX, first.PlateY};
    const PixelScale scale = PlatePixelScale(plate, first.PixelWidth, first.PixelHeight);
    if (!plate.Solved() || !std::isfinite(scale.x) || !std::isfinite(scale.y) || scale.x <= 0 ||
        scale.y <= 0)
      throw std::runtime_error("Stacking along a motion needs a plate solution of the first image");
    // The plate's rotation as the moving-object search measures it, so that a motion it
    // reports stacks its object.
    const double r = std::atan2(plate.x[1], plate.y[1]) / kDegree;
    const double theta = (pa_deg - (90 - r)) * kDegree;
    mx = std::sin(theta) * speed / scale.x;
    my = std::cos(theta) * speed / scale.y;
  }
  for (size_t i = 1; i < n; ++i) {
    const double minutes = (record.ObsTimes[i] - record.ObsTimes[0]) * 24 * 60;
    shifts.x[i] = mx * minutes + record.OffsetX[i];
    shifts.y[i] = my * minutes + record.OffsetY[i];
    if (!std::isfinite(shifts.x[i]) || !std::isfinite(shifts.y[i]))
      throw std::runtime_error("Stacking: the motion gives no finite shift");
  }
  return shifts;
}

StackShifts StackImages(UserInterface& ui, ReductionDialogs& dialogs, std::span<TCCD* const> images,
                        uint8_t mode, TStackRecord& record, double pa_deg, double speed) {
  CheckRecord(images, record);
  StackModeName(mode);  // an unknown mode stops here
  TCCD& first = *images[0];
  const StackShifts shifts = MotionShifts(first, record, pa_deg, speed);
  BusyCursor busy(ui);
  if (Log) LogStack(images, mode, record, shifts, pa_deg, speed);
  {
    TProgressWin progress(ui);
    CombineShifted(images, shifts.x, shifts.y, int(images.size()), mode, &progress);
  }
  if (Log && Log->IsOpen()) {
    Log->WriteTimed("End\r");
    Log->Close();
  }
  record.Mode = mode;
  const size_t n = images.size();
  double motion_x = 0, motion_y = 0;
  for (size_t i = 1; i < n; ++i) {
    motion_x += shifts.x[i] - record.OffsetX[i];
    motion_y += shifts.y[i] - record.OffsetY[i];
  }
  first.StackOffsetX = -motion_x / double(n);
  first.StackOffsetY = -motion_y / double(n);
  first.WCS.CRPIX1 -= first.StackOffsetX;
  first.WCS.CRPIX2 -= first.StackOffsetY;
  first.AutoDisplayRange(Settings.InvertDisplay, 0, nullptr);
  first.RenderBitmap(nullptr);
  dialogs.RedrawOverlays(false, true);
  return shifts;
}

StackShifts ReStackImages(UserInterface& ui, ReductionDialogs& dialogs, TCCD& stacked, uint8_t mode,
                          double pa_deg, double speed) {
  TStackRecord record = stacked.Stack;
  const size_t n = record.FileNames.size();
  if (n < 1 || record.Count != n) throw std::runtime_error("The image is no stack");
  StackModeName(mode);
  MotionShifts(stacked, record, pa_deg, speed);  // fails now rather than after the reload

  LoadImageOptions options = LoadImageOptions::FromSettings();
  options.dark = ImageSlots[kDarkSlot].get();
  options.flat = ImageSlots[kFlatSlot].get();
  options.part = stacked.Part;
  std::vector<std::unique_ptr<TCCD>> loaded;
  for (const std::string& file : record.FileNames) {
    auto image = std::make_unique<TCCD>();
    image->LoadImage(ui, file, options);
    // A file changed since the stack was made must not be read past its end.
    if (image->Width != stacked.Width || image->Height != stacked.Height)
      throw std::runtime_error("Re-Stack: " + file + " is no longer " + std::to_string(stacked.Width) +
                               " x " + std::to_string(stacked.Height) + " pixels");
    loaded.push_back(std::move(image));
  }

  for (int y = 0; y < stacked.Height; ++y)
    std::copy_n(loaded[0]->Row(y), stacked.Width, stacked.Row(y));
  // The reference pixel still carries the last stack's shift: take it back before the new one.
  stacked.WCS.CRPIX1 += stacked.StackOffsetX;
  stacked.WCS.CRPIX2 += stacked.StackOffsetY;
  stacked.StackOffsetX = stacked.StackOffsetY = 0;
  std::vector<TCCD*> images{&stacked};
  for (size_t i = 1; i < n; ++i) images.push_back(loaded[i].get());
  StackShifts shifts = StackImages(ui, dialogs, images, mode, record, pa_deg, speed);
  stacked.Stack = std::move(record);
  return shifts;
}

void CombineShifted(std::span<TCCD* const> images, std::span<const double> shift_x,
                    std::span<const double> shift_y, int count, uint8_t mode, TProgressWin* progress) {
  StackModeName(mode);
  if (count < 1 || size_t(count) > images.size() || shift_x.size() < size_t(count) ||
      shift_y.size() < size_t(count))
    throw std::invalid_argument("CombineShifted: fewer images or shifts than count");
  // Adding takes every image less its sky level; subtracted as the pixels are read, which saves
  // a pass over each image.
  auto sky = [&](int i) { return mode == kStackAdd ? images[size_t(i)]->SkyLevel(0.5f) : uint16_t(0); };
  TCCD& target = *images[0];
  std::vector<Source> sources{MakeSource(&target, sky(0), 0, 0)};
  int widest = target.Width;
  for (int i = 1; i < count; ++i) {
    sources.push_back(MakeSource(images[size_t(i)], sky(i), shift_x[size_t(i)], shift_y[size_t(i)]));
    widest = std::max<int>(widest, images[size_t(i)]->Width);
  }
  const std::vector<uint16_t> zeros(size_t(widest) + 2, 0);
  const MedianNetworks networks = mode == kStackMedian ? MakeMedianNetworks(count) : MedianNetworks{};
  ForRowRuns(target.Height, target.Width * count, progress, [&](int y0, int y1, int) {
    CombineRows(sources, target, mode, y0, y1, zeros.data(), networks);
  });
}

double SumOfPositive(std::span<const double> values) {
  const PositiveSum p = SumPositive(values);
  return SumOf(p.sum, p.count, int(values.size()));
}

double MeanOfPositive(std::span<const double> values) {
  const PositiveSum p = SumPositive(values);
  return MeanOf(p.sum, p.count);
}

double MedianOfPositive(std::span<double> values) {
  auto end = std::partition(values.begin(), values.end(), [](double v) { return v > 0; });
  return MiddleOf(values.data(), size_t(end - values.begin()));
}

StackShifts TrackAndStack(UserInterface& ui, ReductionDialogs& dialogs, std::span<TCCD* const> images,
                          std::span<std::unique_ptr<TObjList>> lists, TStackRecord& record, const StackTimes& times,
                          double ra_h, double dec_deg, uint8_t mode, double pa_deg, double speed) {
  TCCD& first = *images[0];
  AlignImagesOnStars(ui, dialogs, images, lists, record, ra_h, dec_deg, first.Width / 2.0, first.Height / 2.0);
  first.ObsTime = times.mean_time;
  first.Exposure = times.exposure_total;
  first.CombinedCount = record.Count;
  StackShifts shifts = StackImages(ui, dialogs, images, mode, record, pa_deg, speed);
  first.Stack = record;
  return shifts;
}

}  // namespace qm

#include "quillmere/core/star_measure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "quillmere/core/ccd_image.h"

namespace qm {
namespace {

constexpr AreaStats kNoSky{1.0, 0.0};

// Mean deviation of the samples below `reference`, from sorted sample `first` up to the first
// one that is not below it (the first always counts): sum / (j - 1), or 1.0 when j <= 1.
double NoiseBelow(double sum, int j) { return j > 1 ? sum / (j - 1) : 1.0; }

bool Inside(const TCCD& image, int x0, int y0, int x1, int y1) {
  return x0 >= 0 && y0 >= 0 && x1 < image.Width && y1 < image.Height;
}

// The ring's samples in lanes of eight (a ring always holds a multiple of eight). Each sample s
// becomes the signed key (s - 1) - 32768: the keys keep the samples' order, a missing sample
// (0) becomes the largest key, and each comparison of eight keys is one native instruction.
using Keys = int16_t __attribute__((vector_size(16)));
using Unsigned = uint16_t __attribute__((vector_size(16)));
using Words = uint32_t __attribute__((vector_size(16)));
constexpr size_t kLanes = 8;
constexpr int16_t kMissingKey = 32767;

int SumLanes(Keys v) {
  int sum = 0;
  for (size_t i = 0; i < kLanes; ++i) sum += v[i];
  return sum;
}

// The sky of the square ring: the sample at rank count - m div 2 of the sorted samples (m the
// number of non-zero samples plus 1), and the mean deviation of the non-zero samples below it.
// Only ranks matter, so a search over the values (counting the keys not above each) finds what
// sorting finds; the noise sums whole numbers, exact in any order.
AreaStats UpperMedianSky(const uint16_t* samples, size_t count) {
  const size_t vectors = count / kLanes;
  constexpr size_t kOnStack = 128;
  std::array<Keys, kOnStack> stack_keys;
  std::vector<Keys> heap_keys(vectors > kOnStack ? vectors : 0);
  Keys* const keys = vectors > kOnStack ? heap_keys.data() : stack_keys.data();
  Keys low = Keys{} + kMissingKey, high = Keys{} + int16_t(-32768), missing = {};
  for (size_t i = 0; i < vectors; ++i) {
    Unsigned s;
    std::memcpy(&s, samples + i * kLanes, sizeof s);
    const Keys k = Keys((s - 1) ^ 0x8000);
    keys[i] = k;
    const Keys absent = k == kMissingKey;
    missing += absent;  // -1 per missing sample
    low = k < low ? k : low;
    high = (k > high) & ~absent ? k : high;
  }
  const int present = int(count) + SumLanes(missing);
  if (present == 0) return kNoSky;
  // The background is the smallest key with more than `rank` keys at or below it.
  const int rank = present - (present + 1) / 2;
  int lo = low[0], hi = high[0];
  for (size_t i = 1; i < kLanes; ++i) lo = std::min<int>(lo, low[i]), hi = std::max<int>(hi, high[i]);
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    Keys above = {};
    for (size_t i = 0; i < vectors; ++i) above += keys[i] > int16_t(mid);
    if (int(count) + SumLanes(above) > rank)  // keys at or below mid
      hi = mid;
    else
      lo = mid + 1;
  }
  // Deviations below the background: key differences, below 65535 and summed in 32 bits.
  const int16_t background = int16_t(lo);
  Keys below = {};
  Words deviations = {};
  for (size_t i = 0; i < vectors; ++i) {
    const Keys under = keys[i] < background;
    below += under;
    const Words pair = Words((Unsigned(Keys{} + background) - Unsigned(keys[i])) & Unsigned(under));
    deviations += (pair & 0xffff) + (pair >> 16);
  }
  const uint64_t sum = uint64_t(deviations[0]) + deviations[1] + deviations[2] + deviations[3];
  return {NoiseBelow(double(sum), -SumLanes(below)), double(uint16_t(background ^ int16_t(-32768)) + 1)};
}

}  // namespace

AreaStats RingBackground(const TCCD& image, int x, int y, int r) {
  const int d = r + 2;
  const size_t side = size_t(2 * d - 1), count = 8 * side;
  // Detection asks for this at nearly every local maximum: no allocation for usual radii.
  constexpr size_t kOnStack = 1024;
  std::array<uint16_t, kOnStack> stack_samples;
  std::vector<uint16_t> heap_samples(count > kOnStack ? count : 0);
  uint16_t* const samples = count > kOnStack ? heap_samples.data() : stack_samples.data();
  uint16_t* s = samples;
  if (Inside(image, x - d - 1, y - d - 1, x + d + 1, y + d + 1)) {
    // Whole ring on the image: read rows directly.
    for (int row : {y + d, y + d + 1, y - d, y - d - 1}) {
      std::memcpy(s, image.Row(row) + x + 1 - d, side * sizeof *s);
      s += side;
    }
    for (int i = 1 - d; i <= d - 1; ++i) {
      const uint16_t* p = image.Row(y + i) + x;
      *s++ = p[d], *s++ = p[d + 1], *s++ = p[-d], *s++ = p[-d - 1];
    }
  } else {
    for (int i = 1 - d; i <= d - 1; ++i) {
      *s++ = image.GetPixel(x + i, y + d), *s++ = image.GetPixel(x + i, y + d + 1);
      *s++ = image.GetPixel(x + i, y - d), *s++ = image.GetPixel(x + i, y - d - 1);
      *s++ = image.GetPixel(x + d, y + i), *s++ = image.GetPixel(x + d + 1, y + i);
      *s++ = image.GetPixel(x - d, y + i), *s++ = image.GetPixel(x - d - 1, y + i);
    }
  }
  return UpperMedianSky(samples, count);
}

AreaStats AnnulusBackground(const TCCD& image, int x, int y, int r) {
  const int t = int(std::nearbyint((r + 1.1) / 4 + 1.5));
  const int d = r + 1;
  std::vector<uint16_t> samples;
  samples.reserve(size_t(4 * t * (2 * d + 1)));
  for (int j = -d; j <= d; ++j) {
    for (int k = 0; k < t; ++k) {
      samples.insert(samples.end(),
                     {image.GetPixel(x + j, y + d + k), image.GetPixel(x + j, y - d - k),
                      image.GetPixel(x + d + k, y + j), image.GetPixel(x - d - k, y + j)});
    }
  }
  std::sort(samples.begin(), samples.end());
  const int count = int(samples.size());
  const int first = int(std::upper_bound(samples.begin(), samples.end(), uint16_t(0)) -
                        samples.begin());
  if (first == count) return kNoSky;
  const int m = count - first + 1;
  const int c = count - m / 2;
  // The central 60 % of the non-zero samples: with few of them the rounded bounds would reach
  // past the array or into the missing samples.
  const int lo = std::max(first, int(std::nearbyint(c - 0.3 * m)));
  const int hi = std::min(count - 1, int(std::nearbyint(c + 0.3 * m)));
  double total = 0;
  for (int i = lo; i <= hi; ++i) total += samples[size_t(i)];
  const double background = total / (hi - lo + 1);
  double sum = 0;
  int j = 0;
  for (int i = lo; i < count && (i == lo || samples[size_t(i)] < background); ++i) {
    sum += background - samples[size_t(i)];
    ++j;
  }
  return {NoiseBelow(sum, j), background};
}

AreaStats AreaStatistics(const TCCD& image, int x, int y, bool ring, int r) {
  return ring ? RingBackground(image, x, y, r) : AnnulusBackground(image, x, y, r);
}

ApertureMeasure ApertureFlux(const TCCD& image, uint8_t r, bool count_all, double noise,
                             double background, double xc, double yc) {
  const int cx = int(std::nearbyint(xc)), cy = int(std::nearbyint(yc));
  double flux = 0;
  int n = 0;
  for (int x = cx - r - 1; x <= cx + r + 1; ++x) {
    for (int y = cy - r - 1; y <= cy + r + 1; ++y) {
      float w = float(r - std::sqrt((x - xc) * (x - xc) + (y - yc) * (y - yc)));
      if (w <= 0) continue;
      w = std::min(w, 1.0f);
      double v = image.GetPixel(x, y) - background;
      if (v > 0 || count_all) {
        flux += v * w;
        ++n;
      }
    }
  }
  double snr = (n > 0 && flux > 0) ? flux / std::sqrt(noise * noise * n + flux) : 0;
  return {flux, snr};
}

StarCentroid MeasureStar(const TCCD& image, int x, int y, uint8_t r) {
  int low = 65535;
  for (int b = -r; b <= r; ++b)
    for (int a = -r; a <= r; ++a)
      if (a * a + b * b <= r * r) low = std::min(low, int(image.GetPixel(x + a, y + b)));
  double w = 0, sa = 0, sb = 0, sr = 0;
  for (int b = -1; b <= 1; ++b) {
    for (int a = -1; a <= 1; ++a) {
      double v = int(image.GetPixel(x + a, y + b)) - low;
      w += v;
      sa += a * v;
      sb += b * v;
      sr += std::sqrt(double(a * a + b * b)) * v;
    }
  }
  if (sr == 0) sr = 1.0 / 6;
  if (w <= 0) return {double(x), double(y), 1.0 / 6};
  return {x + sa / w, y + sb / w, sr / w};
}

}  // namespace qm

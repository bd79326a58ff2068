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

// The ring's samples in lanes of eight. Each sample s becomes the signed key (s - 1) - 32768:
// the keys keep the samples' order, a missing sample (0) becomes the largest key, and each
// comparison of eight keys is one native instruction. Lanes left over hold a missing sample,
// which no statistic counts.
using Keys = int16_t __attribute__((vector_size(16)));
using Unsigned = uint16_t __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));
using Words = uint32_t __attribute__((vector_size(16)));
using Quads = uint64_t __attribute__((vector_size(16)));
constexpr size_t kLanes = 8;
constexpr int16_t kMissingKey = 32767;

int SumLanes(Keys v) {
  v += Keys(__builtin_shufflevector(Quads(v), Quads(v), 1, 0));
  v += Keys(Quads(v) >> 32);
  v += Keys(Quads(v) >> 16);
  return v[0];
}

int SampleOf(int key) { return key + 1 + 32768; }
int KeyOf(int sample) { return sample - 1 - 32768; }

// Key differences below `key`, each below 65535, in 32-bit sums: their count (negated, one per
// lane) and sum.
struct Deviations {
  Keys count = {};
  Words sum = {};
  void Add(Keys k, int16_t key) {
    const Keys under = k < key;
    count += under;
    const Words pair = Words((Unsigned(Keys{} + key) - Unsigned(k)) & Unsigned(under));
    sum += (pair & 0xffff) + (pair >> 16);
  }
  int Count() const { return -SumLanes(count); }
  uint64_t Sum() const { return uint64_t(sum[0]) + sum[1] + sum[2] + sum[3]; }
};

// The keys of a ring and what one pass over them tells.
class RingKeys {
 public:
  RingKeys(const TCCD& image, int x, int y, int r)
      : vectors_(Vectors(r)), heap_(vectors_ > kOnStack ? vectors_ : 0),
        keys_(vectors_ > kOnStack ? heap_.data() : stack_.data()) {
    Fill(image, x, y, r + 2);
    Keys low = Keys{} + kMissingKey, high = Keys{} + int16_t(-32768), missing = {};
    Ints total = {};
    for (size_t i = 0; i < vectors_; ++i) {
      const Keys k = keys_[i];
      const Keys absent = k == kMissingKey;
      missing += absent;  // -1 per missing sample
      low = k < low ? k : low;
      const Keys present = k ^ absent;  // a missing sample as the least key
      high = present > high ? present : high;
      const Ints pair = Ints(k & ~absent);
      total += (pair << 16 >> 16) + (pair >> 16);
    }
    present_ = int(vectors_ * kLanes) + SumLanes(missing);
    low_ = low[0], high_ = high[0];
    for (size_t i = 1; i < kLanes; ++i)
      low_ = std::min<int>(low_, low[i]), high_ = std::max<int>(high_, high[i]);
    total_ = int64_t(total[0]) + total[1] + total[2] + total[3];
  }

  // The upper median's place among the present samples.
  int Rank() const { return present_ - (present_ + 1) / 2; }

  // The sky of the square ring: the sample at rank count - m div 2 of the sorted samples (m
  // the number of non-zero samples plus 1), and the mean deviation of the non-zero samples
  // below it. Only ranks matter, so a search over the values (counting the keys not above
  // each) finds what sorting finds; the noise sums whole numbers, exact in any order.
  AreaStats Sky() const {
    if (present_ == 0) return kNoSky;
    // The background is the smallest key with more than `rank` keys at or below it.
    int lo = low_, hi = high_;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      Keys above = {};
      for (size_t i = 0; i < vectors_; ++i) above += keys_[i] > int16_t(mid);
      if (int(vectors_ * kLanes) + SumLanes(above) > Rank())  // keys at or below mid
        hi = mid;
      else
        lo = mid + 1;
    }
    Deviations below;
    for (size_t i = 0; i < vectors_; ++i) below.Add(keys_[i], int16_t(lo));
    return {NoiseBelow(double(below.Sum()), below.Count()), double(SampleOf(lo))};
  }

  // Whether (peak - background) / noise of Sky() is sure to fall below `limit` (> 0), from a
  // pass that counts the keys below two values b near the mean, one of which usually lies at or
  // below the background: with c(b) of them below b summing S(b) below it, c(b) <= rank says
  // b <= background; then the background's noise is at least S(b) / (rank - 1) (at least as
  // many deviations, each as large, over at most rank - 1) when c(b) >= 2, and peak - b bounds
  // peak - background. A margin covers the rounding of the quotients. False when unsure.
  bool ProvesFaint(uint16_t peak, double limit) const {
    if (present_ == 0) return false;
    // The mean sample rounded down; a sky's median lies a little above it.
    const int mean = KeyOf(int((total_ + int64_t(present_) * SampleOf(0)) / present_));
    const int16_t near = int16_t(std::max(low_, mean - 2)),
                  lower = int16_t(std::max(low_, mean - 2 - (high_ - low_) / 32));
    Deviations at_near, at_lower;
    for (size_t i = 0; i < vectors_; ++i) {
      at_near.Add(keys_[i], near);
      at_lower.Add(keys_[i], lower);
    }
    const int rank = Rank();
    const Deviations& at = at_near.Count() <= rank ? at_near : at_lower;
    const int b = &at == &at_near ? near : lower;
    if (at.Count() > rank || at.Count() < 2) return false;
    const double excess = double(int(peak) - SampleOf(b));
    constexpr double kMargin = 1 - 1e-9;
    return excess * (rank - 1) < limit * double(at.Sum()) * kMargin;
  }

 private:
  // Four sample rows of 2d - 1 in pieces of four, and the four samples of each row between,
  // in pairs of pieces; lanes left over hold 0.
  static size_t Vectors(int r) {
    const int side = 2 * (r + 2) - 1;
    return size_t(4 * ((side + 3) / 4) + side + 1) / 2;
  }

  // Pieces of four samples read straight from the rows: a vector loaded from samples just
  // stored one by one would wait for the stores to reach the cache.
  void Fill(const TCCD& image, int x, int y, int d) {
    const int side = 2 * d - 1;
    size_t n = 0;
    uint64_t pending = 0;
    bool half = false;
    auto add = [&](uint64_t four) {
      if (half) keys_[n++] = Keys((Unsigned(Quads{pending, four}) - 1) ^ 0x8000);
      else pending = four;
      half = !half;
    };
    if (Inside(image, x - d - 1, y - d - 1, x + d + 1, y + d + 1)) {
      for (int row : {y + d, y + d + 1, y - d, y - d - 1}) {
        const uint16_t* p = image.Row(row) + x + 1 - d;
        int i = 0;
        for (; i + 4 <= side; i += 4) add(Load<uint64_t>(p + i));
        // The last 1..3 samples: the four ending with them, the earlier ones shifted out.
        if (i < side) add(Load<uint64_t>(p + side - 4) >> (16 * (4 - (side - i))));
      }
      for (int i = 1 - d; i <= d - 1; ++i) {
        const uint16_t* p = image.Row(y + i) + x;
        add(Load<uint32_t>(p - d - 1) | uint64_t(Load<uint32_t>(p + d)) << 32);
      }
    } else {
      auto pixel = [&](int px, int py) { return uint64_t(image.GetPixel(px, py)); };
      for (int i = 1 - d; i <= d - 1; ++i) {
        add(pixel(x + i, y + d) | pixel(x + i, y + d + 1) << 16 | pixel(x + i, y - d) << 32 |
            pixel(x + i, y - d - 1) << 48);
        add(pixel(x + d, y + i) | pixel(x + d + 1, y + i) << 16 | pixel(x - d, y + i) << 32 |
            pixel(x - d - 1, y + i) << 48);
      }
    }
    while (n < vectors_) add(0);
  }

  template <typename T>
  static T Load(const uint16_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }

  static constexpr size_t kOnStack = 128;
  size_t vectors_;
  std::array<Keys, kOnStack> stack_;
  std::vector<Keys> heap_;
  Keys* keys_;
  int present_, low_, high_;
  int64_t total_;
};

}  // namespace

AreaStats RingBackground(const TCCD& image, int x, int y, int r) {
  return RingKeys(image, x, y, r).Sky();
}

std::optional<AreaStats> RingBackgroundUnlessFaint(const TCCD& image, int x, int y, int r,
                                                   uint16_t peak, double limit) {
  const RingKeys keys(image, x, y, r);
  if (limit > 0 && keys.ProvesFaint(peak, limit)) return std::nullopt;
  return keys.Sky();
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

#include "quillmere/core/calibration_rows.h"

#include <algorithm>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/histogram.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qm {
namespace {

// std::nearbyint for 0 <= v < 2^52 without the library call: adding 2^52 leaves no fraction
// bits, so the sum rounds as nearbyint does (to even, in the current mode).
double NearbyIntNonNegative(double v) {
  constexpr double kNoFraction = 4503599627370496.0;  // 2^52
  return (v + kNoFraction) - kNoFraction;
}

void DivideRow(uint16_t* row, const uint16_t* flat, int from, int n, const double* relative) {
  for (int x = from; x < n; ++x)
    if (flat[x] != 0)
      row[x] = uint16_t(std::min(NearbyIntNonNegative(row[x] / relative[flat[x]]), 65535.0));
}

#if defined(__x86_64__)
#define QM_AVX2 __attribute__((target("avx2")))

// Four pixels' quotients, rounded and clamped as DivideRow's. A flat value of 0 divides by 0:
// NaN or infinity, taken to 65535 here and replaced by the caller.
QM_AVX2 inline __m128i Quotients(__m128i values, __m128i flats, const double* relative) {
  // The masked form: GCC's plain gather reads an uninitialised register.
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  const __m256d divisors = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), relative, flats, all, 8);
  const __m256d q = _mm256_div_pd(_mm256_cvtepi32_pd(values), divisors);
  return _mm256_cvttpd_epi32(
      _mm256_min_pd(_mm256_round_pd(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC),
                    _mm256_set1_pd(65535.0)));
}

// DivideRow for eight pixels at a time: the same divisions, so the same pixels. Returns the
// pixels done.
QM_AVX2 int DivideRowAvx2(uint16_t* row, const uint16_t* flat, int n, const double* relative) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i flats = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flat + x));
    const __m256i values32 = _mm256_cvtepu16_epi32(values);
    const __m256i flats32 = _mm256_cvtepu16_epi32(flats);
    const __m128i low = Quotients(_mm256_castsi256_si128(values32),
                                  _mm256_castsi256_si128(flats32), relative);
    const __m128i high = Quotients(_mm256_extracti128_si256(values32, 1),
                                   _mm256_extracti128_si256(flats32, 1), relative);
    const __m128i unflat = _mm_cmpeq_epi16(flats, _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                     _mm_blendv_epi8(_mm_packus_epi32(low, high), values, unflat));
  }
  return x;
}
#endif

}  // namespace

FlatDivisor::FlatDivisor(const TCCD& flat)
    : relative_(65536), flat_(&flat), flat_pixels_(flat.Row(0)) {
  THistogram histogram;
  histogram.Compute(flat, 0, nullptr, flat.Height - 1, flat.Width - 1, 0);
  const double median = histogram.GetPercentile(50.0f);
  for (size_t f = 0; f < relative_.size(); ++f) relative_[f] = double(f) / median;
}

bool FlatDivisor::Describes(const TCCD& flat) const {
  return &flat == flat_ && flat.Row(0) == flat_pixels_;
}

void FlatDivisor::ApplyRow(uint16_t* row, const uint16_t* flat, int n) const {
  int done = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) done = DivideRowAvx2(row, flat, n, relative_.data());
#endif
  DivideRow(row, flat, done, n, relative_.data());
}

}  // namespace qm

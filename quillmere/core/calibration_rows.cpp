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

// The division itself, pixel by pixel: without AVX2, for a row's last pixels, and where the
// faster road cannot tell the rounding.
void DivideRow(uint16_t* row, const uint16_t* flat, int from, int n, const double* relative) {
  for (int x = from; x < n; ++x)
    if (flat[x] != 0)
      row[x] = uint16_t(std::min(NearbyIntNonNegative(row[x] / relative[flat[x]]), 65535.0));
}

#if defined(__x86_64__)
// DivideRow for eight pixels at a time, in single precision: v x (median / f), each step rounded
// once, lies within q x 2^-23 of the quotient q (and DivideRow's, in double precision, far
// closer), so the two round alike unless q lies within twice that of a half; such eight pixels
// go through DivideRow. Above 65537 both clamp. Returns the pixels done.
__attribute__((target("avx2"))) int DivideRowAvx2(uint16_t* row, const uint16_t* flat, int n,
                                                  float median, const double* relative) {
  const __m256 medians = _mm256_set1_ps(median), half = _mm256_set1_ps(0.5f),
               margin = _mm256_set1_ps(0x1p-22f), sign = _mm256_set1_ps(-0.0f),
               clamped = _mm256_set1_ps(65537.0f), most = _mm256_set1_ps(65535.0f);
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i flats = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flat + x));
    // A flat value of 0 gives infinity or NaN: never near a half, clamped, and replaced below.
    const __m256 q = _mm256_mul_ps(
        _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(values)),
        _mm256_div_ps(medians, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(flats))));
    const __m256 rounded = _mm256_round_ps(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 off = _mm256_andnot_ps(sign, _mm256_sub_ps(q, rounded));
    const __m256 near = _mm256_and_ps(
        _mm256_cmp_ps(off, _mm256_sub_ps(half, _mm256_mul_ps(q, margin)), _CMP_GT_OQ),
        _mm256_cmp_ps(q, clamped, _CMP_LT_OQ));
    if (_mm256_movemask_ps(near)) {
      DivideRow(row, flat, x, x + 8, relative);
      continue;
    }
    const __m256i quotients = _mm256_cvttps_epi32(_mm256_min_ps(rounded, most));
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(quotients),
                                            _mm256_extracti128_si256(quotients, 1));
    const __m128i unflat = _mm_cmpeq_epi16(flats, _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_blendv_epi8(packed, values, unflat));
  }
  return x;
}
#endif

}  // namespace

FlatDivisor::FlatDivisor(const TCCD& flat)
    : relative_(65536), flat_(&flat), flat_pixels_(flat.Row(0)) {
  THistogram histogram;
  histogram.Compute(flat, 0, nullptr, flat.Height - 1, flat.Width - 1, 0);
  median_ = histogram.GetPercentile(50.0f);
  for (size_t f = 0; f < relative_.size(); ++f) relative_[f] = double(f) / median_;
}

bool FlatDivisor::Describes(const TCCD& flat) const {
  return &flat == flat_ && flat.Row(0) == flat_pixels_;
}

void FlatDivisor::ApplyRow(uint16_t* row, const uint16_t* flat, int n) const {
  int done = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) done = DivideRowAvx2(row, flat, n, float(median_), relative_.data());
#endif
  DivideRow(row, flat, done, n, relative_.data());
}

}  // namespace qm

// Object detection: every local maximum that stands out of the sky, has a star's profile and
// positive flux becomes a measured object. Rows are shared among threads; each block of rows
// keeps its own results and the blocks are appended in row order, so the list is the same for
// any number of threads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/psf_fit.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/star_measure.h"

namespace qm {
namespace {

constexpr double kFwhmPerSigma = 2.35482;

struct SearchArea {
  int x0, x1, y0, y1;  // columns and rows searched, inclusive
};

// The centred box (the whole image for box 0 or a box larger than it), narrowed by the
// overscan margins; a range the margins leave empty falls back to the whole width or height.
SearchArea FindSearchArea(int width, int height, uint16_t box, const TSettings& s) {
  SearchArea a{0, width - 1, 0, height - 1};
  if (box != 0) {
    const int h = box / 2;
    a = {std::max(0, width / 2 - h), std::min(width - 1, width / 2 + h),
         std::max(0, height / 2 - h), std::min(height - 1, height / 2 + h)};
  }
  if (s.OverscanLeft != 0) a.x0 = std::max(a.x0, int(s.OverscanLeft));
  if (s.OverscanRight != 0) a.x1 = std::min(a.x1, width - s.OverscanRight);
  if (s.OverscanTop != 0) a.y0 = std::max(a.y0, int(s.OverscanTop));
  if (s.OverscanBottom != 0) a.y1 = std::min(a.y1, height - s.OverscanBottom);
  if (a.x1 <= a.x0) a.x0 = 0, a.x1 = width - 1;
  if (a.y1 <= a.y0) a.y0 = 0, a.y1 = height - 1;
  return a;
}

using Found = std::vector<std::unique_ptr<TCCDObj>>;

// The tests a peak pixel must pass, in order; holds only what it reads, so threads share it.
class Detector {
 public:
  Detector(const TCCD& image, uint8_t radius, uint16_t saturation, float sigma_limit,
           const TSettings& s)
      : image_(image), radius_(radius), saturation_(saturation), sigma_limit_(sigma_limit),
        fit_rms_(s.FitRMS), max_fwhm_(2.0 * s.ApertureRadius), aperture_sky_(s.BkGround != 0) {
    // The least width is given for the unbinned camera.
    double unbinned = double(s.PixelWide) + s.PixelHigh;
    double binning = unbinned > 0 ? std::nearbyint((double(image.PixelWidth) + image.PixelHeight) /
                                                   unbinned)
                                  : 1;
    min_fwhm_ = s.MinFWHM / std::max(binning, 1.0);
    // The disc of half the aperture radius, and the four neighbours where it is smaller.
    const int h = radius / 2, reach = std::max(h, 1);
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx)
        if ((dx != 0 || dy != 0) &&
            (dx * dx + dy * dy <= h * h || std::abs(dx) + std::abs(dy) == 1)) {
          disc_.push_back({dx, dy});
          disc_offsets_.push_back(ptrdiff_t(dy) * image.Width + dx);
        }
  }

  // Appends the objects whose peak pixel lies in row y, columns x0..x1, in column order.
  void ScanRow(int y, int x0, int x1, Found& found) const {
    const int margin = std::max(radius_ / 2, 1);  // the disc and the four neighbours
    if (y < margin || y + margin >= image_.Height) {
      ScanEdge(y, x0, x1, found);
      return;
    }
    // Away from the edges eight pixels at a time, read from the rows directly.
    const int inside0 = std::max(x0, margin), inside1 = std::min(x1, image_.Width - 1 - margin);
    if (inside1 < inside0) {
      ScanEdge(y, x0, x1, found);
      return;
    }
    ScanEdge(y, x0, inside0 - 1, found);
    const uint16_t* const row = image_.Row(y);
    int x = inside0;
    for (; x + int(kLanes) - 1 <= inside1; x += int(kLanes)) {
      const Pixels peaks = Candidates(row + x);
      uint64_t halves[2];
      std::memcpy(halves, &peaks, sizeof halves);
      if ((halves[0] | halves[1]) == 0) continue;
      for (size_t i = 0; i < kLanes; ++i)
        if (peaks[i] != 0) Keep(x + int(i), y, row[x + int(i)], found);
    }
    for (; x <= inside1; ++x)
      if (IsCandidate(x, y, row[x])) Keep(x, y, row[x], found);
    ScanEdge(y, inside1 + 1, x1, found);
  }

 private:
  struct Offset {
    int dx, dy;
  };
  using Pixels = uint16_t __attribute__((vector_size(16)));
  static constexpr size_t kLanes = 8;

  void ScanEdge(int y, int x0, int x1, Found& found) const {
    for (int x = x0; x <= x1; ++x) {
      const uint16_t p = image_.GetPixel(x, y);
      if (IsCandidate(x, y, p)) Keep(x, y, p, found);
    }
  }

  void Keep(int x, int y, uint16_t p, Found& found) const {
    if (auto obj = Measure(x, y, p)) found.push_back(std::move(obj));
  }

  // The cheap tests: below saturation and not exceeded within half the aperture radius, the
  // four neighbours included (equal pixels do not reject); points off the image read 0.
  bool IsCandidate(int x, int y, uint16_t p) const {
    if (p >= saturation_) return false;
    for (const Offset& o : disc_)
      if (image_.GetPixel(x + o.dx, y + o.dy) > p) return false;
    return true;
  }

  // The same tests for the eight pixels from `pixel` on, each lane all ones where they pass.
  Pixels Candidates(const uint16_t* pixel) const {
    Pixels p, pass;
    std::memcpy(&p, pixel, sizeof p);
    pass = p < saturation_;
    for (ptrdiff_t offset : disc_offsets_) {
      Pixels q;
      std::memcpy(&q, pixel + offset, sizeof q);
      pass &= q <= p;
    }
    return pass;
  }

  // Significance over the sky, profile fit, width and position, flux.
  std::unique_ptr<TCCDObj> Measure(int x, int y, uint16_t p) const {
    const std::optional<AreaStats> ring =
        RingBackgroundUnlessFaint(image_, x, y, radius_, p, sigma_limit_);
    if (!ring) return nullptr;
    const AreaStats& sky = *ring;
    if ((p - sky.background) / sky.noise < sigma_limit_) return nullptr;

    const StarCentroid start = MeasureStar(image_, x, y, radius_);
    const TCCD& image = image_;
    const PsfFit fit = FitPSF([&image](int i, int j) { return image.Row(j)[i]; }, image_.Width,
                              image_.Height, x, y, radius_,
                              {sky.background, p - sky.background, start.xc, start.yc,
                               start.radius});
    const PsfParams& f = fit.params;
    const double fwhm = kFwhmPerSigma * f.sigma;
    // Written to reject NaN too.
    if (!(fit.quality <= fit_rms_) || fwhm < min_fwhm_ || fwhm > max_fwhm_) return nullptr;
    if (!(f.xc >= 0 && f.xc <= image_.Width - 1 && f.yc >= 0 && f.yc <= image_.Height - 1))
      return nullptr;

    const AreaStats flux_sky =
        aperture_sky_ ? AnnulusBackground(image_, x, y, radius_) : AreaStats{sky.noise, f.background};
    const ApertureMeasure aperture = ApertureFlux(image_, radius_, aperture_sky_, flux_sky.noise,
                                                  flux_sky.background, f.xc, f.yc);
    if (aperture.flux <= 0) return nullptr;

    auto obj = std::make_unique<TCCDObj>();
    obj->Flux = float(aperture.flux);
    const double peak_variance = flux_sky.noise * flux_sky.noise + f.amplitude;
    obj->PeakSNR = peak_variance > 0 ? float(f.amplitude / std::sqrt(peak_variance)) : 0.0f;
    obj->SNR = float(aperture.snr);
    obj->Background = float(flux_sky.background);
    obj->Amplitude = float(f.amplitude);
    obj->Sigma = float(f.sigma);
    obj->FitRMS = float(fit.quality);
    obj->Aperture = radius_;
    obj->PeakX = uint16_t(x);
    obj->PeakY = uint16_t(y);
    obj->X = obj->XT = float(f.xc);
    obj->Y = obj->YT = float(f.yc);
    obj->Kind = ObjKind::New;
    return obj;
  }

  const TCCD& image_;
  uint8_t radius_;
  uint16_t saturation_;
  float sigma_limit_;
  double fit_rms_, min_fwhm_, max_fwhm_;
  bool aperture_sky_;  // annulus sky and every aperture pixel for the flux
  std::vector<Offset> disc_;
  std::vector<ptrdiff_t> disc_offsets_;  // the same disc within the pixel rows
};

}  // namespace

void TObjList::DetectObjects(const TCCD& image, uint8_t radius, uint16_t box,
                             TProgressWin* progress, uint16_t saturation, float sigma_limit,
                             unsigned threads) {
  if (image.Width == 0 || image.Height == 0) return;
  std::optional<BusyCursor> busy;
  if (progress) busy.emplace(progress->Ui());

  const SearchArea area = FindSearchArea(image.Width, image.Height, box, Settings);
  const Detector detector(image, radius, saturation, sigma_limit, Settings);

  // Blocks of rows are handed out in order; the calling thread works too and alone moves the
  // progress bar, by the rows finished when it starts one.
  constexpr int kBlockRows = 8;
  const int rows = area.y1 - area.y0 + 1;
  const int blocks = (rows + kBlockRows - 1) / kBlockRows;
  std::vector<Found> found(static_cast<size_t>(blocks));
  std::atomic<int> next_block{0}, rows_done{0};
  std::mutex failure_lock;
  std::exception_ptr failure;  // the first error of any thread, raised on the calling one
  auto work = [&](bool report) {
    try {
      for (int b; (b = next_block++) < blocks;) {
        const int first = area.y0 + b * kBlockRows;
        const int last = std::min(area.y1, first + kBlockRows - 1);
        for (int y = first; y <= last; ++y) {
          if (report && progress)
            progress->SetFraction(area.y1 > area.y0 ? double(rows_done) / (area.y1 - area.y0) : 0);
          detector.ScanRow(y, area.x0, area.x1, found[size_t(b)]);
          ++rows_done;
        }
      }
    } catch (...) {
      next_block = blocks;
      std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  {
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < std::min<unsigned>(threads, unsigned(blocks)); ++i)
      helpers.emplace_back(work, false);
    work(true);
  }
  if (failure) std::rethrow_exception(failure);
  for (Found& block : found)
    for (auto& obj : block) Add(std::move(obj));
}

}  // namespace qm

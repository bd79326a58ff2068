// detect: object detection on an image as the reduction runs it, one CSV line per object.
#include <iostream>
#include <string>

#include "command.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/settings.h"

namespace {

using qmtool::Fixed;

// qmtool detect FILE [--cfg FILE] [--threads N]: x, y are the centroid [pixel, 0-based, file
// grid], peak the peak signal-to-noise ratio, fwhm in pixels; in the detection's order.
int RunDetect(qmtool::Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  unsigned threads = 0;
  if (auto t = args.TakeOption("--threads")) {
    long long n = qmtool::ParseInt(*t, "threads");
    if (n < 0 || n > 1024) throw std::invalid_argument("threads must be 0..1024 (0: one per core)");
    threads = unsigned(n);
  }
  auto files = args.Positional(1, 1);
  qm::LoadImageOptions options = qm::LoadImageOptions::FromSettings();
  options.no_progress = true;
  qm::TCCD image;
  image.LoadImage(ui, files[0], options);

  const qm::TSettings& s = qm::Settings;
  qm::TObjList list;
  list.DetectObjects(image, s.ApertureRadius, 0, nullptr, s.Saturation, s.SigmaLimit, threads);

  std::string out = "x,y,peak,flux,background,snr,fwhm\n";
  for (size_t i = 0; i < list.Count(); ++i) {
    const qm::TCCDObj& o = *list[i].Measured();
    out += Fixed(o.X, 4) + ',' + Fixed(o.Y, 4) + ',' + Fixed(o.PeakSNR, 3) + ',' +
           Fixed(o.Flux, 3) + ',' + Fixed(o.Background, 3) + ',' + Fixed(o.SNR, 3) + ',' +
           Fixed(2.35482 * o.Sigma, 4) + '\n';
  }
  std::cout << out;
  return 0;
}

qmtool::Register detect{{"detect", "FILE [--cfg FILE] [--threads N]", RunDetect}};

}  // namespace

// fenwarde_view_paint [--frames N] [--case NAME] [--cpu]: ms per paint of a 3600 x 3600 survey-like image in a
// 1280 x 1024 viewport at 1, 6.25, 25, 100, 250, 800 and 1600 % and while scrolling at 100 %,
// bare and under the demo overlay (a square, grid lines, a camera rectangle, 500 labelled
// circles, all with shadows), against one QPainter drawImage of the same visible source
// rectangle. One core; the goals are 16 ms a frame with the overlay and 1.5 x the plain draw
// without it. --cpu counts the process's processor time (every thread's) instead of the clock's,
// which a shared machine's load disturbs less.
#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "fenwarde/kit/view/image_view.h"
#include "view/demo_overlay.h"

namespace {

// A 3600 x 3600 8-bit grey star field: sky noise and 4000 Gaussian stars.
fw::Image surveyImage() {
  constexpr int kSide = 3600;
  fw::BitmapLayout layout;
  layout.pixelsWide = layout.pixelsHigh = kSide;
  auto rep = std::make_shared<fw::BitmapRep>(layout);
  std::mt19937 random(7);
  std::normal_distribution<float> sky(40, 6);
  std::vector<float> pixels(size_t(kSide) * kSide);
  for (float& p : pixels) p = sky(random);
  std::uniform_real_distribution<float> where(0, kSide), flux(20, 2000), width(1.2f, 3.0f);
  for (int s = 0; s < 4000; ++s) {
    const float cx = where(random), cy = where(random), f = flux(random), w = width(random);
    for (int y = std::max(0, int(cy - 4 * w)); y < std::min(kSide, int(cy + 4 * w) + 1); ++y)
      for (int x = std::max(0, int(cx - 4 * w)); x < std::min(kSide, int(cx + 4 * w) + 1); ++x)
        pixels[size_t(y) * kSide + x] += f * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * w * w)) / (w * w);
  }
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      rep->rowData(0, y)[x] = uint8_t(std::clamp(pixels[size_t(y) * kSide + x], 0.0f, 255.0f));
  return fw::Image(rep);
}

struct Stats {
  double median, p95;
};

bool gCpuTime = false;

double nowMs() {
  if (!gCpuTime)
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

Stats measure(int frames, const std::function<void(int)>& frame) {
  std::vector<double> ms;
  frame(0);  // warm: halved copies, fonts
  for (int i = 1; i <= frames; ++i) {
    const double start = nowMs();
    frame(i);
    ms.push_back(nowMs() - start);
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(std::ceil(0.95 * double(ms.size()))) - 1)]};
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(
      argc, argv, "fenwarde_view_paint [--frames N] [--case 1|6.25|25|100|250|800|1600|scroll100] [--cpu]",
      {"--frames", "--case"}, {"--cpu"});
  const int frames = int(options.Number("--frames", 40));
  const std::string only = options.Text("--case", "");  // one case by name, for profiling
  gCpuTime = options.Has("--cpu");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const fw::Image image = surveyImage();
  // The plain draw's source: the same pixels in the same paint-ready format.
  QImage source(image.pixelsWide(), image.pixelsHigh(), QImage::Format_RGB32);
  for (int y = 0; y < source.height(); ++y) {
    const uint8_t* s = image.bitmapImageRep()->rowData(0, y);
    auto* d = reinterpret_cast<QRgb*>(source.scanLine(y));
    for (int x = 0; x < source.width(); ++x) d[x] = qRgb(s[x], s[x], s[x]);
  }

  fw::TavrelImageView view;
  view.resize(1280, 1024);
  view.show();
  QApplication::processEvents();
  view.setImage(image);
  QImage target(view.viewport()->size(), QImage::Format_RGB32);

  std::printf("%-10s %12s %12s %12s %12s %12s %10s %10s\n", "zoom", "bare_med", "bare_p95", "overlay_med",
              "overlay_p95", "drawImage", "bare/draw", "goal16ms");
  struct Case {
    const char* name;
    double zoom;
    bool scrolling;
  };
  const Case cases[] = {{"1", 1, false},     {"6.25", 6.25, false}, {"25", 25, false},  {"100", 100, false},
                        {"250", 250, false}, {"800", 800, false},   {"1600", 1600, false}, {"scroll100", 100, true}};
  for (const Case& c : cases) {
    if (!only.empty() && only != c.name) continue;
    view.setZoomPercent(c.zoom);
    view.scrollToPosition(5);
    const QPointF start = view.documentVisibleRect().topLeft();
    const auto paint = [&](int i) {
      if (c.scrolling) view.scrollPoint(start + QPointF(37 * i % 1200 - 600, 23 * i % 800 - 400));
      view.viewport()->render(&target);
    };
    const Stats bare = measure(frames, paint);
    std::optional<fwtool::DemoOverlay> overlay(std::in_place, view);
    const Stats overlaid = measure(frames, paint);
    overlay.reset();
    // One drawImage of the visible source rectangle into the same target.
    const Stats plain = measure(frames, [&](int i) {
      if (c.scrolling) view.scrollPoint(start + QPointF(37 * i % 1200 - 600, 23 * i % 800 - 400));
      const double z = view.getZoomFactor();
      const QRectF visible = view.visibleRect();
      const QRectF src(visible.x() / z, (view.frameSize().height() - visible.bottom()) / z, visible.width() / z,
                       visible.height() / z);
      const QRectF dst(visible.x() - view.documentVisibleRect().x(), view.documentVisibleRect().bottom() - visible.bottom(),
                       visible.width(), visible.height());
      QPainter p(&target);
      p.setRenderHint(QPainter::SmoothPixmapTransform, c.zoom <= 200);
      p.drawImage(dst, source, src);
    });
    std::printf("%-10s %12.2f %12.2f %12.2f %12.2f %12.2f %10.2f %10s\n", c.name, bare.median, bare.p95,
                overlaid.median, overlaid.p95, plain.median, bare.median / plain.median,
                overlaid.p95 <= 16 ? "met" : "missed");
  }
  return 0;
}

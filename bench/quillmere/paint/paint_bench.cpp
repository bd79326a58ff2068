// A night's series on the desktop: 25 image windows of 4096 x 4096 16-bit frames in the main
// window, each view 1280 x 1024. Prints ms per paint of the active view at zoom 0.125, 0.25, 1, 2
// and 4 and while scrolling, and the peak memory against the images' own pixel and display
// buffers (goals: at most 16 ms a paint; peak within 10 % of those buffers).
//
//   quillmere_paint_bench [--frames N] [--size PIXELS] [--paints N]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QMdiSubWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/bench_options.h"
#include "bench/quillmere/memory_use.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/ui/image_window.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/mdi_host.h"
#include "quillmere/ui/qt_user_interface.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::CurrentMegabytes;
using bench::PeakMegabytes;

// A frame like a real one, made in memory: sky with noise, a gradient and stars.
void MakeFrame(qm::TCCD& image, int size, uint32_t seed) {
  image.Resize(size, size);
  std::mt19937 rng(seed);
  for (int y = 0; y < size; ++y) {
    uint16_t* row = image.Row(y);
    for (int x = 0; x < size; ++x) {
      int v = 1000 + (x + y) / 64 + int(rng() % 64);
      if ((x * 7919 + y * 104729) % 40009 == 0) v += 20000;
      row[x] = uint16_t(v);
    }
  }
  image.FileName = "frame" + std::to_string(seed) + ".fits";
  image.FileType = qm::kFileFits;
  image.Loaded = true;
  image.AutoDisplayRange(false, 0, nullptr);
  image.RenderBitmap(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(argc, argv, "quillmere_paint_bench [--frames N] [--size PIXELS] [--paints N]",
                               {"--frames", "--size", "--paints"});
  const int frames = int(options.Number("--frames", 25)), size = int(options.Number("--size", 4096, 64)),
            paints = int(options.Number("--paints", 40));
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  qm::QtUserInterface ui;
  ui.SetAnswerer([](std::string_view, std::string_view) { return qm::ModalResult::No; });
  qm::Settings.CheckAtStart = false;
  const double before = CurrentMegabytes();
  for (int i = 0; i < frames; ++i) {
    qm::ImageSlots[size_t(i)] = std::make_unique<qm::TCCD>();
    MakeFrame(*qm::ImageSlots[size_t(i)], size, uint32_t(i + 1));
  }
  const double buffers =
      frames * (double(size) * size * (2 + (qm::UseGrayPalette() ? 1 : 4))) / (1024 * 1024);
  const double with_images = CurrentMegabytes();
  std::vector<qm::ImageWindow*> windows;
  {
    qm::MainWindow window(ui, {});
    window.resize(1400, 1200);
    window.show();
    for (int i = 0; i < frames; ++i) {
      auto* image = new qm::ImageWindow;
      window.Host()->AddChild(image);
      image->SetImage(i, QSize(1280, 1024));
      windows.push_back(image);
    }
    qm::ImageWindow* active = windows.back();
    auto* sub = qobject_cast<QMdiSubWindow*>(active->parentWidget());
    sub->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    sub->resize(sub->size() - active->View()->viewport()->size() + QSize(1280, 1024));
    QWidget* viewport = active->View()->viewport();
    std::printf("frames=%d size=%d view=%dx%d\n", frames, size, viewport->width(), viewport->height());
    // Painted into a picture of the view's size: the same paint the screen gets, exposed or not.
    QImage target(viewport->size(), QImage::Format_RGB32);
    auto time_paints = [&](const char* what, auto&& before_paint) {
      viewport->render(&target);  // the first paint after a zoom change is not the steady state
      const auto start = Clock::now();
      for (int p = 0; p < paints; ++p) {
        before_paint(p);
        viewport->render(&target);
      }
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      std::printf("paint %-14s %.2f ms\n", what, ms / paints);
    };
    for (float zoom : {0.125f, 0.25f, 1.0f, 2.0f, 4.0f}) {
      active->SetZoomLevel(zoom);
      const std::string name = "zoom " + std::to_string(zoom).substr(0, 5);
      time_paints(name.c_str(), [](int) {});
    }
    active->SetZoomLevel(1.0f);
    time_paints("scrolling z=1", [&](int p) { active->View()->ScrollBy(p % 2 ? -37 : 41, p % 2 ? -29 : 31); });
    active->SetZoomLevel(4.0f);
    time_paints("scrolling z=4", [&](int p) { active->View()->ScrollBy(p % 2 ? -37 : 41, p % 2 ? -29 : 31); });
    const double peak = PeakMegabytes();
    std::printf("memory before images %.0f MB, image buffers %.0f MB, with images %.0f MB\n", before,
                buffers, with_images);
    std::printf("peak %.0f MB: %.1f %% above the baseline plus the image buffers\n", peak,
                100.0 * (peak - before - buffers) / buffers);
    window.Host()->closeAllSubWindows();
  }
  qm::ReductionFinalize();
  return 0;
}

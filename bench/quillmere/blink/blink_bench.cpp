// A night's series blinking: 25 frames of 4096 x 4096 16-bit pixels, each with 3000 marked
// objects (moving, measured by hand and known, a third of them labelled), in one blink window
// whose view is 1280 x 1024. Prints the time to align the frames, ms per frame change (the step
// and the paint of the view) at zoom 0.25, 1 and 4, and the peak memory against the images' own
// pixel and display buffers (goals: at most 16 ms a frame change; peak within 10 % of those
// buffers).
//
//   quillmere_blink_bench [--frames N] [--size PIXELS] [--objects N] [--changes N]
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QMdiSubWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "bench/bench_options.h"
#include "bench/quillmere/memory_use.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/ui/blink_window.h"
#include "quillmere/ui/main_window.h"
#include "quillmere/ui/mdi_host.h"
#include "quillmere/ui/qt_user_interface.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

using bench::CurrentMegabytes;
using bench::PeakMegabytes;

// Sky with noise and a gradient; the stars are in the object list only.
void MakeFrame(qm::TCCD& image, int size, int index) {
  image.Resize(size, size);
  std::mt19937 rng(uint32_t(index + 1));
  for (int y = 0; y < size; ++y) {
    uint16_t* row = image.Row(y);
    for (int x = 0; x < size; ++x) row[x] = uint16_t(1000 + (x + y) / 64 + int(rng() % 64));
  }
  image.FileName = "frame" + std::to_string(index + 1) + ".fits";
  image.FileType = qm::kFileFits;
  image.ObsTime = 2460000.5 + index / 1440.0;
  image.Loaded = true;
  image.AutoDisplayRange(false, 0, nullptr);
  image.RenderBitmap(nullptr);
}

// The same objects in every frame, moved by the frame's pointing drift; a third of each kind
// that blink windows mark, the known ones labelled.
void MakeObjects(qm::TObjList& list, int size, int index, int count) {
  std::mt19937 rng(12345);
  const float drift_x = float(index % 5) * 3, drift_y = float(index % 3) * 2;
  static constexpr qm::ObjKind kKinds[] = {qm::ObjKind::Moving, qm::ObjKind::ByHand,
                                           qm::ObjKind::Known};
  for (int i = 0; i < count; ++i) {
    auto obj = std::make_unique<qm::TCCDObj>();
    obj->X = float(rng() % uint32_t(size - 40) + 20) + drift_x;
    obj->Y = float(rng() % uint32_t(size - 40) + 20) + drift_y;
    obj->Aperture = 6;
    obj->Kind = kKinds[i % 3];
    obj->Flux = obj->Kind == qm::ObjKind::Known ? 0.0f : float(100000 - i);
    if (obj->Kind == qm::ObjKind::Known) obj->Designation = "K24A" + std::to_string(i) + " (17.3)";
    list.Add(std::move(obj));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options(
      argc, argv,
      "quillmere_blink_bench [--frames N] [--size PIXELS] [--objects N] [--changes N]",
      {"--frames", "--size", "--objects", "--changes"});
  const int frames = int(options.Number("--frames", 25, 2));
  const int size = int(options.Number("--size", 4096, 64));
  const int objects = int(options.Number("--objects", 3000));
  const int changes = int(options.Number("--changes", 50));
  if (frames > qm::kMaxBlinkFrames) {
    std::cerr << "at most " << qm::kMaxBlinkFrames << " frames\n";
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  qm::QtUserInterface ui;
  ui.SetAnswerer([](std::string_view, std::string_view) { return qm::ModalResult::No; });
  qm::Settings.CheckAtStart = false;
  const double before = CurrentMegabytes();
  for (int i = 0; i < frames; ++i) {
    qm::ImageSlots[size_t(i)] = std::make_unique<qm::TCCD>();
    MakeFrame(*qm::ImageSlots[size_t(i)], size, i);
    qm::ObjListSlots[size_t(i)] = std::make_unique<qm::TObjList>();
    MakeObjects(*qm::ObjListSlots[size_t(i)], size, i, objects);
  }
  qm::LoadedImageCount = frames;
  const double buffers =
      frames * (double(size) * size * (2 + (qm::UseGrayPalette() ? 1 : 4))) / (1024 * 1024);
  {
    qm::MainWindow window(ui, {});
    window.resize(1400, 1200);
    window.show();
    const auto start = Clock::now();
    window.Run(qm::Cmd::BlinkImages);
    const double prepare = Milliseconds(start);
    qm::BlinkWindow* blink = window.BlinkWindows().at(0);
    blink->Timer().SetEnabled(false);
    auto* sub = qobject_cast<QMdiSubWindow*>(blink->parentWidget());
    sub->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    sub->resize(sub->size() - blink->View()->viewport()->size() + QSize(1280, 1024));
    QWidget* viewport = blink->View()->viewport();
    std::printf("frames=%d size=%d objects=%d view=%dx%d\n", frames, size, objects,
                viewport->width(), viewport->height());
    std::printf("blink images (align, order, mark) %.0f ms\n", prepare);
    // Painted into a picture of the view's size: the same paint the screen gets.
    QImage target(viewport->size(), QImage::Format_RGB32);
    for (float zoom : {0.25f, 1.0f, 4.0f}) {
      blink->SetZoomLevel(zoom);
      viewport->render(&target);
      const auto begin = Clock::now();
      for (int c = 0; c < changes; ++c) {
        blink->StepFrame(+1);
        viewport->render(&target);
      }
      std::printf("frame change zoom %-5s %.2f ms (%zu markings on the frame)\n",
                  std::to_string(zoom).substr(0, 4).c_str(), Milliseconds(begin) / changes,
                  blink->View()->Markings().size());
    }
    const double peak = PeakMegabytes();
    std::printf("memory before images %.0f MB, image buffers %.0f MB\n", before, buffers);
    std::printf("peak %.0f MB: %.1f %% above the baseline plus the image buffers\n", peak,
                100.0 * (peak - before - buffers) / buffers);
    window.Host()->closeAllSubWindows();
  }
  qm::ReductionFinalize();
  return 0;
}

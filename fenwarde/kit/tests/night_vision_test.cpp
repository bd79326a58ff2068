/*
 * Checks the night-vision fade, the XRandR gamma backend and two window sizing helpers. The
 * TavrelNightVision backend is a Borrowed wrapper, so the test still holds the FakeGamma and can
 * read every table written to it. Each nightVisionFade call is one step. The XrandrGamma tests use
 * a FakeCrtc whose ramp the test sets and whose writes land in a vector.
 */
#include "fenwarde/kit/widgets/night_vision.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QToolBar>
#include <cmath>

#include "fenwarde/kit/widgets/window_frames.h"

namespace fw {
namespace {

QApplication& App() {
  // argc and argv are static because QApplication keeps references to them for its whole life;
  // only the first call builds the object.
  static int argc = 1;
  static char name[] = "night_vision_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // lives until the process ends
  return *app;
}

// Owns nothing: the test keeps the fake to read what was written.
class Borrowed : public GammaBackend {
 public:
  explicit Borrowed(GammaBackend& b) : b_(b) {}
  std::string name() const override { return b_.name(); }
  bool read(GammaTables& t) override { return b_.read(t); }
  bool write(const GammaTables& t) override { return b_.write(t); }
  bool restore(const GammaTables& t) override { return b_.restore(t); }

 private:
  // This is a reference, so the FakeGamma must outlive both this wrapper and the TavrelNightVision
  // that owns it; the test declares the fake outside the block that holds the object.
  GammaBackend& b_;
};

void RunFade(TavrelNightVision& nv) {
  while (nv.fading()) nv.nightVisionFade();
}

TEST(NightVision, FadesGreenAndBlueDownIn41StepsAndBackFromZero) {
  App();
  FakeGamma fake;
  GammaTables saved;
  fake.read(saved);
  {
    TavrelNightVision nv(std::make_unique<Borrowed>(fake));
    nv.nightVisionModeChange();
    EXPECT_TRUE(nv.nightVisionModeMenuItem()->isChecked());  // at once, before the fade
    RunFade(nv);
    ASSERT_EQ(fake.written().size(), 41u);
    for (size_t k = 0; k < 41; ++k) {
      const GammaTables& t = fake.written()[k];
      for (size_t i : {1u, 128u, 255u}) {
        EXPECT_EQ(t[0][i], saved[0][i]);
        // Step k scales green and blue by (40 - k) / 40 and leaves red alone. At k = 0 it writes
        // the saved table, at k = 10 three quarters of it and at k = 40 zero, which is why there
        // are 41 writes.
        EXPECT_FLOAT_EQ(t[1][i], saved[1][i] * float(40 - k) / 40.0f) << k;
        EXPECT_FLOAT_EQ(t[2][i], saved[2][i] * float(40 - k) / 40.0f) << k;
      }
    }
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(fake.written().back()[1][i] + fake.written().back()[2][i], 0.0f);

    // Off in the middle of a fade-down starts again at zero and rises to the saved tables.
    nv.nightVisionModeChange();
    RunFade(nv);
    // On again and five steps in, so the fade is part-way down when the next toggle comes.
    nv.nightVisionModeChange();
    for (int i = 0; i < 5; ++i) nv.nightVisionFade();
    const size_t before = fake.written().size();
    nv.nightVisionModeChange();
    EXPECT_FALSE(nv.nightVisionModeMenuItem()->isChecked());
    RunFade(nv);
    // The first table after the toggle has green at zero, not at the part-faded level. From there,
    // 41 steps rise to the saved tables within float rounding.
    EXPECT_EQ(fake.written()[before][1][255], 0.0f);
    EXPECT_EQ(fake.written().size() - before, 41u);
    for (size_t c = 0; c < 3; ++c)
      for (size_t i = 0; i < 256; ++i) EXPECT_NEAR(fake.written().back()[c][i], saved[c][i], 1e-6);

    nv.nightVisionModeChange();  // on again, mid-fade when the object ends
    nv.nightVisionFade();
  }
  EXPECT_EQ(fake.written().back(), saved);  // the saved tables go back last
}

// A CRTC whose ramp the test sets; counts what is written.
class FakeCrtc : public CrtcGammaConnection {
 public:
  GammaRamp ramp;
  bool readable = true;
  std::vector<GammaRamp>* sets;
  explicit FakeCrtc(std::vector<GammaRamp>* s) : sets(s) {}
  bool get(GammaRamp& r) override {
    if (readable) r = ramp;
    return readable;
  }
  bool set(const GammaRamp& r) override {
    sets->push_back(r);
    return true;
  }
};

// Red and green rise evenly from 0 to 65535 and blue is half of that, so the channels differ; for
// n = 256, entry 255 is 65535 and its blue is 32767. n must be at least 2, since the step divides
// by n - 1.
GammaRamp LinearRamp(size_t n) {
  GammaRamp r;
  for (size_t i = 0; i < n; ++i) {
    const auto v = uint16_t(std::lround(65535.0 * double(i) / double(n - 1)));
    r.red.push_back(v);
    r.green.push_back(v);
    r.blue.push_back(uint16_t(v / 2));
  }
  return r;
}

TEST(XrandrGamma, ResamplesRampsOfAnySizeAndPutsBackTheRampAsRead) {
  for (size_t n : {256u, 1024u, 4096u}) {
    std::vector<GammaRamp> sets;
    auto crtc = std::make_unique<FakeCrtc>(&sets);
    crtc->ramp = LinearRamp(n);
    const GammaRamp original = crtc->ramp;
    XrandrGamma x(std::move(crtc));
    ASSERT_TRUE(x.usable()) << n;
    GammaTables t;
    ASSERT_TRUE(x.read(t));
    EXPECT_FLOAT_EQ(t[0][255], 1.0f);
    // Table entry 128 is expected to take the nearest ramp entry: for n = 1024, 128 × 1023 / 255 ≈
    // 513.5, which rounds to entry 514.
    EXPECT_NEAR(t[2][128], original.blue[size_t(std::lround(128.0 * double(n - 1) / 255.0))] / 65535.0, 1e-7);
    ASSERT_TRUE(x.write(t));
    ASSERT_EQ(sets.back().size(), n);
    // Sampling takes the nearest entry, so a round trip is off by at most half an entry's step.
    const double halfStep = 65535.0 / (2.0 * double(n - 1)) + 1.0;
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(sets.back().green[i], original.green[i], halfStep) << n << ' ' << i;
    ASSERT_TRUE(x.restore(t));
    // restore writes back the ramp exactly as it was read, not a resampled copy of the table.
    EXPECT_EQ(sets.back().red, original.red);
    EXPECT_EQ(sets.back().blue, original.blue);
  }
}

TEST(XrandrGamma, AnAllZeroOrUnreadableRampIsNoGammaServiceAndNothingIsWritten) {
  App();
  for (bool readable : {true, false}) {
    std::vector<GammaRamp> sets;
    auto crtc = std::make_unique<FakeCrtc>(&sets);
    crtc->ramp = LinearRamp(256);
    std::fill(crtc->ramp.red.begin(), crtc->ramp.red.end(), 0);
    std::fill(crtc->ramp.green.begin(), crtc->ramp.green.end(), 0);
    std::fill(crtc->ramp.blue.begin(), crtc->ramp.blue.end(), 0);
    crtc->readable = readable;
    auto x = std::make_unique<XrandrGamma>(std::move(crtc));
    EXPECT_FALSE(x->usable());
    {
      // With the unusable XrandrGamma, the object is expected to fall back to the backend named
      // filter, so neither a full fade nor the destructor ever reaches the CRTC.
      TavrelNightVision nv(std::move(x));
      EXPECT_EQ(nv.backend().name(), "filter");
      nv.nightVisionModeChange();
      RunFade(nv);
    }
    EXPECT_TRUE(sets.empty());
  }
}

TEST(WindowDepth, KeepsTheTopEdge) {
  App();
  QWidget w;
  w.setGeometry(100, 200, 300, 150);
  w.show();
  const int top = w.frameGeometry().top();
  // The frame becomes 260 high while its top edge stays put, so the window grows or shrinks at the
  // bottom.
  changeWindowDepth(&w, 260, false);
  EXPECT_EQ(w.frameGeometry().top(), top);
  EXPECT_EQ(w.frameGeometry().height(), 260);
  const QRect frame = w.frameGeometry();
  changeWindowDepth(&w, 260, false);  // the current height: nothing moves
  EXPECT_EQ(w.frameGeometry(), frame);
}

TEST(WindowDepth, ToolbarHeightIsZeroWithoutAVisibleToolbar) {
  App();
  QMainWindow w;
  w.resize(400, 300);
  w.show();
  EXPECT_EQ(toolbarHeight(&w), 0);
  QToolBar* bar = w.addToolBar("Tools");
  bar->addAction("Zoom");
  QCoreApplication::processEvents();
  EXPECT_EQ(toolbarHeight(&w), bar->height());
  bar->hide();
  EXPECT_EQ(toolbarHeight(&w), 0);
}

}  // namespace
}  // namespace fw

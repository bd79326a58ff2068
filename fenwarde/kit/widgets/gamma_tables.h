#pragma once
// The display's per-channel transfer tables (red, green, blue; 256 entries of 0..1) and the
// services that read and write them: the X server's CRTC gamma ramps, or a fake for tests. The
// in-app red filter lives with the widgets (night_vision.h).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fw {

using GammaTables = std::array<std::array<float, 256>, 3>;

class GammaBackend {
 public:
  virtual ~GammaBackend() = default;
  virtual std::string name() const = 0;
  // False when the tables cannot be read; nothing may then be written back from them.
  virtual bool read(GammaTables& tables) = 0;
  virtual bool write(const GammaTables& tables) = 0;
  // Puts back what `read` found at start (`saved` is what it returned).
  virtual bool restore(const GammaTables& saved) { return write(saved); }
};

// Records every table written; starts from (i/255)^(1/gamma), so scaling shows.
class FakeGamma : public GammaBackend {
 public:
  explicit FakeGamma(double gamma = 2.2);
  std::string name() const override { return "fake"; }
  bool read(GammaTables& tables) override;
  bool write(const GammaTables& tables) override;
  const std::vector<GammaTables>& written() const { return written_; }

 private:
  GammaTables current_;
  std::vector<GammaTables> written_;
};

// One CRTC's gamma ramps as the X server keeps them (16-bit entries, any size).
struct GammaRamp {
  std::vector<uint16_t> red, green, blue;
  size_t size() const { return red.size(); }
};

// The connection to the display's gamma service: the real one over XRandR, fakes in tests.
class CrtcGammaConnection {
 public:
  virtual ~CrtcGammaConnection() = default;
  virtual bool get(GammaRamp& ramp) = 0;  // false when there is no CRTC or no answer
  virtual bool set(const GammaRamp& ramp) = 0;
};

// The primary output's CRTC on the X display named by $DISPLAY (the first connected output with a
// CRTC when none is primary); null without a display or the RandR extension.
std::unique_ptr<CrtcGammaConnection> openX11CrtcGamma();

// Entry i of 256 from a ramp of N entries: entry round(i (N - 1) / 255).
GammaTables sampleRamp(const GammaRamp& ramp);
// A ramp of N entries from 256-entry tables, linearly interpolated.
GammaRamp interpolateRamp(const GammaTables& tables, size_t size);

// The CRTC's ramps. Usable only when the first read gives a ramp of size above 0 that is not all
// zero (Xvfb and some drivers answer zeros, which "restored" would be a black screen). The ramp
// read at start is written back as read.
class XrandrGamma : public GammaBackend {
 public:
  explicit XrandrGamma(std::unique_ptr<CrtcGammaConnection> connection);
  bool usable() const { return usable_; }
  std::string name() const override { return "xrandr"; }
  bool read(GammaTables& tables) override;
  bool write(const GammaTables& tables) override;
  bool restore(const GammaTables& saved) override;

 private:
  std::unique_ptr<CrtcGammaConnection> connection_;
  GammaRamp original_;
  bool usable_ = false;
};

}  // namespace fw

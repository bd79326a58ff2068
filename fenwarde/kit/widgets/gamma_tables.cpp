/*
 * Moves display gamma between 256-entry float tables per channel and the hardware ramp of an X11
 * CRTC. XrandrGamma reads the CRTC's ramp once at construction. It samples that ramp down to
 * tables for reads, interpolates tables up to the ramp's own length for writes, and sets the saved
 * ramp again to restore. It refuses all three when that first ramp was missing or malformed.
 * FakeGamma keeps tables in memory and records each write. openX11CrtcGamma picks the primary
 * output's CRTC, else the first connected output's.
 */
#include "fenwarde/kit/widgets/gamma_tables.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>

namespace fw {

FakeGamma::FakeGamma(double gamma) {
  for (auto& channel : current_)
    for (size_t i = 0; i < channel.size(); ++i) channel[i] = float(std::pow(double(i) / 255.0, 1.0 / gamma));
}

bool FakeGamma::read(GammaTables& tables) {
  tables = current_;
  return true;
}

bool FakeGamma::write(const GammaTables& tables) {
  current_ = tables;
  // Every write is kept in order, as well as becoming the current tables.
  written_.push_back(tables);
  return true;
}

GammaTables sampleRamp(const GammaRamp& ramp) {
  GammaTables tables{};
  const size_t n = ramp.size();
  // An empty ramp gives all-zero tables.
  if (n == 0) return tables;
  const std::vector<uint16_t>* channels[3] = {&ramp.red, &ramp.green, &ramp.blue};
  for (size_t c = 0; c < 3; ++c)
    for (size_t i = 0; i < 256; ++i) {
      // Takes the nearest ramp entry and scales it from 0..65535 to 0..1. With n = 1024 and i =
      // 128, round(128 × 1023 / 255) = 514.
      const size_t at = size_t(std::lround(double(i) * double(n - 1) / 255.0));
      tables[c][i] = float((*channels[c])[at] / 65535.0);
    }
  return tables;
}

GammaRamp interpolateRamp(const GammaTables& tables, size_t size) {
  GammaRamp ramp;
  std::vector<uint16_t>* channels[3] = {&ramp.red, &ramp.green, &ramp.blue};
  for (size_t c = 0; c < 3; ++c) {
    channels[c]->resize(size);
    for (size_t j = 0; j < size; ++j) {
      // Maps ramp slot j to a fractional table position. The index is capped at 254 so i + 1 stays
      // in range; the last slot (at = 255) then gets t = 1 and takes entry 255 exactly.
      const double at = size > 1 ? double(j) * 255.0 / double(size - 1) : 0.0;
      const size_t i = std::min<size_t>(size_t(at), 254);
      const double t = at - double(i);
      const double v = tables[c][i] * (1 - t) + tables[c][i + 1] * t;
      (*channels[c])[j] = uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
    }
  }
  return ramp;
}

XrandrGamma::XrandrGamma(std::unique_ptr<CrtcGammaConnection> connection) : connection_(std::move(connection)) {
  // Any failure here leaves usable_ false, so read, write and restore all return false.
  if (!connection_ || !connection_->get(original_) || original_.size() == 0) return;
  const auto nonZero = [](const std::vector<uint16_t>& v) {
    return std::any_of(v.begin(), v.end(), [](uint16_t x) { return x != 0; });
  };
  // The three channels must be the same length and not all zero.
  usable_ = original_.green.size() == original_.size() && original_.blue.size() == original_.size() &&
            (nonZero(original_.red) || nonZero(original_.green) || nonZero(original_.blue));
}

bool XrandrGamma::read(GammaTables& tables) {
  if (!usable_) return false;
  tables = sampleRamp(original_);
  return true;
}

bool XrandrGamma::write(const GammaTables& tables) {
  return usable_ && connection_->set(interpolateRamp(tables, original_.size()));
}

// Sets the ramp read at construction; the tables passed in are ignored.
bool XrandrGamma::restore(const GammaTables&) { return usable_ && connection_->set(original_); }

namespace {

class X11CrtcGamma : public CrtcGammaConnection {
 public:
  X11CrtcGamma(Display* display, RRCrtc crtc) : display_(display), crtc_(crtc) {}
  // Owns the display connection that openX11CrtcGamma opened.
  ~X11CrtcGamma() override { XCloseDisplay(display_); }

  bool get(GammaRamp& ramp) override {
    const int size = XRRGetCrtcGammaSize(display_, crtc_);
    if (size <= 0) return false;
    XRRCrtcGamma* gamma = XRRGetCrtcGamma(display_, crtc_);
    if (!gamma) return false;
    ramp.red.assign(gamma->red, gamma->red + gamma->size);
    ramp.green.assign(gamma->green, gamma->green + gamma->size);
    ramp.blue.assign(gamma->blue, gamma->blue + gamma->size);
    // The ramp is copied out before Xrandr's buffer is freed.
    XRRFreeGamma(gamma);
    return true;
  }

  bool set(const GammaRamp& ramp) override {
    XRRCrtcGamma* gamma = XRRAllocGamma(int(ramp.size()));
    if (!gamma) return false;
    std::copy(ramp.red.begin(), ramp.red.end(), gamma->red);
    std::copy(ramp.green.begin(), ramp.green.end(), gamma->green);
    std::copy(ramp.blue.begin(), ramp.blue.end(), gamma->blue);
    XRRSetCrtcGamma(display_, crtc_, gamma);
    XRRFreeGamma(gamma);
    // XSync waits until the server has handled the request before returning.
    XSync(display_, False);
    return true;
  }

 private:
  Display* display_;
  RRCrtc crtc_;
};

}  // namespace

std::unique_ptr<CrtcGammaConnection> openX11CrtcGamma() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  int event_base = 0, error_base = 0;
  RRCrtc crtc = None;
  if (XRRQueryExtension(display, &event_base, &error_base)) {
    const Window root = DefaultRootWindow(display);
    if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, root)) {
      const auto crtcOf = [&](RROutput output) -> RRCrtc {
        XRROutputInfo* info = XRRGetOutputInfo(display, res, output);
        if (!info) return None;
        // Only a connected output's CRTC is taken.
        const RRCrtc c = info->connection == RR_Connected ? info->crtc : None;
        XRRFreeOutputInfo(info);
        return c;
      };
      if (const RROutput primary = XRRGetOutputPrimary(display, root)) crtc = crtcOf(primary);
      // Falls back to scanning every output when the primary has no usable CRTC.
      for (int i = 0; crtc == None && i < res->noutput; ++i) crtc = crtcOf(res->outputs[i]);
      XRRFreeScreenResources(res);
    }
  }
  // Without RandR or a connected output, the display is closed and no connection is returned.
  if (crtc == None) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<X11CrtcGamma>(display, crtc);
}

}  // namespace fw

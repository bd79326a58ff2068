#pragma once
// Circular Gaussian profile of a star and its Levenberg-Marquardt fit:
//   f(x, y) = B + A exp(-((x - x0)^2 + (y - y0)^2) / w^2),  w = 1.41421 sigma.
#include <cstdint>
#include <functional>

namespace qm {

struct PsfParams {
  double background;  // B [ADU]
  double amplitude;   // A, peak above the background [ADU]
  double xc, yc;      // centre [pixel, 0-based]
  double sigma;       // [pixel]; FWHM = 2.35482 sigma
};

struct PsfFit {
  PsfParams params;  // the fit, or the start values when it failed
  double quality;    // mean |f - pixel| over the window / |amplitude|; +inf when amplitude is 0
  bool converged;
};

// Pixel value at (x, y); called only inside the image.
using PixelReader = std::function<uint16_t(int x, int y)>;

// Fits the profile to the pixels within `radius` of the start pixel (x, y) of a width x height
// image, all with unit weight. The fit fails, and the start values come back, when its centre
// leaves the square of half-side `radius` around (x, y), when it has not settled after 1000
// steps, or when a step meets a singular system. Keeps no state between calls.
PsfFit FitPSF(const PixelReader& pixel, int width, int height, int x, int y, int radius,
              const PsfParams& start);

double GaussProfile(double sigma, double background, double amplitude, double x0, double y0,
                    double x, double y);

}  // namespace qm

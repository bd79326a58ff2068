#pragma once
// Pixel-level measurements around a point of an image: local sky background and noise, the
// background-subtracted flux in a circular aperture, and a first centroid and radius of a star.
// Pixels are read through TCCD::GetPixel, so points outside the image read 0; the background
// estimators skip samples of 0 (missing data).
#include <cstdint>
#include <optional>

namespace qm {

class TCCD;

struct AreaStats {
  double noise;       // mean deviation below the background [ADU]; 1.0 when none can be formed
  double background;  // sky level [ADU]; 0 when every sample is missing
};

// Sky around (x, y) [pixel] for an aperture of radius r [pixel].
// Square ring: the upper median of the two square rings at Chebyshev distance r + 2 and r + 3
// (corners left out).
AreaStats RingBackground(const TCCD& image, int x, int y, int r);
// The same sky for a peak pixel of value `peak` [ADU], or nothing where a bound on the sky
// shows, with less work, that (peak - background) / noise < limit; always the sky for a limit
// of 0 or less. Detection asks this of every local maximum.
std::optional<AreaStats> RingBackgroundUnlessFaint(const TCCD& image, int x, int y, int r,
                                                   uint16_t peak, double limit);
// Annulus: the mean of the central 60 % of the samples of a square frame from distance r + 1
// outwards, Round((r + 1.1) / 4 + 1.5) pixels thick.
AreaStats AnnulusBackground(const TCCD& image, int x, int y, int r);
// The ring when `ring` is set, else the annulus.
AreaStats AreaStatistics(const TCCD& image, int x, int y, bool ring, int r);

struct ApertureMeasure {
  double flux;  // sum of (pixel - background) x weight [ADU]
  double snr;   // flux / sqrt(noise^2 n + flux); 0 when no pixel or no positive flux
};

// Flux in the circle of radius r around (xc, yc) [pixel]; a pixel at distance d weighs
// min(r - d, 1) when r - d > 0. Pixels below the background enter only with `count_all`.
ApertureMeasure ApertureFlux(const TCCD& image, uint8_t r, bool count_all, double noise,
                             double background, double xc, double yc);

struct StarCentroid {
  double xc, yc;  // centroid [pixel]
  double radius;  // mean distance of the excess from (x, y) [pixel]; 1/6 when there is none
};

// Centroid of the 3 x 3 block around the pixel (x, y), each pixel weighed by its excess over the
// smallest pixel of the disc of radius r. Depends on nothing but those pixels.
StarCentroid MeasureStar(const TCCD& image, int x, int y, uint8_t r);

}  // namespace qm

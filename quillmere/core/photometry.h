#pragma once
// Magnitudes from aperture fluxes and the photometric zero point of an image.
#include <optional>

#include "quillmere/core/objects.h"

namespace qm {

// -2.5 log10(flux) + zero_point [mag]; the zero point itself for flux <= 0.
float FluxToMag(float flux, double zero_point);
// ln(a / b) / ln 2.5
double LogRatio25(double a, double b);
// Magnitude error of a flux with the given signal-to-noise ratio: ln(1 + 1/snr) / ln 2.5 [mag];
// 9.9 for snr <= 0.
float MagError(float snr);
// Sets obj.Mag from its flux and the zero point and returns obj.dMag = obj.Mag - star.Mag.
float SetMagResidual(TCCDObj& obj, const TObj& star, double zero_point);

struct PhotometryResult {
  // Catalogue minus instrumental magnitude, mean over the stars used; empty when no reference
  // star could be used (then every measured object's Mag is kNoMagnitude).
  std::optional<double> zero_point;
  int used = 0;             // reference stars in the last zero point
  int reference_count = 0;  // objects of kind Reference in the image list
};

// Zero point of an image from its reference stars (kind Reference, matched to catalogue[CatIndex])
// with rejection of stars whose residual exceeds `limit` [mag] and re-admission of those within
// 0.56 limit. Catalogue stars without a magnitude or with NoPhot stay out; NoPhot marks are
// dropped when fewer than two stars are left. Sets Mag of every measured object, dMag and
// UsePhotometry of the reference stars, and image.MeanDMag. Throws std::out_of_range for a
// CatIndex outside the catalogue.
PhotometryResult PhotometricReduction(TObjList& catalogue, TObjList& image, float limit);

}  // namespace qm

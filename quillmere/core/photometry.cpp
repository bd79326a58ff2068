/*
 * Turns aperture fluxes into magnitudes and fixes an image's zero point from its reference stars.
 * PhotometricReduction pairs each measured Reference object with catalogue[CatIndex]. In up to
 * four passes it recomputes instrumental magnitudes and averages catalogue minus instrumental over
 * the stars in use. Each star's residual then decides whether it is used in the next pass, and the
 * per-star flags carry that state between passes.
 */
#include "quillmere/core/photometry.h"

#include <cmath>
#include <vector>

namespace qm {

float FluxToMag(float flux, double zero_point) {
  if (flux <= 0) return float(zero_point);
  return float(-2.5 * std::log10(double(flux)) + zero_point);
}

double LogRatio25(double a, double b) { return std::log(a / b) / std::log(2.5); }

float MagError(float snr) {
  if (snr <= 0) return 9.9f;
  // For snr 10: ln(1.1) / ln 2.5 = 0.104 mag.
  return float(LogRatio25(1.0 / snr + 1, 1));
}

float SetMagResidual(TCCDObj& obj, const TObj& star, double zero_point) {
  obj.Mag = FluxToMag(obj.Flux, zero_point);
  obj.dMag = obj.Mag - star.Mag;
  return obj.dMag;
}

namespace {

struct ReferenceStar {
  TCCDObj* obj;
  TObj* star;  // its catalogue star
  bool use = true;
  bool excluded = false;  // no catalogue magnitude, or NoPhot; stays once set
};

void SetMagnitudes(TObjList& list, double zero_point) {
  for (size_t i = 0; i < list.Count(); ++i)
    if (TCCDObj* m = list[i].Measured()) m->Mag = FluxToMag(m->Flux, zero_point);
}

}  // namespace

PhotometryResult PhotometricReduction(TObjList& catalogue, TObjList& image, float limit) {
  std::vector<ReferenceStar> refs;
  for (size_t i = 0; i < image.Count(); ++i) {
    TCCDObj* m = image[i].Measured();
    if (m && m->Kind == ObjKind::Reference)
      refs.push_back({m, &catalogue.At(size_t(m->CatIndex))});
  }
  PhotometryResult result;
  result.reference_count = int(refs.size());

  double zero_point = 0, residual_sum = 0;
  int used = 0;
  for (int pass = 0;; ++pass) {
    // Magnitudes with zero point 0 are instrumental, so the mean difference below is the zero
    // point itself.
    SetMagnitudes(image, 0);
    double sum = 0;
    used = 0;
    for (ReferenceStar& r : refs) {
      // Exclusion is checked anew each pass, so stars whose NoPhot was cleared below are not
      // dropped again.
      if (!MagnitudeKnown(r.star->Mag) || r.star->NoPhot == 1) r.excluded = true;
      bool in = r.use && !r.excluded;
      r.obj->UsePhotometry = in;
      if (in) {
        sum += r.star->Mag - r.obj->Mag;
        ++used;
      }
    }
    // Catalogue 12.0 against instrumental -8.5 gives 20.5.
    zero_point = used > 0 ? sum / used : 0;
    if (pass == 0 && used < 2) {
      for (size_t i = 0; i < catalogue.Count(); ++i) catalogue[i].NoPhot = 0;
      for (ReferenceStar& r : refs) r.excluded = false;
    }
    residual_sum = 0;
    bool changed = false;
    int flagged = 0;
    for (ReferenceStar& r : refs) {
      float residual = std::fabs(SetMagResidual(*r.obj, *r.star, zero_point));
      if (r.obj->UsePhotometry) residual_sum += residual;
      // Pass 0 rejects residuals above limit, pass 1 only adds back rejected stars within 0.56
      // limit, and later passes keep the flags.
      bool next = pass == 0   ? residual <= limit
                  : pass == 1 ? r.use || residual < 0.56f * limit  // re-admission
                              : r.use;
      if (r.excluded) next = false;
      changed |= next != r.use;
      flagged += next;
      r.use = next;
    }
    // Ends when no flag moved, when fewer than three stars would be used, or after the fourth
    // pass.
    if (!changed || flagged < 3 || pass + 1 >= 4) break;
  }

  result.used = used;
  image.MeanDMag = used > 0 ? float(residual_sum / used) : 0;
  if (used > 0) {
    result.zero_point = zero_point;
    SetMagnitudes(image, zero_point);
  } else {
    // No star fixed the zero point: the magnitudes are unknown, not relative to 0.
    for (size_t i = 0; i < image.Count(); ++i) {
      if (TCCDObj* m = image[i].Measured()) {
        m->Mag = kNoMagnitude;
        if (m->Kind == ObjKind::Reference) m->dMag = 999;
      }
    }
  }
  return result;
}

}  // namespace qm

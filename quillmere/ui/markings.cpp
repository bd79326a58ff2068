/*
 * Turns an object list into drawing geometry in zoomed pixels. Place walks the kinds switched on
 * in MarkShown or MarkBlink and gives each object of those kinds a symbol, a colour, a label
 * position inside the picture and, on image windows, a reference star's residual end through the
 * plate solution. The two public placers differ only in their offset and that blink flag.
 * PlaceCatalogOverlay is separate and reads only Colors[0] from the settings.
 */
#include "quillmere/ui/markings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/settings.h"

namespace qm {
namespace {

// The platform's rounding: halves to even.
int Round(double value) { return int(std::nearbyint(value)); }

// Blink frames share Colors[1] among unidentified detections, stars and reference stars; only
// moving, hand-measured and known objects get their own colour.
uint32_t BlinkColor(ObjKind kind) {
  const auto& c = Settings.Colors;
  switch (kind) {
    case ObjKind::Moving: return uint32_t(c[5]);
    case ObjKind::ByHand: return uint32_t(c[6]);
    case ObjKind::Known: return uint32_t(c[0]);
    default: return uint32_t(c[1]);
  }
}

// A reference star without photometry (NoPhot) takes Colors[4]; a value outside the named kinds
// falls back to Colors[0].
uint32_t KindColor(ObjKind kind, const TObj& obj) {
  const auto& c = Settings.Colors;
  switch (kind) {
    case ObjKind::New: return uint32_t(c[1]);
    case ObjKind::Stationary: return uint32_t(c[2]);
    case ObjKind::Reference: return uint32_t(obj.NoPhot ? c[4] : c[3]);
    case ObjKind::Moving: return uint32_t(c[5]);
    case ObjKind::ByHand: return uint32_t(c[6]);
    case ObjKind::Known: return uint32_t(c[0]);
  }
  return uint32_t(c[0]);
}

// The end of the residual vector of a reference star, or nothing without a plate or residual.
std::optional<std::pair<int, int>> ResidualEnd(const TObj& obj, const TCCD& image, float zoom) {
  const TCCDObj* measured = obj.Measured();
  if (!measured || !image.HasPlateSolution() || !Settings.MarkResid || Settings.ResidScale <= 0)
    return std::nullopt;
  double dra = measured->dRA, ddec = measured->dDec;
  const double length = std::hypot(dra, ddec), limit = 2.0 * Settings.PosResidual;
  // A residual longer than twice PosResidual is cut to that length in the same direction: with
  // PosResidual 1, (3, 4) of length 5 becomes (1.2, 1.6); the length > 0 test guards the division.
  if (length > limit && length > 0) {
    dra *= limit / length;
    ddec *= limit / length;
  }
  dra *= Settings.ResidScale;
  ddec *= Settings.ResidScale;
  // The offsets are applied as arcseconds: Dec gains ddec / 3600 and RA gains dra / (15 * 3600 *
  // cos Dec), so at cos Dec 0 there is no vector.
  const double cos_dec = std::cos(obj.Dec * M_PI / 180.0);
  if (cos_dec == 0) return std::nullopt;
  const PlateModels plate{image.PlateX, image.PlateY};
  const PlateCentre centre{image.Width / 2.0, image.Height / 2.0, image.CenterRA,
                           image.CenterDec};
  const std::optional<Pixel> end = RaDecToPixel(plate, centre, obj.RA + dra / (15 * 3600 * cos_dec),
                                                obj.Dec + ddec / 3600);
  if (!end) return std::nullopt;
  return std::pair<int, int>{Round(end->x * zoom + zoom / 2), Round(end->y * zoom + zoom / 2)};
}

// The markings of the kinds `shown`, drawn from (`left`, `top`); image windows colour each kind
// with its own setting and add residual vectors, blink frames do neither.
std::vector<Marking> Place(const TObjList& list, const TCCD& image, float zoom, int left, int top,
                           int width, int height, bool blink,
                           const std::function<TextSize(const std::string&)>& measure) {
  const std::array<bool, 6>& shown = blink ? Settings.MarkBlink : Settings.MarkShown;
  std::vector<Marking> out;
  // Looping over kinds on the outside groups the output by kind, keeping list order only within a
  // kind; the list is scanned once per shown kind.
  for (int k = 0; k <= 5; ++k) {
    if (!shown[size_t(k)]) continue;
    const ObjKind kind = ObjKind(k);
    for (size_t i = 0; i < list.Count(); ++i) {
      const TObj& obj = list[i];
      if (obj.Kind != kind) continue;
      // Centres sit mid-pixel and Round halves to even: at zoom 1, x 10 gives 10.5, rounded to 10,
      // while x 11 gives 11.5, rounded to 12. Size is the zoomed aperture plus one: aperture 3 at
      // zoom 2 gives 7.
      Marking m{kind, blink ? BlinkColor(kind) : KindColor(kind, obj),
                left + Round(obj.X * zoom + zoom / 2), top + Round(obj.Y * zoom + zoom / 2),
                Round(obj.Aperture * zoom) + 1, kind == ObjKind::Known, obj.Designation, 0, 0,
                std::nullopt};
      if (!m.label.empty()) {
        const TextSize text = measure(m.label);
        // The label is centred on the symbol, then kept with its right edge at most width - 1 and
        // its left at least 1: cx 10 with a 30-pixel label gives -5, raised to 1.
        m.label_x = std::max(1, std::min(m.cx - text.width / 2, width - 1 - text.width));
        const int above = m.cy - m.size - text.height, below = m.cy + m.size;
        // Known objects label below unless within 20 pixels of the bottom; others label above
        // unless within 20 pixels of the top.
        if (kind == ObjKind::Known)
          m.label_y = m.cy > height - 20 ? above : below;
        else
          m.label_y = m.cy < 20 ? below : above;
      }
      if (kind == ObjKind::Reference && !blink) m.residual_end = ResidualEnd(obj, image, zoom);
      out.push_back(std::move(m));
    }
  }
  return out;
}

}  // namespace

std::vector<Marking> PlaceMarkings(const TObjList& list, const TCCD& image, float zoom,
                                   int width, int height,
                                   const std::function<TextSize(const std::string&)>& measure) {
  return Place(list, image, zoom, 0, 0, width, height, false, measure);
}

std::vector<Marking> PlaceBlinkMarkings(const TObjList& list, const TCCD& image, float zoom,
                                        int left, int top, int width, int height,
                                        const std::function<TextSize(const std::string&)>& measure) {
  return Place(list, image, zoom, left, top, width, height, true, measure);
}

CatalogOverlay PlaceCatalogOverlay(const TObjList& stars, int offset_x, int offset_y, int capture_radius,
                                   float mag_limit, float zoom) {
  CatalogOverlay overlay;
  overlay.color = uint32_t(Settings.Colors[0]);
  auto cross = [&](int cx, int cy, int back, int ahead) {
    overlay.lines.push_back({cx, cy - back, cx, cy + ahead});
    overlay.lines.push_back({cx - back, cy, cx + ahead, cy});
  };
  for (size_t i = 0; i < stars.Count(); ++i) {
    const TObj& star = stars[i];
    if (star.Mag > mag_limit) continue;
    const int cx = int(std::lround((offset_x + star.XT) * zoom));
    const int cy = int(std::lround((offset_y + star.YT) * zoom));
    // Limit 12, magnitude 10 and capture radius 8 give (0.2 + 1) * 8 = 9.6, radius 10; lround
    // rounds halves away from zero, unlike Round.
    const int r = int(std::lround(((mag_limit - star.Mag) * 0.1 + 1.0) * capture_radius));
    overlay.circles.push_back({cx, cy, r});
    cross(cx, cy, 1, 1);
  }
  // The origin cross is added even when no star passes the limit.
  cross(int(std::lround(offset_x * zoom)), int(std::lround(offset_y * zoom)), 4, 4);
  return overlay;
}

}  // namespace qm

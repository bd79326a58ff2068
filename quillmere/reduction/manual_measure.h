#pragma once
// The manual measurement of an image window: a click on a solved image measures the object
// there (or picks the nearest detection with Alt), and once the user has verified it, the
// observation goes into the report, the log and the image's object list. No windows: the
// desktop and the harness feed it the click and the modifiers.
#include <memory>
#include <optional>
#include <string>

#include "quillmere/core/objects.h"

namespace qm {

class TCCD;

// The verification dialog's caption for a measurement by hand.
inline constexpr const char* kManualVerifyCaption = "Verify Object";

// Modifier keys held at the release.
struct MeasureKeys {
  bool alt = false, ctrl = false, shift = false;
};

struct ManualMeasurement {
  TCCDObj* obj = nullptr;           // the object measured: `fresh`, or a detection of the list
  std::unique_ptr<TCCDObj> fresh;  // a new object, not in the list until accepted
};

enum class MeasureOutcome {
  NotApplicable,  // nothing happens: no detections, no plate, or a click off the image
  Refused,        // a beep: nothing measurable there
  Measured,
};

// Measures at image pixel (x, y) of `image` with object list `list`. Normal mode takes the
// brightest pixel within ApertureRadius of the click (the first of equal ones) and fits its
// profile; Ctrl measures a faint object at the click itself (Ctrl+Shift: the clicked pixel is
// the centre, no fit, FitRMS -99.99); Alt on an image that is no stack picks the nearest
// detection. BkGround set measures the background again over an annulus. A stack made by adding
// has its flux scaled to one exposure. Position by the plate (reference pixel at the image
// centre), magnitude by the image's zero point, errors from the list's mean residuals.
MeasureOutcome MeasureAt(const TCCD& image, TObjList& list, int x, int y, MeasureKeys keys,
                         ManualMeasurement& result);

// The flux of the aperture at (x, y) with the stack correction, and its noise; for the cursor
// read-out's magnitude.
struct CursorFlux {
  double flux, noise;
};
CursorFlux FluxAt(const TCCD& image, int x, int y);

// The verified measurement: residuals against the orbit of `designation`, kind ByHand, the
// report record (saved), the log lines ("Position added manually:" and the object's details),
// and a new object joins `list`. Uses the globals Report, Log and OrbitDatabase.
void AcceptMeasurement(const TCCD& image, TObjList& list, ManualMeasurement& measured,
                       const std::string& designation, char note);

}  // namespace qm

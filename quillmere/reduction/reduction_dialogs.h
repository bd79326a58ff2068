#pragma once
// Everything the data reduction asks of a person or tells the main window, without a window:
// the field-centre entry, the match-error and alignment dialogs, the verification of each
// moving object, the results grid and the main window's redraw and enable callbacks. The
// desktop implements it with windows; ScriptedReductionDialogs (scripted_dialogs.h) answers
// from an answers script for the harness and the tests.
#include <optional>
#include <string>
#include <vector>

#include "quillmere/reduction/match_recovery.h"
#include "quillmere/reduction/results_grid.h"
#include "quillmere/reduction/series_objects.h"

namespace qm {

class TCCD;

struct FieldCentre {
  double ra_h;     // [h]
  double dec_deg;  // [deg]
};

// How the match-error dialog closed.
enum class MatchChoice { Manual, Automatic, Present, Cancel };
struct MatchErrorAnswer {
  MatchChoice choice = MatchChoice::Cancel;
  int stars = 0;  // with Automatic: the number of stars, 10..9999
};

// What the alignment dialog starts from: the catalogue projected from these values and moved by
// the overlay offset lands on image 0.
struct AlignmentRequest {
  const TCCD* image = nullptr;    // image 0
  TObjList* catalogue = nullptr;  // reference stars; aligned on OK
  TObjList* detections = nullptr;  // object list of image 0
  double ra_h = 0, dec_deg = 0;   // field centre
  float distortion = 0;
  float mag_limit = 17.0f;        // [mag]
  float position_angle = 0;       // [deg]
  float focal_length = 0;         // [mm]
  float capture_radius = 0;       // [pixel]
};

// One image of an object to verify: the image, the object on it and its list's shift (C0, C3).
struct VerifyFrame {
  const TCCD* image = nullptr;
  const TCCDObj* obj = nullptr;
  double shift_x = 0, shift_y = 0;  // [pixel]
};

// Verification of one moving object.
enum class Verdict { Accept, Reject, Cancel };
struct VerifyAnswer {
  Verdict verdict = Verdict::Reject;
  std::string designation;  // with Accept: 5 to 8 characters, trimmed
  char note = ' ';          // note code, ' ' for none
};

class ReductionDialogs {
 public:
  virtual ~ReductionDialogs() = default;

  // The position-entry dialog, preset with `preset`; nothing when cancelled.
  virtual std::optional<FieldCentre> EnterPosition(const FieldCentre& preset) = 0;
  // The match-error dialog for the image that could not be reduced.
  virtual MatchErrorAnswer MatchError(const MatchErrorInfo& info) = 0;
  // The manual alignment; true on OK, when the catalogue carries aligned positions (FitAlignment
  // in match_recovery.h does the fit), false on Cancel.
  virtual bool AlignCatalogue(const AlignmentRequest& request) = 0;
  // The verification dialog for moving object `number` (from 1) of `count`; `caption` is the
  // dialog's caption. A desktop dialog refuses a designation outside 5..8 characters itself.
  // `frames` holds the object on each image, in image order.
  virtual VerifyAnswer Verify(const TMoverInfo& mover, const std::vector<VerifyFrame>& frames,
                              int number, int count, const std::string& caption) = 0;

  // The results grid: hide it and clear its rows; set one row (from 1) and show it.
  virtual void ClearResults() = 0;
  virtual void SetResultsRow(int row, const ResultsRow& values, bool place) = 0;

  // The main window's callbacks: redraw the overlays (`reset` forgets the old markings,
  // `repaint` repaints the image windows) and enable the menu items after a change.
  virtual void RedrawOverlays(bool reset, bool repaint) = 0;
  virtual void EnableMenuItems() = 0;
};

}  // namespace qm

/*
 * Turns the reduction's dialog requests into Qt forms over the parent window. Each form runs
 * through Run, so a test hook can answer it instead of exec, and its result becomes the
 * reduction's answer. Results, redraw and enable requests go straight to the results window and to
 * the constructor's callbacks.
 */
#include "quillmere/ui/qt_reduction_dialogs.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include "quillmere/ui/image_window.h"
#include "quillmere/ui/match_dialogs.h"
#include "quillmere/ui/position_dialogs.h"
#include "quillmere/ui/qt_user_interface.h"
#include "quillmere/ui/results_window.h"
#include "quillmere/ui/verify_form.h"

namespace qm {

QtReductionDialogs::QtReductionDialogs(QWidget* parent, UserInterface& ui, ResultsWindow& results,
                                       std::function<void(bool, bool)> redraw, std::function<void()> enable,
                                       std::function<ImageWindow*(const TCCD*)> window_of)
    : parent_(parent), ui_(ui), results_(results), redraw_(std::move(redraw)), enable_(std::move(enable)),
      window_of_(std::move(window_of)) {}

// Without the hook each form runs modally with exec. With the hook, the hook gets the same form
// and its return value stands as the result code.
int QtReductionDialogs::Run(QDialog& dialog) { return run ? run(dialog) : dialog.exec(); }

std::optional<FieldCentre> QtReductionDialogs::EnterPosition(const FieldCentre& preset) {
  RaDeForm form(parent_);
  form.SetPosition(preset.ra_h, preset.dec_deg);
  // Any result other than Accepted, including one from the hook, gives no position.
  if (Run(form) != QDialog::Accepted) return std::nullopt;
  return FieldCentre{form.RA, form.Dec};
}

MatchErrorAnswer QtReductionDialogs::MatchError(const MatchErrorInfo& info) {
  RefStarErrorForm form(info, parent_);
  // The result code is not used: the form's own answer holds the choice however the dialog closed.
  Run(form);
  return form.Answer();
}

bool QtReductionDialogs::AlignCatalogue(const AlignmentRequest& request) {
  // Without the lookup callback, every request counts as having no window.
  ImageWindow* window = window_of_ ? window_of_(request.image) : nullptr;
  if (!window) {  // nothing to align the overlay on
    Beep(BeepKind::Default);
    return false;
  }
  // The overlay is drawn on this window: it comes to the front and takes the focus.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()); sub && sub->mdiArea())
    sub->mdiArea()->setActiveSubWindow(sub);
  window->setFocus();
  AlignForm form(request, window, ui_, parent_);
  return Run(form) == QDialog::Accepted;
}

VerifyAnswer QtReductionDialogs::Verify(const TMoverInfo& mover, const std::vector<VerifyFrame>& frames, int,
                                        int, const std::string& caption) {
  VerifyForm form(parent_);
  form.setWindowTitle(FromLatin1(caption));
  form.Prepare(frames);
  form.SetObject(mover.Name, mover.Designation);
  const int result = Run(form);
  if (result == QDialog::Accepted) return form.Answer();
  // A result of 5 gives a rejection. Any other code that is not Accepted gives Cancel. Both carry
  // an empty text and a blank character.
  return {result == 5 ? Verdict::Reject : Verdict::Cancel, "", ' '};
}

void QtReductionDialogs::ClearResults() {
  // The window is hidden as well as emptied; the next SetResultsRow shows it again.
  results_.hide();
  results_.ClearRows();
}

void QtReductionDialogs::SetResultsRow(int row, const ResultsRow& values, bool place) {
  results_.SetRow(row, values, place);
}

void QtReductionDialogs::RedrawOverlays(bool reset, bool repaint) { redraw_(reset, repaint); }
void QtReductionDialogs::EnableMenuItems() { enable_(); }

}  // namespace qm

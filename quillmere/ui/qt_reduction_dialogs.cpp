#include "quillmere/ui/qt_reduction_dialogs.h"

#include "quillmere/ui/results_window.h"

namespace qm {

QtReductionDialogs::QtReductionDialogs(ResultsWindow& results,
                                       std::function<void(bool, bool)> redraw,
                                       std::function<void()> enable)
    : results_(results), redraw_(std::move(redraw)), enable_(std::move(enable)) {}

std::optional<FieldCentre> QtReductionDialogs::EnterPosition(const FieldCentre&) {
  return std::nullopt;
}
MatchErrorAnswer QtReductionDialogs::MatchError(const MatchErrorInfo&) { return {}; }
bool QtReductionDialogs::AlignCatalogue(const AlignmentRequest&) { return false; }
VerifyAnswer QtReductionDialogs::Verify(const TMoverInfo&, const std::vector<VerifyFrame>&, int, int,
                                       const std::string&) {
  return {Verdict::Cancel, "", ' '};
}

void QtReductionDialogs::ClearResults() {
  results_.hide();
  results_.ClearRows();
}

void QtReductionDialogs::SetResultsRow(int row, const ResultsRow& values, bool place) {
  results_.SetRow(row, values, place);
}

void QtReductionDialogs::RedrawOverlays(bool reset, bool repaint) { redraw_(reset, repaint); }
void QtReductionDialogs::EnableMenuItems() { enable_(); }

}  // namespace qm

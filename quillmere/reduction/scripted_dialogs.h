#pragma once
// The reduction's dialogs answered from an answers script (headless_ui.h), for the harness and
// the tests. Each dialog takes the next unused line of its keyword, else its default:
//   position RA_H RA_M RA_S DEC_D DEC_M DEC_S | position default | position cancel  (default: preset)
//   match-error manual | match-error auto N | match-error present | match-error cancel  (cancel)
//   verify accept [DESIGNATION [NOTE]] | verify reject | verify cancel  (reject)
// The manual alignment presses OK on the overlay as the dialog first shows it.
#include <iosfwd>
#include <utility>
#include <vector>

#include "quillmere/core/headless_ui.h"
#include "quillmere/reduction/reduction_dialogs.h"

namespace qm {

class ScriptedReductionDialogs : public ReductionDialogs {
 public:
  // `messages` gets what a person would read: refused answers and the dialogs' texts.
  ScriptedReductionDialogs(AnswerScript& answers, std::ostream& messages);

  std::optional<FieldCentre> EnterPosition(const FieldCentre& preset) override;
  MatchErrorAnswer MatchError(const MatchErrorInfo& info) override;
  bool AlignCatalogue(const AlignmentRequest& request) override;
  VerifyAnswer Verify(const TMoverInfo& mover, const std::vector<VerifyFrame>& frames, int number, int count,
                     const std::string& caption) override;
  void ClearResults() override { rows_.clear(); }
  void SetResultsRow(int row, const ResultsRow& values, bool place) override;
  void RedrawOverlays(bool reset, bool repaint) override { redraws_.emplace_back(reset, repaint); }
  void EnableMenuItems() override { ++enables_; }

  const std::vector<ResultsRow>& Rows() const { return rows_; }
  const std::vector<std::pair<bool, bool>>& Redraws() const { return redraws_; }
  int Enables() const { return enables_; }
  int MatchErrors() const { return match_errors_; }

 private:
  AnswerScript& answers_;
  std::ostream& messages_;
  std::vector<ResultsRow> rows_;
  std::vector<std::pair<bool, bool>> redraws_;
  int enables_ = 0;
  int match_errors_ = 0;
};

// "12 30 45.5 -00 30 00" as hours and degrees (the sign of the degrees applies to the whole
// declination); nothing when it is not six numbers.
std::optional<FieldCentre> ParseFieldCentre(const std::string& text);

}  // namespace qm

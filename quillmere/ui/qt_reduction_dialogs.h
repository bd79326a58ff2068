#pragma once
// The desktop's side of the reduction's ReductionDialogs: the results window and the main
// window's redraw and enable callbacks. The dialogs are answered as cancelled until their
// windows exist.
#include <functional>

#include "quillmere/reduction/reduction_dialogs.h"

namespace qm {

class ResultsWindow;

class QtReductionDialogs : public ReductionDialogs {
 public:
  QtReductionDialogs(ResultsWindow& results, std::function<void(bool, bool)> redraw,
                     std::function<void()> enable);

  std::optional<FieldCentre> EnterPosition(const FieldCentre& preset) override;
  MatchErrorAnswer MatchError(const MatchErrorInfo& info) override;
  bool AlignCatalogue(const AlignmentRequest& request) override;
  VerifyAnswer Verify(const TMoverInfo& mover, const std::vector<VerifyFrame>& frames, int number,
                      int count, const std::string& caption) override;

  void ClearResults() override;
  void SetResultsRow(int row, const ResultsRow& values, bool place) override;
  void RedrawOverlays(bool reset, bool repaint) override;
  void EnableMenuItems() override;

 private:
  ResultsWindow& results_;
  std::function<void(bool, bool)> redraw_;
  std::function<void()> enable_;
};

}  // namespace qm

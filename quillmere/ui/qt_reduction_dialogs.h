#pragma once
// The desktop's side of the reduction's ReductionDialogs: "Coordinates", the match-error and
// alignment dialogs, the verification dialog, the results window and the main window's redraw
// and enable callbacks.
#include <functional>

#include "quillmere/reduction/reduction_dialogs.h"

class QDialog;
class QWidget;

namespace qm {

class ImageWindow;
class ResultsWindow;
class UserInterface;

class QtReductionDialogs : public ReductionDialogs {
 public:
  // `window_of` finds the image window that shows an image (nullptr for none).
  QtReductionDialogs(QWidget* parent, UserInterface& ui, ResultsWindow& results,
                     std::function<void(bool, bool)> redraw, std::function<void()> enable,
                     std::function<ImageWindow*(const TCCD*)> window_of);

  std::optional<FieldCentre> EnterPosition(const FieldCentre& preset) override;
  MatchErrorAnswer MatchError(const MatchErrorInfo& info) override;
  bool AlignCatalogue(const AlignmentRequest& request) override;
  VerifyAnswer Verify(const TMoverInfo& mover, const std::vector<VerifyFrame>& frames, int number,
                      int count, const std::string& caption) override;

  void ClearResults() override;
  void SetResultsRow(int row, const ResultsRow& values, bool place) override;
  void RedrawOverlays(bool reset, bool repaint) override;
  void EnableMenuItems() override;

  // Runs each dialog modally; the tests replace it to answer the dialogs offscreen.
  std::function<int(QDialog&)> run = nullptr;

 private:
  int Run(QDialog& dialog);

  QWidget* parent_;
  UserInterface& ui_;
  ResultsWindow& results_;
  std::function<void(bool, bool)> redraw_;
  std::function<void()> enable_;
  std::function<ImageWindow*(const TCCD*)> window_of_;
};

}  // namespace qm

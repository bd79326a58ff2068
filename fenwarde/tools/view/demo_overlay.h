#pragma once
// A stand-in for the browser's overlays, for the harness and the benchmark: on the four render
// notifications of a view it draws a filled square, grid lines, a camera rectangle and 500
// labelled circles, each with the render dictionary's line width and shadow.
#include <vector>

#include "fenwarde/kit/view/image_view.h"

namespace fwtool {

class DemoOverlay {
 public:
  explicit DemoOverlay(const fw::TavrelImageView& view);

 private:
  std::vector<fw::Subscription> subscriptions_;
};

}  // namespace fwtool

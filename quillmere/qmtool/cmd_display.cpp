// Display subcommands of the desktop's windows: blink (the frames' offsets and order),
// histogram (the range dialog's picture) and apply-range (one range carried to other images).
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/histogram.h"
#include "quillmere/core/settings.h"
#include "quillmere/ui/logic/blink_frames.h"
#include "quillmere/ui/logic/display_range.h"

namespace {

using qmtool::Args;
using qmtool::Fixed;
using qmtool::ParseInt;
using qmtool::Print;

// Only the file name without its folders goes into the CSV.
std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Loads 2 to kMaxBlinkFrames images into the global slots, adds each loaded slot to the blink
// frames, prepares them, applies the flips, then prints one row per frame in blink order.
int RunBlink(Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  const auto flips = args.TakeRepeated("--flip", 1);
  const std::vector<std::string> files = args.Positional(2, qm::kMaxBlinkFrames);
  qmtool::ScratchFolder scratch;
  qmtool::LoadSeries(ui, files);

  qm::BlinkFrames frames;
  for (int slot = 0; slot < qm::LoadedImageCount; ++slot) frames.Add(slot, nullptr);
  frames.Prepare();
  // Flips run after Prepare and in the order given; "h" and "hv" set the horizontal flag, "v" and
  // "hv" the vertical one.
  for (const auto& flip : flips) {
    if (flip[0] != "h" && flip[0] != "v" && flip[0] != "hv")
      throw std::invalid_argument("--flip takes h, v or hv");
    frames.Flip(flip[0].find('h') != std::string::npos, flip[0].find('v') != std::string::npos);
  }

  std::cout << "order,frame,file,jd_mid,dx,dy\n";
  // The row number and the slot number are printed 1-based.
  for (size_t i = 0; i < frames.Order().size(); ++i) {
    const int frame = frames.Order()[i];
    const qm::TCCD& image = *qm::ImageSlots[size_t(frames.Slot(frame))];
    std::cout << i + 1 << ',' << frames.Slot(frame) + 1 << ',' << BaseName(image.FileName) << ','
              << Fixed(image.ObsTime, 8) << ',' << frames.Offset(frame).dx << ','
              << frames.Offset(frame).dy << '\n';
  }
  return 0;
}

// --bk and --rng as the dialog's edits accept them.
std::pair<int, int> TakeRange(Args& args) {
  auto bk = args.TakeOption("--bk"), rng = args.TakeOption("--rng");
  // Both options are required; ValidDisplayRange decides the accepted values, whose limits the
  // message states.
  if (!bk || !rng) throw std::invalid_argument("--bk and --rng are needed");
  const long long b = ParseInt(*bk, "background"), r = ParseInt(*rng, "range");
  if (!qm::ValidDisplayRange(b, r))
    throw std::invalid_argument("need 0 <= bk < 65535, rng >= 1 and bk + rng < 65536");
  return {int(b), int(r)};
}

qm::THistogram HistogramOf(const qm::TCCD& image) {
  qm::THistogram histogram;
  histogram.Compute(image, 0, nullptr, image.Height - 1, image.Width - 1, 0);
  return histogram;
}

int RunHistogram(Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  const auto [bk, rng] = TakeRange(args);
  auto width = args.TakeOption("--width"), height = args.TakeOption("--height");
  const bool columns = args.TakeFlag("--columns");
  if (!width || !height) throw std::invalid_argument("--width and --height are needed");
  const int w = int(ParseInt(*width, "width")), h = int(ParseInt(*height, "height"));
  // The picture needs at least one column and eleven rows.
  if (w < 1 || h < 11) throw std::invalid_argument("the picture needs width >= 1, height >= 11");
  const auto files = args.Positional(1, 1);
  qmtool::ScratchFolder scratch;
  qmtool::LoadSeries(ui, files);

  const qm::THistogram histogram = HistogramOf(*qm::ImageSlots[0]);
  // The same span draws the columns and places the two slider columns below.
  const qm::HistogramSpan span = qm::ScaleHistogram(histogram, bk, rng, w);
  const qm::HistogramPicture picture =
      qm::DrawHistogramColumns(histogram, span, bk, rng, w, h, false);
  // With --columns only the per-column CSV is printed, and the key=value lines are left out.
  if (columns) {
    std::cout << "x,first_value,sum,height,grey\n";
    for (size_t x = 0; x < picture.columns.size(); ++x) {
      const qm::HistogramColumn& c = picture.columns[x];
      std::cout << x << ',' << c.first_value << ',' << c.sum << ',' << c.height << ',' << c.grey
                << '\n';
    }
    return 0;
  }
  Print("low", std::to_string(span.low));
  Print("high", std::to_string(span.high));
  Print("bin_width", std::to_string(span.bin_width));
  Print("top", std::to_string(picture.top));
  // Slider positions are the columns of bk and of bk + rng in the span.
  Print("slider_bk", std::to_string(span.Column(bk)));
  Print("slider_end", std::to_string(span.Column(bk + rng)));
  return 0;
}

// The first image is the reference: its histogram and the given bk and rng carry the range to each
// following image, which then prints its display low and width.
int RunApplyRange(Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  const auto [bk, rng] = TakeRange(args);
  const bool logarithmic = args.TakeFlag("--log");
  const auto files = args.Positional(2, qm::kSeriesSlotCount);
  qmtool::ScratchFolder scratch;
  qmtool::LoadSeries(ui, files);

  const qm::THistogram reference = HistogramOf(*qm::ImageSlots[0]);
  std::cout << "file,low,range\n";
  // The loop starts at slot 1, so the reference itself gets no row.
  for (int slot = 1; slot < qm::LoadedImageCount; ++slot) {
    qm::TCCD& image = *qm::ImageSlots[size_t(slot)];
    // The invert setting is taken from the loaded settings, not from the command line.
    qm::ApplyRangeAtSameRanks(reference, bk, rng, image, logarithmic, qm::Settings.InvertDisplay,
                              false);
    std::cout << BaseName(image.FileName) << ',' << image.DisplayLow << ','
              << image.DisplayHigh - image.DisplayLow << '\n';
  }
  return 0;
}

// Each Register object binds a subcommand name and its usage text to its handler.
qmtool::Register blink{
    {"blink", "--cfg FILE [--flip h|v|hv]... IMAGE...  (CSV order,frame,file,jd_mid,dx,dy)",
     RunBlink}};
qmtool::Register histogram{
    {"histogram",
     "FILE --bk N --rng N --width W --height H [--columns] [--cfg FILE]  (low=, high=, "
     "bin_width=, top=, slider_bk=, slider_end=; --columns: CSV x,first_value,sum,height,grey)",
     RunHistogram}};
qmtool::Register apply_range{
    {"apply-range", "REF --bk N --rng N [--log] IMAGE... [--cfg FILE]  (CSV file,low,range)",
     RunApplyRange}};

}  // namespace

// qmtool stack: track and stack as the main window runs it, the images aligned on their stars,
// image 0 plate-solved, shifted along the motion and combined; qmtool combine: the combination
// alone with given shifts. Shifts are printed exactly (shortest text that reads back the same).
#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "command.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/reduction/report.h"
#include "quillmere/reduction/scripted_dialogs.h"
#include "quillmere/reduction/track_stack.h"

namespace {

std::string Exact(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Maps --mode to the stacking constant; a missing or other word throws.
uint8_t ParseMode(const std::optional<std::string>& mode) {
  if (!mode) throw std::invalid_argument("--mode sum|mean|median is required");
  if (*mode == "sum") return qm::kStackAdd;
  if (*mode == "mean") return qm::kStackAverage;
  if (*mode == "median") return qm::kStackMedian;
  throw std::invalid_argument("mode must be sum, mean or median");
}

// Takes the option out of args and parses it as a number, throwing when it is absent or not a
// number.
double Required(qmtool::Args& args, std::string_view option, std::string_view what) {
  auto value = args.TakeOption(option);
  if (!value) throw std::invalid_argument(std::string(option) + " is required");
  return qmtool::ParseDouble(*value, what);
}

// Each image is owned by a unique_ptr. Files are made absolute and loaded in order without the
// progress display, so index i is the i-th file.
std::vector<std::unique_ptr<qm::TCCD>> LoadAll(qm::UserInterface& ui, const std::vector<std::string>& files) {
  qm::LoadImageOptions options = qm::LoadImageOptions::FromSettings();
  options.no_progress = true;
  std::vector<std::unique_ptr<qm::TCCD>> images;
  for (const std::string& file : files) {
    images.push_back(std::make_unique<qm::TCCD>());
    images.back()->LoadImage(ui, std::filesystem::absolute(file).string(), options);
  }
  return images;
}

// Plain pointers for the stacking calls; they stay valid only while the owning vector lives.
std::vector<qm::TCCD*> Pointers(const std::vector<std::unique_ptr<qm::TCCD>>& images) {
  std::vector<qm::TCCD*> list;
  for (const auto& image : images) list.push_back(image.get());
  return list;
}

// Writes with the current flip settings; a false result from SaveFITS becomes an exception.
void Save(qm::UserInterface& ui, qm::TCCD& image, const std::string& out) {
  if (!image.SaveFITS(ui, out, qm::Settings.FlipHoriz, qm::Settings.FlipVert))
    throw std::runtime_error("cannot write " + out);
}

// "shift=X Y" per image, image 0 first.
void PrintShifts(const qm::StackShifts& shifts) {
  for (size_t i = 0; i < shifts.x.size(); ++i) std::cout << "shift=" << Exact(shifts.x[i]) << ' ' << Exact(shifts.y[i]) << '\n';
}

int RunStack(qmtool::Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  const auto ra = args.TakeOption("--ra"), dec = args.TakeOption("--dec");
  // RA and Dec come both or neither; without them the first image's centre is used.
  if (bool(ra) != bool(dec)) throw std::invalid_argument("--ra and --dec go together");
  const double speed = Required(args, "--motion", "motion");
  const double pa = Required(args, "--pa", "pa");
  const uint8_t mode = ParseMode(args.TakeOption("--mode"));
  const auto out = args.TakeOption("--out");
  if (!out) throw std::invalid_argument("--out FILE is required");
  // At least one image and at most kSeriesSlotCount.
  const std::vector<std::string> files = args.Positional(1, qm::kSeriesSlotCount);
  qmtool::ScratchFolder scratch;
  // A fresh report is read back only when a file already exists under its file name.
  qm::Report = std::make_unique<qm::TMPCReport>();
  if (std::filesystem::exists(qm::Report->GetFileName())) qm::Report->Load();
  qm::Log = std::make_unique<qm::TLogFile>();

  std::vector<std::unique_ptr<qm::TCCD>> owned = LoadAll(ui, files);
  const std::vector<qm::TCCD*> images = Pointers(owned);
  qm::TCCD& first = *images[0];
  double ra_h = first.CenterRA, dec_deg = first.CenterDec;
  if (ra) {
    ra_h = qmtool::ParseDouble(*ra, "ra");
    dec_deg = qmtool::ParseDouble(*dec, "dec");
  } else if (ra_h == -100 || dec_deg == -100) {
    throw std::invalid_argument("the first image gives no field centre: give --ra and --dec");
  }

  qm::TStackRecord record;
  // Alignment runs first and fills record; its times and the record are then passed to
  // TrackAndStack.
  const qm::StackTimes times = qm::AlignImagesForStack(images, record);
  qm::ScriptedReductionDialogs dialogs(ui.Answers(), std::cerr);
  // One empty list slot per image, passed to TrackAndStack.
  std::vector<std::unique_ptr<qm::TObjList>> lists(images.size());
  const qm::StackShifts shifts =
      qm::TrackAndStack(ui, dialogs, images, lists, record, times, ra_h, dec_deg, mode, pa, speed);
  // The stacked result is in the first image, which is saved with the flip settings.
  Save(ui, first, *out);
  PrintShifts(shifts);
  // The first image's stack offset and WCS reference pixel after stacking, printed exactly.
  qmtool::Print("stack_offset_x", Exact(first.StackOffsetX));
  qmtool::Print("stack_offset_y", Exact(first.StackOffsetY));
  qmtool::Print("crpix1", Exact(first.WCS.CRPIX1));
  qmtool::Print("crpix2", Exact(first.WCS.CRPIX2));
  return 0;
}

int RunCombine(qmtool::Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  const uint8_t mode = ParseMode(args.TakeOption("--mode"));
  const auto out = args.TakeOption("--out");
  if (!out) throw std::invalid_argument("--out FILE is required");
  const auto shift_words = args.TakeRepeated("--shift", 2);
  const std::vector<std::string> files = args.Positional(1, 1000);
  // Image 0 is the reference with shift 0,0, so three images need exactly two --shift pairs.
  if (shift_words.size() + 1 != files.size())
    throw std::invalid_argument("one --shift X Y for each image after the first");
  std::vector<double> shift_x{0}, shift_y{0};
  for (const auto& xy : shift_words) {
    shift_x.push_back(qmtool::ParseDouble(xy[0], "shift x"));
    shift_y.push_back(qmtool::ParseDouble(xy[1], "shift y"));
  }
  std::vector<std::unique_ptr<qm::TCCD>> owned = LoadAll(ui, files);
  const std::vector<qm::TCCD*> images = Pointers(owned);
  // The images are combined into images[0], which is then saved.
  qm::CombineShifted(images, shift_x, shift_y, int(images.size()), mode, nullptr);
  Save(ui, *images[0], *out);
  return 0;
}

qmtool::Register stack{{"stack",
                        "--cfg FILE [--ra HOURS --dec DEG] --motion ARCSEC_PER_MIN --pa DEG "
                        "--mode sum|mean|median --out FILE [--answers FILE] IMAGE...",
                        RunStack}};
qmtool::Register combine{{"combine", "--mode sum|mean|median --out FILE [--shift X Y]... [--cfg FILE] IMAGE...",
                          RunCombine}};

}  // namespace

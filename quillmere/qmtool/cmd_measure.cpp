// qmtool measure: the manual measurement of an image window, a release at an image pixel with
// modifiers after the program's reduction; qmtool known-objects: the known-object overlay.
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/orbit_elements.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/known_objects.h"
#include "quillmere/reduction/manual_measure.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/reduction/scripted_dialogs.h"

namespace {

using qmtool::Print;

// Returns the three MeasureKeys flags in their declared order: "alt" sets the first, "ctrl" the
// second, and "ctrl+shift" the second and third. Any other spelling, such as "shift" or
// "alt+ctrl", throws.
qm::MeasureKeys ParseKeys(const std::string& mods) {
  if (mods == "none") return {};
  if (mods == "alt") return {true, false, false};
  if (mods == "ctrl") return {false, true, false};
  if (mods == "ctrl+shift") return {false, true, true};
  throw std::invalid_argument("--mods must be none, alt, ctrl or ctrl+shift");
}

int RunMeasure(qmtool::Args& args) {
  // Reduction runs by default; only --no-reduce turns it off.
  const bool reduce = !args.TakeFlag("--no-reduce");
  const auto index_text = args.TakeOption("--image");
  const auto at = args.TakeOption("--at");
  if (!index_text || !at) throw std::invalid_argument("--image N and --at X,Y are required");
  const qm::MeasureKeys keys = ParseKeys(args.TakeOption("--mods").value_or("none"));
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  // Between 1 and 25 image files are accepted, after every option has been taken out of args.
  const std::vector<std::string> files = args.Positional(1, 25);
  // The split happens at the first comma, so "12,34" gives X 12 and Y 34, while "12,34,5" hands
  // "34,5" to the Y parse.
  const size_t comma = at->find(',');
  if (comma == std::string::npos) throw std::invalid_argument("--at X,Y");
  const int x = int(qmtool::ParseInt(at->substr(0, comma), "X"));
  const int y = int(qmtool::ParseInt(at->substr(comma + 1), "Y"));
  const long long index = qmtool::ParseInt(*index_text, "image");
  // The index is 0-based among the given files: with three files, only 0, 1 and 2 pass.
  if (index < 0 || index >= static_cast<long long>(files.size())) throw std::invalid_argument("--image outside the images");

  // The program start, the series load and the reduction must run in this order, because each one
  // relies on the global state the one before it sets up.
  qmtool::ScratchFolder scratch;
  qmtool::StartProgram(ui);
  qmtool::LoadSeries(ui, files);
  qm::ScriptedReductionDialogs dialogs(ui.Answers(), std::cerr);
  if (reduce) qmtool::ReduceSeries(ui, dialogs, false);

  const qm::TCCD& image = *qm::ImageSlots[size_t(index)];
  auto& list = qm::ObjListSlots[size_t(index)];
  // An empty object list is created when the slot has none, for example after --no-reduce, so
  // MeasureAt always gets a list.
  if (!list) list = std::make_unique<qm::TObjList>();
  qm::ManualMeasurement measured;
  const qm::MeasureOutcome outcome = qm::MeasureAt(image, *list, x, y, keys, measured);
  // When no measurement is made, only the outcome is reported; beeps is 1 only for Refused.
  if (outcome != qm::MeasureOutcome::Measured) {
    Print("measured", "0");
    Print("beeps", outcome == qm::MeasureOutcome::Refused ? "1" : "0");  // the program beeps once
    return 0;
  }
  const qm::TCCDObj& o = *measured.obj;
  qm::TMoverInfo single{"?", o.Designation, 0, 0, measured.obj, ' '};
  // The verification dialog is answered from the answers file. Only an Accept verdict stores the
  // measurement, but the measured values below are printed either way.
  const qm::VerifyAnswer answer =
      dialogs.Verify(single, {{&image, &o, list->C[0], list->C[3]}}, 1, 1, qm::kManualVerifyCaption);
  if (answer.verdict == qm::Verdict::Accept) qm::AcceptMeasurement(image, *list, measured, answer.designation, answer.note);
  Print("measured", "1");
  Print("x", o.X, 3);
  Print("y", o.Y, 3);
  Print("flux", o.Flux, 1);
  Print("peak_snr", o.PeakSNR, 2);
  Print("fit_rms", o.FitRMS, 2);
  Print("background", o.Background, 2);
  Print("ra_deg", o.RA * 15, 7);
  Print("dec_deg", o.Dec, 7);
  Print("mag", o.Mag, 2);
  // The error estimate combines the list's mean plate residuals, the object's peak SNR and sigma,
  // the pixel size and the configured focal length.
  const qm::PositionError e = qm::PositionErrors(list->MeanDRA, list->MeanDDec, o.PeakSNR, o.Sigma, image.PixelWidth,
                                                 image.PixelHeight, qm::Settings.FocalLength);
  Print("err_ra_arcsec", e.ra, 2);
  Print("err_dec_arcsec", e.dec, 2);
  Print("designation", o.Designation);
  Print("kind", std::to_string(int(o.Kind)));
  return 0;
}

int RunKnownObjects(qmtool::Args& args) {
  // Unlike measure, this command reduces only when --reduce is given.
  const bool reduce = args.TakeFlag("--reduce");
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  const std::vector<std::string> files = args.Positional(1, 25);
  qmtool::ScratchFolder scratch;
  qmtool::StartProgram(ui);
  qmtool::LoadSeries(ui, files);
  qm::ScriptedReductionDialogs dialogs(ui.Answers(), std::cerr);
  if (reduce) qmtool::ReduceSeries(ui, dialogs, false);
  std::cout << "image,designation,x,y,ra_deg,dec_deg,mag\n";
  for (int i = 0; i < qm::LoadedImageCount; ++i) {
    const qm::TCCD& image = *qm::ImageSlots[size_t(i)];
    auto& list = qm::ObjListSlots[size_t(i)];
    // An empty list is created for slots without one, so that the known objects can still be
    // placed.
    if (!list) list = std::make_unique<qm::TObjList>();
    qm::PlaceKnownObjects(image, *list, *qm::OrbitDatabase);
    for (size_t k = 0; k < list->Count(); ++k) {
      const qm::TObj& o = (*list)[k];
      if (o.Kind != qm::ObjKind::Known) continue;
      // The designation is cut at the first " (": "ABC (x)" becomes "ABC". Text without " (" is
      // kept whole, because find returns npos.
      const std::string packed = o.Designation.substr(0, o.Designation.find(" ("));
      std::cout << i << ',' << packed << ',' << qmtool::Fixed(o.X, 2) << ',' << qmtool::Fixed(o.Y, 2) << ','
                << qmtool::Fixed(o.RA * 15, 7) << ',' << qmtool::Fixed(o.Dec, 7) << ',' << qmtool::Fixed(o.Mag, 2)
                << '\n';
    }
  }
  return 0;
}

qmtool::Register measure{{"measure",
                          "--cfg FILE [--answers FILE] [--no-reduce] --image N --at X,Y "
                          "[--mods none|alt|ctrl|ctrl+shift] IMAGE...",
                          RunMeasure}};
qmtool::Register known{{"known-objects", "--cfg FILE [--reduce [--answers FILE]] IMAGE...", RunKnownObjects}};

}  // namespace

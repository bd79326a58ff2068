// qmtool reduce: the data reduction of a series as the program runs it, with the program's
// start-up (orbit list, report) and the dialogs answered from an answers file.
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "common/escaped_text.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/orbit_database.h"
#include "quillmere/reduction/reduction.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/reduction/report.h"
#include "quillmere/reduction/scripted_dialogs.h"

namespace {

using qmtool::Fixed;

// One line for stderr: the messages separate their lines with CR.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

void PrintRows(const std::vector<qm::ResultsRow>& rows) {
  std::string title = rows.empty() ? "Stars" : rows[0].count_title;
  std::cout << "Image," << title << ",Ref. Stars,Ref./Ast.,Fit Order,dRA,dDe,Ref./Phot.,dmag\n";
  for (const qm::ResultsRow& r : rows)
    std::cout << sky::EscapedControls(r.file_name) << ',' << r.count << ',' << r.matched << ',' << r.astrometric << ','
              << int(r.fit_order) << ',' << Fixed(r.mean_dra, 2) << ',' << Fixed(r.mean_ddec, 2) << ','
              << r.photometric << ',' << Fixed(r.mean_dmag, 2) << '\n';
}

int RunReduce(qmtool::Args& args) {
  const bool movers = args.TakeFlag("--movers");
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  const std::vector<std::string> files = args.Positional(1, 25);
  qmtool::ScratchFolder scratch;
  qmtool::StartProgram(ui);
  qmtool::LoadSeries(ui, files);
  qm::ScriptedReductionDialogs dialogs(ui.Answers(), std::cerr);
  if (qmtool::ReduceSeries(ui, dialogs, movers)) PrintRows(dialogs.Rows());
  return 0;
}

qmtool::Register reduce{{"reduce", "--cfg FILE [--movers] [--answers FILE] IMAGE...", RunReduce}};

}  // namespace

namespace qmtool {

void StartProgram(qm::UserInterface& ui) {
  // What the main window does at its first paint.
  qm::OrbitDatabase = std::make_unique<qm::OrbitList>(qm::TMPCOrbFile(qm::Settings.MPCOrbDir, ui).Load());
  qm::Report = std::make_unique<qm::TMPCReport>();
  if (std::filesystem::exists(qm::Report->GetFileName())) qm::LoadReport(*qm::Report, ui);
  qm::Log = std::make_unique<qm::TLogFile>();
}

bool ReduceSeries(qm::UserInterface& ui, qm::ReductionDialogs& dialogs, bool movers) {
  try {
    return qm::ReduceLoadedSeries(ui, dialogs, movers);
  } catch (const std::exception& e) {
    throw std::runtime_error(OneLine(e.what()));
  }
}

}  // namespace qmtool

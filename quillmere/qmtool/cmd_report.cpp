// The observation report: add one observation, or load a report and save it again.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "quillmere/core/catalogs.h"
#include "quillmere/core/settings.h"
#include "quillmere/reduction/report.h"

namespace {

using qmtool::Args;
using qmtool::ParseDouble;

// Takes the option's value out of args, or throws naming the option when it is absent.
std::string Required(Args& args, const char* option) {
  auto value = args.TakeOption(option);
  if (!value) throw std::invalid_argument(std::string(option) + " is required");
  return *value;
}

// All options are taken before Positional(0, 0), which then rejects any leftover word. The
// observation is added to the report file's existing contents when the file exists, otherwise to
// an empty report, and Save writes the result.
int RunReportAdd(Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  const std::string report_file = Required(args, "--report");
  qm::ReportObservation obs;
  obs.designation = Required(args, "--designation");
  obs.jd_ut = ParseDouble(Required(args, "--jd"), "JD");
  // The command line gives RA in degrees and the observation stores hours, so 150 degrees becomes
  // 10 hours.
  obs.ra_h = ParseDouble(Required(args, "--ra-deg"), "RA") / 15;
  obs.dec_deg = ParseDouble(Required(args, "--dec-deg"), "Dec");
  auto mag = args.TakeOption("--mag");
  // Without --mag the magnitude is NaN.
  obs.mag = mag ? ParseDouble(*mag, "magnitude") : std::nan("");
  auto catalog = args.TakeOption("--catalog");
  const uint8_t catalog_id =
      catalog ? uint8_t(qmtool::ParseInt(*catalog, "catalogue id")) : qm::Settings.Catalog;
  obs.catalog_code = qm::GetCatalogCode(qm::Settings.Catalog);
  auto note = args.TakeOption("--note");
  args.Positional(0, 0);

  qm::TMPCReport report;
  report.SetFileName(std::filesystem::absolute(report_file).string());
  if (std::filesystem::exists(report_file)) qm::LoadReport(report, ui);
  // The note is the first character of --note; an absent or empty note gives a space.
  report.AddObservation(obs, qm::GetCatalogName(catalog_id), note && !note->empty() ? (*note)[0] : ' ');
  report.Save();
  return 0;
}

int RunReportRoundtrip(Args& args) {
  qm::HeadlessUserInterface ui = qmtool::MakeInterface(args);
  auto out = args.TakeOption("--out");
  auto p = args.Positional(1, 1);
  qm::TMPCReport report;
  report.SetFileName(std::filesystem::absolute(p[0]).string());
  qm::LoadReport(report, ui);
  // Without --out the loaded report is printed to standard output instead of being saved.
  if (out) {
    report.SetFileName(std::filesystem::absolute(*out).string());
    report.Save();
  } else {
    std::cout << report.Text();
  }
  return 0;
}

qmtool::Register add{{"report-add",
                      "--cfg FILE --report FILE --designation D --jd JD --ra-deg RA --dec-deg DEC "
                      "[--mag M] [--catalog ID] [--note C]",
                      RunReportAdd}};
qmtool::Register roundtrip{{"report-roundtrip", "FILE [--cfg FILE] [--out FILE]", RunReportRoundtrip}};

}  // namespace

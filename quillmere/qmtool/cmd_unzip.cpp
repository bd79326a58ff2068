// qmtool unzip: the orbit-database unzip as the main window runs it (all files, existing
// files overwritten), judged by the error count.
#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "command.h"
#include "quillmere/reduction/unzip.h"

namespace {

int RunUnzip(qmtool::Args& args) {
  auto answers = args.TakeOption("--answers");
  auto positional = args.Positional(2, 2);
  qm::HeadlessZipUserInterface ui(std::cerr, answers ? qm::AnswerScript::FromFile(*answers)
                                                     : qm::AnswerScript());
  qm::TZip zip(ui);
  zip.OnItem = [](std::string_view item) { qmtool::Print("item", item); };
  try {
    zip.SetZipFileName(positional[0]);
  } catch (const qm::ZipException& e) {  // one line on stderr
    std::string text = e.what();
    std::replace(text.begin(), text.end(), '\n', ' ');
    throw std::runtime_error(text);
  }
  qmtool::Print("entries", std::to_string(zip.Entries().size()));
  zip.AddFilePattern("*.*");
  zip.ExtrOptions = 0;
  zip.ExtrBaseDir = positional[1];
  zip.ExecUnzDll();
  qmtool::Print("files", std::to_string(zip.FinishedFiles()));
  qmtool::Print("errors", std::to_string(zip.ErrorCount()));
  if (zip.ErrorCount() != 0) throw std::runtime_error("Error unzipping " + positional[0]);
  return 0;
}

qmtool::Register unzip{{"unzip", "ARCHIVE DIR [--answers FILE]", RunUnzip}};

}  // namespace

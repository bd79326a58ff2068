#pragma once
// The setup job: extract the package, start the setup engine it carries with the stub's
// switches, wait for it and its windows, and read the hand-shake; the web stub first fetches
// the real setup file and runs nothing it cannot trust.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "stub/stub_process.h"

namespace stub {

// The font, charset and button captions of a package's boxes and label.
struct PackageLook {
  std::string font = "Tahoma";
  int size = 8;
  int charset = 0;
  std::string buttons = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
  static PackageLook Of(const TGFileInfo& package);
};

// The engine's command line: the program under `folder` (quoted), its arguments from after "*",
// `extra`, " /TH_ID=_" + id, " /OriginExe=" + the quoted stub path unless already given, and
// " /AutoUpdateProg" for an agent; never "/SpanCdLvl=" or "/SpanDiskFName1=".
std::string EngineCommandLine(const std::filesystem::path& folder, std::string_view program,
                              std::string_view extra, uint32_t thread_id,
                              const std::filesystem::path& stub_path, bool auto_update);
// Removes the first `name` (a switch with "=") and its value, a quoted value up to its quote.
std::string RemoveSwitch(std::string_view line, std::string_view name);
// The hand-shake atom and the engine's dialog class for a thread id.
std::string HandshakeAtom(uint32_t thread_id);
std::string EngineDialogClass(uint32_t thread_id);
// Registry value "ForcePrompt" of the span-disk key is "1".
bool ForcePromptSet();
bool HasTempSpace(const std::filesystem::path& folder, const TGFileInfo& package);

// The setup role's job, run once from the first timer tick; removes the extraction folder
// (or leaves that to the window's end when it is already gone).
void SetupTimerStep(StubWindow& window);
// Extracts `package` into `folder` and runs its engine; true when the engine reported success
// (deleted the atom).
bool ExtractAndRunEngine(StubWindow& window, const std::filesystem::path& folder,
                         const std::filesystem::path& package, const std::string& agent_name,
                         bool foreground, const std::string& extra);
// Takes the real setup `name` from `source` (a folder beside the stub, or a URL), checks it and
// runs it.
void WebSetupDownload(StubWindow& window, const std::filesystem::path& folder,
                      const std::string& source, const std::string& name);

}  // namespace stub

// stubtool: the stub's package from the command line, for tests, checks and users who make
// setup files. Output is "key=value" lines; errors are one line on stderr and exit 1.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "stub/agent.h"
#include "stub/debug_log.h"
#include "stub/extract_folder.h"
#include "stub/field_list.h"
#include "stub/http_download.h"
#include "stub/language.h"
#include "stub/package_info.h"
#include "stub/package_writer.h"
#include "stub/placeholders.h"
#include "stub/roles.h"
#include "stub/runtime_folder.h"
#include "stub/stub_process.h"
#include "stub/switches.h"
#include "stub/tools/stubtool_args.h"
#include "stub/unpack.h"

namespace {
namespace fs = std::filesystem;
using stubtool::Args;
using stubtool::ParseInt;
using stubtool::Print;

// A count from 0 to `maximum`.
uint64_t ParseSize(const std::optional<std::string>& text, const char* what, uint64_t fallback,
                   uint64_t maximum = INT64_MAX) {
  // A missing option yields the fallback unchecked. The default maximum is INT64_MAX because
  // ParseInt returns an int64_t, so no larger value can occur.
  if (!text) return fallback;
  const int64_t value = ParseInt(*text, what);
  // Negative or too-large values throw; main turns the throw into a one-line error and exit code
  // 1.
  if (value < 0 || uint64_t(value) > maximum)
    throw std::invalid_argument(std::string("bad ") + what + ": " + *text);
  return uint64_t(value);
}

int Pack(Args& args) {
  stub::PackOptions o;
  o.host = args.TakeOption("--host").value_or("");
  o.out = args.TakeOption("--out").value_or("");
  // Options are checked in the order taken here, so a missing host or output file is reported
  // before any other option is parsed.
  if (o.host.empty() || o.out.empty()) throw std::invalid_argument("--host and --out are required");
  o.start = args.TakeOption("--start").value_or("");
  o.args = args.TakeOption("--args").value_or("");
  if (auto v = args.TakeOption("--lang")) o.lang = *v;
  if (auto v = args.TakeOption("--h2")) o.h2 = *v;
  o.h3 = args.TakeOption("--h3");
  // The bound of 255 makes the uint8_t cast lossless, and UINT32_MAX does the same for --space
  // below.
  o.flags = uint8_t(ParseSize(args.TakeOption("--flags"), "flags", 0, 255));
  o.web = args.TakeFlag("--web");
  o.ask = args.TakeFlag("--ask");
  o.agent_copy = args.TakeFlag("--agent-copy");
  o.auto_update = args.TakeFlag("--auto-update");
  if (auto v = args.TakeOption("--space")) o.space = uint32_t(ParseSize(v, "space", 0, UINT32_MAX));
  // Without --piece, the default already in PackOptions is kept.
  o.piece = ParseSize(args.TakeOption("--piece"), "piece size", o.piece);
  o.stored = args.TakeFlag("--stored");
  o.span = ParseSize(args.TakeOption("--span"), "span size", 0);
  // The source folder is read only after every option has been taken, so it is the one word left.
  const fs::path folder = args.Positional(1)[0];
  const stub::PackResult result = stub::WritePackage(o, folder);
  Print("items", std::to_string(result.items));
  Print("checksum", std::to_string(result.checksum));
  return 0;
}

int Info(Args& args) {
  const fs::path file = args.Positional(1)[0];
  if (!fs::is_regular_file(file)) throw std::runtime_error("no such file: " + file.string());
  const stub::TGFileInfo info(file);
  // A damaged package stops here, before anything is printed.
  if (!info.Damage().empty()) throw std::runtime_error("damaged package: " + info.Damage());
  const stub::PackageTrailer& t = info.Trailer();
  char magic[9];
  // Nine bytes hold the eight hex digits of the 32-bit magic plus the terminator.
  std::snprintf(magic, sizeof magic, "%08X", t.magic);
  Print("magic", magic);
  Print("end", std::to_string(info.End()));
  Print("header_offset", std::to_string(t.header_offset));
  Print("items", std::to_string(t.item_count));
  Print("strings", std::to_string(t.string_count));
  Print("flags", std::to_string(t.flags));
  Print("web", std::to_string(t.web));
  Print("ask", std::to_string(t.ask));
  Print("agent_copy", std::to_string(t.agent_copy));
  Print("auto_update", std::to_string(t.auto_update));
  Print("trailer_length", std::to_string(t.length));
  std::string space;
  for (uint32_t s : t.space) space += (space.empty() ? "" : ",") + std::to_string(s);
  Print("space", space);
  // The checksum is recomputed over the file using the trailer's length and printed next to the
  // stored one. ChecksumAccepted decides pass or fail.
  const uint32_t computed = stub::PackageChecksum(file, t.length);
  Print("stored_checksum", std::to_string(t.checksum));
  Print("computed_checksum", std::to_string(computed));
  Print("check", stub::ChecksumAccepted(computed, t.checksum) ? "pass" : "fail");
  // Fields 0 to 4 of header sections 2 and 3 are printed, converted from Latin-1 to UTF-8.
  for (int s = 2; s <= 3; ++s)
    for (int n = 0; n < 5; ++n)
      Print("h" + std::to_string(s) + "_" + std::to_string(n),
            stub::Latin1ToUtf8(info.Field(s, n)));
  for (int s = 2; s <= 3; ++s) {
    const auto token = info.SetupToken(s);
    Print("token" + std::to_string(s), stub::Latin1ToUtf8(token.value_or("")));
    // The valid flag tells a missing token from an empty one, which both print as an empty value.
    Print("token" + std::to_string(s) + "_valid", token ? "1" : "0");
  }
  return 0;
}

int Unpack(Args& args) {
  // Scripted boxes report to stderr, so stdout keeps only key=value lines.
  stub::ScriptedBoxes boxes(std::cerr);
  if (auto answers = args.TakeOption("--answers")) boxes.LoadAnswers(*answers);
  stub::UnpackRequest request;
  request.agent_name = args.TakeOption("--agent").value_or("");
  request.force_prompt = args.TakeFlag("--force-prompt");
  const auto words = args.Positional(2);
  request.package = words[0];
  request.folder = words[1];
  if (!fs::is_regular_file(request.package))
    throw std::runtime_error("no such file: " + request.package.string());
  const stub::TGFileInfo info(request.package);
  // The caption and disk prompt come from the package's language strings, with these fallbacks.
  // The prompt keeps its "<DISK_NUM>" marker for Unpack to fill in.
  request.caption = info.GetLangString("s0", "Orlisk Installation Suite");
  request.prompt_text =
      info.GetLangString("s8", "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue");
  stub::ProgressBars progress;
  // The boxes and progress bars are locals passed by pointer and must outlive the Unpack call.
  request.boxes = &boxes;
  request.progress = &progress;
  const stub::UnpackResult result = stub::Unpack(request);
  // A checksum failure throws before any result line is printed.
  if (!result.checksum_ok) throw std::runtime_error("Bad CRC!");
  Print("program", stub::Latin1ToUtf8(result.program));
  Print("check", "pass");
  Print("files", std::to_string(result.files_created));
  Print("refused", std::to_string(result.refused));
  Print("save_failures", std::to_string(result.save_failures));
  Print("bar1_range", std::to_string(progress.First().maximum));
  Print("bar1_steps", std::to_string(progress.FirstSteps()));
  return 0;
}

int Switch(Args& args) {
  const std::vector<std::string> rest = args.TakeRest();
  // The words after "--" are taken before the options are looked up. The default is parsed before
  // the name is read, so a bad number is reported first.
  const int64_t fallback = ParseInt(args.TakeOption("--default").value_or("0"), "default");
  const std::string name = args.Positional(1)[0];
  stub::SetCommandTail(stub::BuildCommandTail(rest));
  Print("present", stub::HasSwitch(name) ? "1" : "0");
  Print("value", stub::GetSwitch(name));
  Print("int", std::to_string(stub::GetSwitchInt(name, fallback)));
  return 0;
}

int Lang(Args& args) {
  Print("name", stub::LanguageNameFromId(int(ParseInt(args.Positional(1)[0], "id"))));
  return 0;
}

int Megabytes(Args& args) {
  Print("text", stub::FormatMegabytes(double(ParseInt(args.Positional(1)[0], "byte count"))));
  return 0;
}

int Download(Args& args) {
  stub::HttpDownloadRequest request;
  request.target = args.TakeOption("--to").value_or("");
  request.ca_file = args.TakeOption("--ca-file").value_or("");
  const std::optional<std::string> abort_text = args.TakeOption("--abort-after");
  const uint64_t abort_after = ParseSize(abort_text, "byte count", 0);
  request.url = args.Positional(1)[0];
  // Each progress text is printed and read as a byte count. Once it reaches the --abort-after
  // count, the shared abort flag is set.
  request.progress = [&](int, int, int, const std::string& text) {
    Print("progress", text);
    if (abort_text && std::stoull(text) >= abort_after) stub::DownloadAbortFlag() = true;
  };
  // The abort flag is shared download state, so it is cleared before the download starts.
  stub::DownloadAbortFlag() = false;
  const stub::HttpDownloadResult result = stub::HTTP_DownloadFile_Incremental(request);
  std::error_code ec;
  const bool on_disk = !request.target.empty();
  Print("error", stub::Latin1ToUtf8(result.error));
  Print("bytes", std::to_string(result.bytes));
  Print("size", std::to_string(result.size));
  // Without --to, the hash is taken over the content held in memory. Otherwise it is taken over
  // the target file if one exists, and is empty if not. The error_code form of is_regular_file
  // keeps a bad path from throwing.
  Print("sha256", !on_disk                                  ? stub::Sha256Hex(result.content)
                  : fs::is_regular_file(request.target, ec) ? stub::FileSha256Hex(request.target)
                                                            : "");
  return 0;
}

// The agent's window without a screen: boxes from a script, bars that only count.
class HarnessWindow : public stub::StubWindow {
 public:
  // Only a reference to the boxes is kept, so they must outlive the window. The bars are owned and
  // only count.
  explicit HarnessWindow(stub::MessageBoxes& boxes) : boxes_(boxes) {}
  void SetVisible(bool) override {}
  void SetLabelText(std::string_view, std::string_view, int, int) override {}
  void ShowSecondBar() override {}
  stub::ProgressBars& Progress() override { return bars_; }
  stub::MessageBoxes& Boxes() override { return boxes_; }

 private:
  stub::MessageBoxes& boxes_;
  stub::ProgressBars bars_;
};

// A CSV field: quoted when it holds a comma or a quote.
std::string CsvField(const std::string& text) {
  // Embedded quotes are doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"") == std::string::npos) return text;
  return "\"" + stub::ReplaceAll(text, "\"", "\"\"", false) + "\"";
}

int Agent(Args& args) {
  const std::vector<std::string> rest = args.TakeRest();
  stub::ScriptedBoxes boxes(std::cerr);
  if (auto answers = args.TakeOption("--answers")) boxes.LoadAnswers(*answers);
  const uint64_t ticks = ParseSize(args.TakeOption("--ticks"), "tick count", 1);
  const std::optional<std::string> clock = args.TakeOption("--clock");
  // Without --clock, the time stays 0 and the agent keeps its own clock.
  int64_t now = clock ? ParseInt(*clock, "clock") : 0;
  stub::StubProcess& s = stub::Stub();
  s.ca_file = args.TakeOption("--ca-file").value_or("");
  const std::optional<std::string> self = args.TakeOption("--self");
  // No positional words are allowed; the call is made after all options are taken.
  args.Positional(0);
  if (!self) throw std::invalid_argument("--self is required");
  s.own_path = fs::absolute(*self);
  if (!fs::is_regular_file(s.own_path)) throw std::runtime_error("no such file: " + *self);
  s.own_arguments = stub::BuildCommandTail(rest);
  stub::SetCommandTail(s.own_arguments);
  s.package = stub::TGFileInfo(s.own_path);
  // Only a package whose trailer marks it as an auto-update agent is accepted.
  s.auto_update = s.package.Trailer().auto_update != 0;
  if (!s.auto_update) throw std::runtime_error("not an auto-update agent: " + *self);
  stub::SetLogProgram(s.own_path);
  // Logging is switched on or off by package flag 4.
  stub::SetLogging(s.package.Flag(4));
  stub::SetLogPrefix(" X ");
  s.class_name = stub::MainWindowClass();
  // A /SleepX= value n is stored as a delay of -n.
  if (const int64_t n = stub::GetSwitchInt("/SleepX=", -1); n >= 0) s.agent.delay = -n;

  HarnessWindow window(boxes);
  bool quit = false;
  stub::AgentHooks hooks;
  // With --clock, the agent reads the counter that the loop below advances once per tick.
  if (clock) hooks.now = [&now] { return now; };
  hooks.quit = [&quit] { quit = true; };
  hooks.show_inform = [](const stub::InformDialogRequest& r) {
    std::cerr << "inform=" << stub::Latin1ToUtf8(r.title) << '|' << stub::Latin1ToUtf8(r.button_text)
              << '|' << r.width << 'x' << r.height << '|' << stub::Latin1ToUtf8(r.url) << '|'
              << stub::Latin1ToUtf8(stub::ReplaceAll(r.text, "\n", " ", false)) << std::endl;
    // True counts as shown: either there was text, or the URL was a web address that could be
    // opened.
    return !r.text.empty() || stub::IsWebAddress(r.url);  // shown, or the page opened
  };
  stub::Agent agent(window, std::move(hooks));
  // What the plain agent would post to its copy.
  if (const int64_t n = stub::GetSwitchInt("/TEST=", -1); n >= 0) stub::AgentQuery(31, n);
  std::cout << "tick,shot,level,reason,step\n";
  // The loop stops after --ticks ticks, or earlier when the agent calls its quit hook.
  for (uint64_t tick = 1; tick <= ticks && !quit; ++tick, ++now) {
    agent.AgentTimerStep();
    const stub::Agent::TickRecord& r = agent.LastTick();
    // Level and reason are filled only for ticks that took a shot; the reason is CSV-quoted
    // because it can hold commas.
    std::cout << tick << ',' << (r.shot ? "1" : "0") << ','
              << (r.shot ? std::to_string(r.level) : "") << ',' << (r.shot ? CsvField(r.reason) : "")
              << ',' << r.step << '\n';
  }
  return 0;
}

int Expand(Args& args) {
  const std::string suffix = args.TakeOption("--suffix").value_or("");
  const bool dots = args.TakeFlag("--dots");
  const bool folders = args.TakeFlag("--folders");
  const std::string named = args.TakeOption("--named").value_or("");
  if (const auto install = args.TakeOption("--install")) {
    // Commas are added around the list because GetField takes the first character as the
    // separator. For example, "a,c,x" becomes ",a,c,x," with fields a, c and x.
    const std::string list = "," + *install + ",";
    stub::SetInstallFolders(stub::GetField(list, 0), stub::GetField(list, 1),
                            stub::GetField(list, 2));
  }
  const std::string text = args.Positional(1)[0];
  Print("text", stub::ExpandPlaceholders(text, suffix, dots, folders, named));
  return 0;
}

struct Command {
  const char* name;
  const char* usage;
  std::function<int(Args&)> run;
};

// Each name is matched exactly against the first word. The usage texts are only printed by --help.
const Command kCommands[] = {
    {"pack",
     "--host FILE --out FILE [--start NAME] [--args TEXT] [--lang LIST] [--h2 LIST] "
     "[--h3 LIST] [--flags N] [--web] [--ask] [--agent-copy] [--auto-update] [--space BYTES] "
     "[--piece BYTES] [--stored] [--span BYTES] DIR",
     Pack},
    {"info", "FILE", Info},
    {"unpack", "FILE DIR [--agent NAME] [--force-prompt] [--answers FILE]", Unpack},
    {"switch", "NAME [--default N] -- ARGS...", Switch},
    {"lang", "ID", Lang},
    {"megabytes", "BYTES", Megabytes},
    {"download", "URL [--to FILE] [--abort-after BYTES] [--ca-file FILE]", Download},
    {"agent",
     "--self AGENTFILE [--answers FILE] [--ticks N] [--clock SECONDS] [--ca-file FILE] -- ARGS...",
     Agent},
    {"expand", "TEXT [--suffix S] [--dots] [--folders] [--named LIST] [--install A,C,X]", Expand},
#ifdef STUBTOOL_GUI
    {"run", "SETUPFILE [--answers FILE] [--ca-file FILE] -- ARGS...", stubtool::RunCommand},
    {"msgbox",
     "--style HEX --title T --text T [--owner N] [--charset N] [--buttons LIST] [--timeout MS] "
     "[--keys K,K...|--click N|--close] [--png FILE]",
     stubtool::MsgBoxCommand},
    {"inform",
     "--title T --text T [--url U] [--width W --height H] [--resize WxH] [--click] [--png FILE]",
     stubtool::InformCommand},
#endif
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  // With no words at all, the usage is printed and the exit code is 2; an explicit --help exits
  // with 0.
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    std::cout << "usage: stubtool SUBCOMMAND ARGS...\nsubcommands:\n";
    for (const Command& c : kCommands) std::cout << "  " << c.name << ' ' << c.usage << '\n';
    return words.empty() ? 2 : 0;
  }
  // Debug lines go to stderr so that stdout holds only the subcommand's output.
  stub::SetDebugSink([](std::string_view line) { std::cerr << line << '\n'; });
  for (const Command& c : kCommands) {
    if (words[0] != c.name) continue;
    try {
      Args args(std::vector<std::string>(words.begin() + 1, words.end()));
      const int rc = c.run(args);
      std::cout.flush();
      return rc;
    } catch (const std::exception& e) {
      // Standard output is flushed before the error line, so lines already printed come out before
      // the failure.
      std::cout.flush();
      std::cerr << "stubtool " << c.name << ": " << e.what() << std::endl;
      return 1;
    }
  }
  // An unknown subcommand exits with 2, the same as a call with no words, and distinct from 1 for
  // a failed subcommand.
  std::cerr << "stubtool: unknown subcommand " << words[0] << " (see --help)" << std::endl;
  return 2;
}

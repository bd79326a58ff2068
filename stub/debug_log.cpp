/*
 * Keeps one process-wide state that sends short debug lines to a sink the program sets and appends
 * timestamped log lines to an "X_"-prefixed .log file beside the program. Only the sink is guarded
 * by the mutex. LogLine writes only after SetLogging(true). Its file is the one SetLogProgram
 * chose, or else a name derived once from the running executable. MakeNotFoundText is separate: it
 * looks at a downloaded page, or the head of a file, for HTML not-found markers.
 */
#include "stub/debug_log.h"

#include <unistd.h>

#include <ctime>
#include <mutex>

#include "common/folders.h"
#include "stub/field_list.h"
#include "stub/file_ops.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

struct DebugState {
  std::mutex lock;
  std::function<void(std::string_view)> sink;
  bool logging = false;
  std::string column = "   ";
  fs::path log_file;  // set by a harness that plays a program
};

// A function-local static, so the state is built on first use, whatever the order in which other
// statics start.
DebugState& State() {
  static DebugState state;
  return state;
}

// Whether every word occurs in `page`, each after the previous one, without case.
bool InOrder(std::string_view page, std::initializer_list<std::string_view> words) {
  // Each search starts just past the previous match, so "<title>404</title>" matches {"<TITLE",
  // "404", "</TITLE>"} but "404<title></title>" does not.
  size_t at = 0;
  for (std::string_view w : words) {
    at = FindText(page, w, at);
    if (at == std::string_view::npos) return false;
    at += w.size();
  }
  return true;
}

}  // namespace

void SetDebugSink(std::function<void(std::string_view)> sink) {
  std::lock_guard guard(State().lock);
  State().sink = std::move(sink);
}

void DebugOut(std::string_view text) {
  std::lock_guard guard(State().lock);
  if (State().sink) State().sink(text);
}

fs::path LogFileNameFor(const fs::path& program) {
  std::string name = program.filename().string();
  // "setup.bin" gives "X_setup.log"; "X_setup.bin" keeps its name and gives "X_setup.log", not
  // "X_X_setup.log".
  if (!StartsWithText(name, "X_")) name = "X_" + name;
  return program.parent_path() / fs::path(name).replace_extension(".log");
}

void SetLogProgram(const fs::path& program) { State().log_file = LogFileNameFor(program); }

fs::path LogFileName() {
  if (!State().log_file.empty()) return State().log_file;
  // Derived once per process from the executable's link; a path set by SetLogProgram is checked
  // first, so it still wins afterwards.
  static const fs::path name = [] {
    std::error_code ec;
    return LogFileNameFor(fs::read_symlink("/proc/self/exe", ec));
  }();
  return name;
}

void SetLogging(bool on) { State().logging = on; }

void SetLogPrefix(std::string_view column) { State().column = column; }

void LogLine(std::string_view text) {
  if (!State().logging) return;
  const std::string line = DateTimeText(std::time(nullptr)) + " " +
                           PadLeft(std::to_string(gettid()), 5, ' ') + State().column +
                           std::string(text) + "\r\n";
  AppendText(LogFileName(), line);
}

std::string MakeNotFoundText(const fs::path* file, std::string_view page, std::string_view url,
                             bool iis_hint, std::string_view fallback) {
  std::string text(page);
  // At most the first 10,000 bytes of the file replace `page`; when the read fails, `page` itself
  // is tested.
  if (file)
    if (auto head = ReadFileRange(*file, std::min<uint64_t>(10000, FileSizeByName(*file)), 0))
      text = *head;
  // Two shapes count as not found: a title that contains 404, or a bare HTML head and title in
  // that order.
  const bool not_found = InOrder(text, {"<TITLE", "404", "</TITLE>"}) ||
                         InOrder(text, {"<HTML>", "<HEAD>", "<TITLE>", "</TITLE>"});
  if (!not_found) return std::string(fallback);
  std::string error = "<B>404 File Not Found...</B><P><P>URL:  " + std::string(url) + "." +
                      "<P><P>Please make sure the file is available and access is allowed to "
                      "this file.";
  if (iis_hint && text.find("IIS") != std::string::npos)
    error += "<P><P>If you are using an IIS webserver you must define appropriate MIME-Types.";
  return error;
}

}  // namespace stub

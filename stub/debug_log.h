#pragma once
// The debug channel (short progress lines; no viewer runs here, so they go to the sink that the
// program sets, or nowhere), the log file beside the program, and the not-found page test.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace stub {

// Where debug lines go; none by default (they are dropped).
void SetDebugSink(std::function<void(std::string_view)> sink);
void DebugOut(std::string_view text);

// "X_" + the own file name (no second prefix) with ".log", in the program's folder.
std::filesystem::path LogFileName();
// `program` overrides the running program's path (tests and harnesses).
std::filesystem::path LogFileNameFor(const std::filesystem::path& program);
// The log of `program` instead of the running program's (a harness that plays the stub).
void SetLogProgram(const std::filesystem::path& program);
void SetLogging(bool on);
void SetLogPrefix(std::string_view column);  // "   " by default, " X " in the agent copy
// Date-time, thread id padded to 5, the column and `text`, with CR LF; only while logging.
void LogLine(std::string_view text);

// The error text for a downloaded page: `fallback` unless the page is an HTML not-found page.
std::string MakeNotFoundText(const std::filesystem::path* file, std::string_view page,
                             std::string_view url, bool iis_hint, std::string_view fallback);

}  // namespace stub

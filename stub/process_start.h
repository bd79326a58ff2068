#pragma once
// Starting programs from a command line the Windows way: the line is split by the Windows
// quoting rules and the program started directly (posix_spawn), never through a shell.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace stub {

// The arguments of `line`: the program name up to the first blank outside quotes (quotes only
// group), then arguments with the backslash-and-quote rules.
std::vector<std::string> SplitCommandLine(std::string_view line);
// `path` in double quotes, for a program path in a command line the stub builds.
std::string Quoted(std::string_view path);

// Starts the program with its own environment and folder, no descriptors inherited; 0 when it
// could not be started.
pid_t RunProgram(std::string_view line);
// The same, in its own session: nobody waits for it.
pid_t StartDetached(std::string_view line);
// Waits, pumping events every 500 ms, until the child ends; its exit code, 128 + the signal
// that ended it, or -1 when it was no child of ours.
int WaitProcessExit(pid_t pid);

}  // namespace stub

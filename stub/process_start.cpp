/*
 * Splits a command line into an argument vector with SplitCommandLine and starts it with
 * posix_spawn, with no shell in between. RunProgram and StartDetached share Spawn and differ only
 * in whether the child gets its own session and /dev/null on its standard descriptors.
 * WaitProcessExit then polls the child without blocking, so events keep being dispatched while it
 * runs.
 */
#include "stub/process_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "stub/debug_log.h"
#include "stub/pump.h"

extern char** environ;

namespace stub {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The argv pointers point into `words`, so that vector must outlive the posix_spawn call. A result
// of 0 stands for both an empty line and a failed start.
pid_t Spawn(std::string_view line, bool own_session) {
  std::vector<std::string> words = SplitCommandLine(line);
  if (words.empty()) return 0;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (own_session) {
    // A program nobody waits for keeps none of the stub's console either.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&files, fd, "/dev/null", O_RDWR, 0);
  }
  pid_t pid = 0;
  // The program is taken as a path, not looked up on PATH, because posix_spawn rather than
  // posix_spawnp is called.
  const int rc = posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    DebugOut("Cannot start " + words[0] + ": " + std::to_string(rc));
    return 0;
  }
  return pid;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size() && Blank(line[i])) ++i;
  if (i == line.size()) return words;
  // The program name: quotes group, backslashes are plain.
  std::string program;
  for (bool quoted = false; i < line.size() && (quoted || !Blank(line[i])); ++i)
    if (line[i] == '"')
      quoted = !quoted;
    else
      program += line[i];
  words.push_back(program);
  while (true) {
    while (i < line.size() && Blank(line[i])) ++i;
    if (i == line.size()) break;
    std::string word;
    bool quoted = false;
    // Example: the argument a\\"b" yields a\b, because two backslashes before a quote give one
    // backslash and open quoting, and the closing quote ends it.
    while (i < line.size() && (quoted || !Blank(line[i]))) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      if (i < line.size() && line[i] == '"') {
        word.append(slashes / 2, '\\');
        if (slashes % 2) {
          word += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';  // "" inside quotes is a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(slashes, '\\');
        if (i < line.size() && (quoted || !Blank(line[i]))) word += line[i++];
      }
    }
    words.push_back(word);
  }
  return words;
}

std::string Quoted(std::string_view path) { return "\"" + std::string(path) + "\""; }

pid_t RunProgram(std::string_view line) { return Spawn(line, false); }

pid_t StartDetached(std::string_view line) { return Spawn(line, true); }

int WaitProcessExit(pid_t pid) {
  while (true) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r < 0) return -1;
    // Example: a child killed by SIGKILL (9) gives 137.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    PumpWait(500);
  }
}

}  // namespace stub

#pragma once
// The tests' loopback servers (python3 scripts that print their port first) for the benchmarks.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// Starts /usr/bin/python3 with `args` (the script, then its options); its process id, and the
// port it printed in `port`.
inline pid_t StartServer(const std::vector<std::string>& args, int& port) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    std::vector<char*> argv{const_cast<char*>("python3")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv("/usr/bin/python3", argv.data());
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  if (!f || std::fscanf(f, "%d", &port) != 1) std::exit(1);
  std::fclose(f);
  return pid;
}

}  // namespace bench

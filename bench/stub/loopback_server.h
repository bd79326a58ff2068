#pragma once
// The stub tests' loopback web server (web_server.py) for the benchmarks.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Starts `script` serving `root`; its process id, and its port in `port`.
inline pid_t StartServer(const char* script, const std::filesystem::path& root, int& port) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    const std::string log = (root / ".." / "requests.log").string();
    execl("/usr/bin/python3", "python3", script, "--root", root.c_str(), "--log", log.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  if (!f || std::fscanf(f, "%d", &port) != 1) std::exit(1);
  std::fclose(f);
  return pid;
}

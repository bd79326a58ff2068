#pragma once
// A test server on loopback: one of the scripts in common/tests/servers/, started with
// /usr/bin/python3 on a free port (the script prints it), stopped when the object goes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sky::testing {

class LoopbackServer {
 public:
  // `script` is a file name in common/tests/servers/.
  LoopbackServer(const std::string& script, std::vector<std::string> args) {
    std::string path = (std::filesystem::path(__FILE__).parent_path() / "servers" / script).string();
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>("/usr/bin/python3"), path.data()};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    if (!f || std::fscanf(f, "%d", &port_) != 1) {
      if (f) std::fclose(f);
      Stop();
      throw std::runtime_error("server " + script + " did not start");
    }
    std::fclose(f);
  }
  ~LoopbackServer() { Stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Kills the server at once, as a crash or a cut line would.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace sky::testing

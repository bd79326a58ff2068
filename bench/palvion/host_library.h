#pragma once
// The library as a host loads it (dlopen), run in a folder of its own: it reads "fwInfo.dat"
// from, and logs into, the current folder. Failures end the program with a message.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class HostLibrary {
 public:
  // Makes the folder, for the caller to fill before Load.
  explicit HostLibrary(const char* program)
      : program_(program),
        folder_(std::filesystem::temp_directory_path() /
                (std::string(program) + "." + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder_);
  }
  // Unloads the library, leaves the folder and removes it.
  ~HostLibrary() {
    if (handle_) dlclose(handle_);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder_);
  }
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // Enters the folder and loads `library` (an absolute path).
  void Load(const std::string& library) {
    std::filesystem::current_path(folder_);
    handle_ = dlopen(library.c_str(), RTLD_NOW);
    if (!handle_) Fail(dlerror());
  }

  template <class F>
  void Resolve(const char* name, F& target) {
    target = reinterpret_cast<F>(dlsym(handle_, name));
    if (!target) Fail((std::string("missing ") + name).c_str());
  }

 private:
  [[noreturn]] void Fail(const char* message) const {
    std::fprintf(stderr, "%s: %s\n", program_, message);
    std::exit(1);
  }

  const char* program_;
  std::filesystem::path folder_;
  void* handle_ = nullptr;
};

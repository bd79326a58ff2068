// The installer stub: a setup file is this program with a package appended.
#include <QApplication>
#include <filesystem>

#include "stub/roles.h"
#include "stub/window/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::error_code ec;
  const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", ec);
  stub::RunStub(own, std::vector<std::string>(argv + 1, argv + argc),
                [] { stub::RunMainWindow(); });
  return 0;
}

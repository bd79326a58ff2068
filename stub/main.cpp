// The installer stub: a setup file is this program with a package appended.
#include <QApplication>
#include <filesystem>
#include <iostream>

#include "stub/roles.h"
#include "stub/window/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::error_code ec;
  const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", ec);
  try {
    stub::RunStub(own, std::vector<std::string>(argv + 1, argv + argc),
                  [] { stub::RunMainWindow(); });
  } catch (const std::exception& e) {
    // No role could start (an unusable runtime or temporary folder): nothing was begun.
    std::cerr << "stub: " << e.what() << std::endl;
  }
  return 0;
}

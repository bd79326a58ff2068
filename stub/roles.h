#pragma once
// The stub's start: which of its four roles it plays (setup, web stub, span copy, auto-update
// agent), chosen from its own file name, its package trailer and its switches.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace stub {

// Runs the main window and its message loop until it ends (the program's Qt window).
using MainWindowLoop = std::function<void()>;

// The whole run of the stub file `own_path` with its arguments.
void RunStub(const std::filesystem::path& own_path, const std::vector<std::string>& arguments,
             const MainWindowLoop& win_main);

// The single-instance key: ".AutoUpdate." + the own name without extensions for an agent,
// else the own full path.
std::string MainWindowClass();
bool X_ExeIsRunning();
bool CreateAndRun_X_Exe(bool running);
bool HandleParamOK(bool running);
void RunSpanCopy();

}  // namespace stub

// The agent's test mode: read from the registry store when forced or after 30 s of silence.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/folders.h"
#include "stub/agent.h"

namespace stub {
namespace {
namespace fs = std::filesystem;

// Every call does nothing, so an Agent can be built without a screen. Its boxes always answer 0.
class NoWindow : public StubWindow {
 public:
  void SetVisible(bool) override {}
  void SetLabelText(std::string_view, std::string_view, int, int) override {}
  void ShowSecondBar() override {}
  ProgressBars& Progress() override { return bars_; }
  MessageBoxes& Boxes() override { return boxes_; }

 private:
  class NoBoxes : public MessageBoxes {
    int ShowBox(std::string_view, std::string_view, BoxButtons) override { return 0; }
  } boxes_;
  ProgressBars bars_;
};

// Rewrites the whole per-user store file, so each call replaces the previous TestMode value.
void WriteTestMode(const fs::path& data, const char* value) {
  fs::create_directories(data / "stub" / "registry");
  std::ofstream(data / "stub" / "registry" / "HKEY_CURRENT_USER.ini")
      << "[Software\\Wintrope\\Orlisk\\AutoUpdate]\nTestMode=" << value << "\n";
}

TEST(AgentTestMode, IsReadWhenForcedOrAfterThirtySecondsWithoutACall) {
  const fs::path data = sky::MakePrivateTempFolder("agent-test-");
  const std::string old = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  WriteTestMode(data, "0");
  int64_t ms = 0;
  NoWindow window;
  AgentHooks hooks;
  hooks.tick_ms = [&ms] { return ms; };
  // Built while TestMode is still 0. The write of 1 that follows is what the later calls may or
  // may not see.
  Agent agent(window, hooks);  // reads once at the start
  WriteTestMode(data, "1");
  // Each call comes 10 s after the previous one, so the 30 s of silence never passes and the
  // cached 0 stands.
  for (int call = 0; call < 6; ++call, ms += 10000)
    EXPECT_FALSE(agent.CheckTestMode(false)) << "a call every 10 s keeps the value";
  EXPECT_TRUE(agent.CheckTestMode(true));
  WriteTestMode(data, "0");
  ms += 30000;
  // Exactly 30,000 ms have passed since the forced read, so the cached 1 is still returned even
  // though the file now says 0.
  EXPECT_TRUE(agent.CheckTestMode(false)) << "30,000 ms are not more than 30,000 ms";
  ms += 30001;
  // One millisecond more than 30 s forces a fresh read, which picks up the 0.
  EXPECT_FALSE(agent.CheckTestMode(false));
  if (old.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", old.c_str(), 1);
  fs::remove_all(data);
}

}  // namespace
}  // namespace stub

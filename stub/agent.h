#pragma once
// The auto-update agent (the X_ copy): on its timer ticks it fetches the product's ".info" file
// on schedule, compares it with the ".original" record beside it, and either tells the user of a
// new version or downloads the update, shuts the product down, runs the update through the setup
// engine, reports and restarts the product and itself. A downloaded update runs only when it
// carries the agent's token and, where the ".info" file gives one, the right SHA-256; over plain
// http the SHA-256 must come from an ".info" file fetched over verified https.
#include <cstdint>
#include <functional>
#include <string>

#include "stub/extract_folder.h"
#include "stub/stub_process.h"

namespace stub {

// The information dialog's arguments: a text, and a page that its button opens.
struct InformDialogRequest {
  std::string title, button_text;
  std::string font = "Tahoma";
  int font_size = 8;
  int charset = 0;
  int width = 360, height = 360;
  std::string url, text;
};

// The [MsgBox] look of the agent's boxes.
struct BoxLook {
  std::string font;
  int size = 8;
  int charset = 0;
  std::string buttons;
};

// Only http and https pages are opened.
bool IsWebAddress(std::string_view url);

// What the agent needs of its surroundings beside the window.
struct AgentHooks {
  std::function<void()> quit;  // ends the window and its loop
  std::function<bool(const InformDialogRequest&)> show_inform;
  std::function<int64_t()> now;  // seconds since the date-time epoch; SecondsNow when unset
  std::function<int64_t()> tick_ms;  // a monotonic millisecond count; steady_clock when unset
  std::function<void(const BoxLook&)> box_look;  // applied on every tick
};

// The ladder's reasons, by level.
std::string LadderReason(int level);

class Agent {
 public:
  Agent(StubWindow& window, AgentHooks hooks);

  // One timer tick.
  void AgentTimerStep();

  // Re-reads the registry's test mode when forced or more than 30,000 ms after the last call.
  bool CheckTestMode(bool force);
  // 0 not due, 1 due, 2 due once (an interval of 0).
  int ShotDue();
  bool ConfirmTestShot();
  void PerformShot();
  bool GetOkToPerformAU(bool info_loaded, int& level, std::string& reason);
  // kind 1 INFO (into the agent folder under the .info name), 2 UPDATE, 3 INFORM.
  bool DownloadFileAU(const std::string& base, const std::string& file_name, int kind,
                      std::string& error);
  bool PerformAutoUpdate();
  bool PerformAutoInform();
  void ReStartAutoUpdateExe();

  // What the last tick did (the harness prints it).
  struct TickRecord {
    bool shot = false;
    int level = 0;
    std::string reason;
    std::string step;  // "update:1", "inform:0"... or empty
  };
  const TickRecord& LastTick() const { return last_; }

 private:
  int64_t Now() const;
  std::string Text(const std::string& key) const;
  std::string BaseLocation() const;  // the published base, or TestModeURL in test mode
  void AttentionBox(const std::string& text);
  void ErrorBox(const std::string& text);
  bool ConfirmYesNo(const std::string& text);
  std::string VerifyUpdate(const std::string& file, bool over_http) const;
  std::string AllowedProgram(const std::string& running) const;
  bool ShutDownProduct(const std::string& program, const std::string& method);
  bool Stopping() const;

  StubWindow& window_;
  AgentHooks hooks_;
  StubSettings settings_;
  bool test_mode_ = false;
  std::string test_url_;
  int64_t test_mode_read_ms_ = 0;
  bool test_mode_known_ = false;
  bool info_over_verified_https_ = false;
  bool update_over_http_ = false;
  TickRecord last_;
};

}  // namespace stub

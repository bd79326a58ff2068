#pragma once
// The application's help requests routed to the help engines: the classic commands (context,
// contents, popups, keywords) turned into calls of an HTML help engine or handed to the classic
// one. The engines are layers of the desktop (help_engine.h); the tests record the calls.
#include <cstdint>
#include <functional>
#include <string>

namespace qm {

// The classic help commands.
enum HelpCommand : unsigned {
  kHelpContext = 1,
  kHelpQuit = 2,
  kHelpContents = 3,
  kHelpContextPopup = 8,
  kHelpFinder = 11,
  kHelpSetPopupPos = 13,
  kHelpTab = 15,
  kHelpKey = 0x101,
  kHelpPartialKey = 0x105,
};

struct HelpPoint {
  int x = 0, y = 0;
};

class HtmlHelpEngine {
 public:
  virtual ~HtmlHelpEngine() = default;
  // Each returns whether the engine did it; a missing engine returns false for all.
  virtual bool DisplayTopic(const std::string& chm, int64_t context) = 0;
  virtual bool CloseAll() = 0;
  virtual bool DisplayContents(const std::string& chm) = 0;
  virtual bool DisplayIndex(const std::string& chm, const std::string& keyword) = 0;
  // A popup at `at`: `text` when not empty, else topic `context` of `topics` ("file.chm::/CSHelp.txt").
  virtual bool Popup(const std::string& topics, HelpPoint at, const std::string& text,
                     int64_t context) = 0;
};

class ClassicHelpEngine {
 public:
  virtual ~ClassicHelpEngine() = default;
  virtual bool Call(const std::string& hlp, unsigned command, int64_t data) = 0;
};

enum class HelpType { WinHelp, HtmlHelp, MixedMode };
enum class HelpShowType { Default, Main, Popup };

class THelpRouter {
 public:
  THelpRouter(HtmlHelpEngine& html, ClassicHelpEngine& classic) : html_(html), classic_(classic) {}

  HelpType help_type = HelpType::HtmlHelp;
  HelpShowType show_type = HelpShowType::Default;
  std::string help_file;                  // with any extension; the engine's own replaces it
  std::string chm_popup_topics = "CSHelp.txt";
  bool validate_id = false;               // kept with the form; no request reads it
  std::function<HelpPoint()> mouse_position = [] { return HelpPoint{}; };

  // A help request: `data` is the context, the packed popup position (x low, y high 16 bits) or
  // the tab flag; `keyword` the key commands' text.
  bool Help(unsigned command, int64_t data, const std::string& keyword = {});
  bool ShowPopup(HelpPoint at, const std::string& text, int64_t context);

 private:
  std::string WithExtension(const char* extension) const;

  HtmlHelpEngine& html_;
  ClassicHelpEngine& classic_;
  HelpPoint popup_position_;  // 0,0: none stored
};

}  // namespace qm

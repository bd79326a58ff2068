// The help router against recording engines: which engine call each classic command becomes,
// for each help type and show type.
#include <gtest/gtest.h>

#include "quillmere/ui/logic/help_router.h"

namespace qm {
namespace {

// Both engines are one object that writes each call as a line in `calls` and answers with
// `result`.
struct Recorder : HtmlHelpEngine, ClassicHelpEngine {
  std::vector<std::string> calls;
  bool result = true;
  bool Record(std::string call) {
    calls.push_back(std::move(call));
    return result;
  }
  bool DisplayTopic(const std::string& chm, int64_t context) override {
    return Record("topic " + chm + " " + std::to_string(context));
  }
  bool CloseAll() override { return Record("close"); }
  bool DisplayContents(const std::string& chm) override { return Record("contents " + chm); }
  bool DisplayIndex(const std::string& chm, const std::string& keyword) override {
    return Record("index " + chm + " " + keyword);
  }
  // The popup line ends with the text and then the context number. With empty text in these tests,
  // context 42 shows as " 42".
  bool Popup(const std::string& topics, HelpPoint at, const std::string& text,
             int64_t context) override {
    return Record("popup " + topics + " " + std::to_string(at.x) + "," + std::to_string(at.y) +
                  " " + text + std::to_string(context));
  }
  bool Call(const std::string& hlp, unsigned command, int64_t data) override {
    return Record("classic " + hlp + " " + std::to_string(command) + " " + std::to_string(data));
  }
};

TEST(HelpRouter, RoutesEachCommand) {
  struct Case {
    HelpType type;
    HelpShowType show;
    unsigned command;
    int64_t data;
    const char* keyword;
    std::vector<std::string> calls;
  };
  // HTML help turns context into a topic, quit into closing, finder and tab 0 into contents, and
  // tab 1 and key into the index. A popup goes to the .chm's CSHelp.txt at the mouse position.
  // Mixed mode sends popups to the classic engine with the .hlp file and everything else to HTML,
  // while WinHelp sends all commands to the classic engine. A command of 0 calls nothing.
  const Case cases[] = {
      {HelpType::HtmlHelp, HelpShowType::Default, kHelpContext, 90100, "", {"topic Quillmere.chm 90100"}},
      {HelpType::HtmlHelp, HelpShowType::Default, kHelpQuit, 0, "", {"close"}},
      {HelpType::HtmlHelp, HelpShowType::Default, kHelpFinder, 0, "", {"contents Quillmere.chm"}},
      {HelpType::HtmlHelp, HelpShowType::Default, kHelpTab, 1, "", {"index Quillmere.chm "}},
      {HelpType::HtmlHelp, HelpShowType::Default, kHelpTab, 0, "", {"contents Quillmere.chm"}},
      {HelpType::HtmlHelp, HelpShowType::Default, kHelpKey, 0, "FWHM", {"index Quillmere.chm FWHM"}},
      {HelpType::HtmlHelp, HelpShowType::Default, kHelpContextPopup, 0, "",
       {"popup Quillmere.chm::/CSHelp.txt 7,9 0"}},
      {HelpType::HtmlHelp, HelpShowType::Popup, kHelpContextPopup, 42, "",
       {"popup Quillmere.chm::/CSHelp.txt 7,9 42"}},
      // The main help window takes popups; a position alone is no request.
      {HelpType::HtmlHelp, HelpShowType::Main, kHelpContextPopup, 90100, "", {"topic Quillmere.chm 90100"}},
      {HelpType::HtmlHelp, HelpShowType::Main, kHelpSetPopupPos, 0x00050003, "", {}},
      {HelpType::MixedMode, HelpShowType::Default, kHelpContextPopup, 5, "", {"classic Quillmere.hlp 8 5"}},
      {HelpType::MixedMode, HelpShowType::Default, kHelpContext, 5, "", {"topic Quillmere.chm 5"}},
      {HelpType::WinHelp, HelpShowType::Default, kHelpContents, 0, "", {"classic Quillmere.hlp 3 0"}},
      {HelpType::WinHelp, HelpShowType::Default, 0, 0, "", {}},
  };
  for (const Case& c : cases) {
    // A fresh recorder and router for each case keeps calls from one case out of the next. The
    // mouse is always at 7,9.
    Recorder engines;
    THelpRouter router(engines, engines);
    router.help_file = "Quillmere.chm";
    router.help_type = c.type;
    router.show_type = c.show;
    router.mouse_position = [] { return HelpPoint{7, 9}; };
    router.Help(c.command, c.data, c.keyword);
    EXPECT_EQ(engines.calls, c.calls) << "command " << c.command;
  }
}

TEST(HelpRouter, StoredPopupPositionIsUsedOnce) {
  Recorder engines;
  THelpRouter router(engines, engines);
  router.help_file = "Quillmere.chm";
  router.mouse_position = [] { return HelpPoint{7, 9}; };
  // The stored position is read from data 0x00280014: the low half gives x = 20 and the high half
  // gives y = 40.
  EXPECT_TRUE(router.Help(kHelpSetPopupPos, 0x00280014));
  engines.result = false;  // a popup reports success whatever the engine says
  // The first popup uses the stored 20,40 and the second falls back to the mouse at 7,9. Both
  // return true although the engine answers false.
  EXPECT_TRUE(router.Help(kHelpContextPopup, 3));
  EXPECT_TRUE(router.Help(kHelpContextPopup, 3));
  EXPECT_EQ(engines.calls, (std::vector<std::string>{"popup Quillmere.chm::/CSHelp.txt 20,40 3",
                                                     "popup Quillmere.chm::/CSHelp.txt 7,9 3"}));
  // A context request returns the engine's false.
  EXPECT_FALSE(router.Help(kHelpContext, 3)) << "a missing engine answers false";
}

}  // namespace
}  // namespace qm

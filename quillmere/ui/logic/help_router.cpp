/*
 * Routes help commands to two engines. Depending on help_type, a command goes to the HTML engine
 * against the ".chm" file, or to the classic engine against the ".hlp" file. Popup positions set
 * by one command are kept in popup_position_ and used by the next popup.
 */
#include "quillmere/ui/logic/help_router.h"

#include <filesystem>

namespace qm {

std::string THelpRouter::WithExtension(const char* extension) const {
  return std::filesystem::path(help_file).replace_extension(extension).string();
}

bool THelpRouter::Help(unsigned command, int64_t data, const std::string& keyword) {
  // In the main-window mode, popups become normal context topics, and setting a popup position
  // becomes command 0.
  if (show_type == HelpShowType::Main) {  // popups open in the main help window
    if (command == kHelpContextPopup) command = kHelpContext;
    if (command == kHelpSetPopupPos) command = 0;
  }
  // Mixed mode sends only the two popup commands to the classic engine.
  bool html = help_type == HelpType::HtmlHelp ||
              (help_type == HelpType::MixedMode && command != kHelpContextPopup &&
               command != kHelpSetPopupPos);
  // Command 0 reports success without calling the classic engine.
  if (!html) return command == 0 || classic_.Call(WithExtension(".hlp"), command, data);

  const std::string chm = WithExtension(".chm");
  switch (command) {
    case kHelpContext: return html_.DisplayTopic(chm, data);
    case kHelpQuit: return html_.CloseAll();
    case kHelpContents:
    case kHelpFinder: return html_.DisplayContents(chm);
    case kHelpContextPopup: {
      // A stored position is used once and then cleared. With none stored, the mouse position is
      // taken.
      HelpPoint at = popup_position_.x || popup_position_.y ? popup_position_ : mouse_position();
      popup_position_ = {};
      ShowPopup(at, {}, data);
      return true;
    }
    case kHelpSetPopupPos:
      // x is the low 16 bits and y the next 16, both read as signed. For example, 0x00C80064 gives
      // (100, 200) and 0xFFFF in a half gives -1.
      popup_position_ = {int(int16_t(data & 0xFFFF)), int(int16_t((data >> 16) & 0xFFFF))};
      return true;
    case kHelpTab: return data != 0 ? html_.DisplayIndex(chm, {}) : html_.DisplayContents(chm);
    case kHelpKey:
    case kHelpPartialKey: return html_.DisplayIndex(chm, keyword);
    default: return false;
  }
}

bool THelpRouter::ShowPopup(HelpPoint at, const std::string& text, int64_t context) {
  // An emptied topics name falls back to "CSHelp.txt" inside the ".chm" file.
  if (chm_popup_topics.empty()) chm_popup_topics = "CSHelp.txt";
  return html_.Popup(WithExtension(".chm") + "::/" + chm_popup_topics, at, text, context);
}

}  // namespace qm

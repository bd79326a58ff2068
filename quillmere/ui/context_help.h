#pragma once
// Help for the desktop: "Quillmere.chm" served from help/Quillmere/ beside the program (an HTML
// page per context number "N.html", "index.html" as contents, "keywords.txt" lines
// "keyword;N", popup texts in "CSHelp.txt" as ".topic N" entries, the context map of forms and
// controls in the help project "Quillmere.hhp"), the router over it, and what's-this: Shift+F1
// context mode, F1, and "What's this?" on a right click.
#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTextBrowser>
#include <filesystem>
#include <optional>

#include "quillmere/ui/logic/help_context_map.h"
#include "quillmere/ui/logic/help_router.h"


namespace qm {

class FolderHelpEngine : public HtmlHelpEngine {
 public:
  explicit FolderHelpEngine(std::filesystem::path help_root);
  ~FolderHelpEngine() override;
  bool DisplayTopic(const std::string& chm, int64_t context) override;
  bool CloseAll() override;
  bool DisplayContents(const std::string& chm) override;
  bool DisplayIndex(const std::string& chm, const std::string& keyword) override;
  bool Popup(const std::string& topics, HelpPoint at, const std::string& text,
             int64_t context) override;

  QTextBrowser* Window() const { return window_; }

 private:
  std::optional<std::filesystem::path> Folder(const std::string& chm) const;
  bool ShowPage(const std::filesystem::path& page);

  std::filesystem::path root_;
  QPointer<QTextBrowser> window_;
  QPointer<QLabel> popup_;
};

// No classic help engine on this platform: every request but command 0 fails.
class NoClassicHelp : public ClassicHelpEngine {
 public:
  bool Call(const std::string&, unsigned, int64_t) override { return false; }
};

// The what's-this of the main window, as an application-wide event filter.
class WhatsThis : public QObject {
  Q_OBJECT
 public:
  explicit WhatsThis(THelpRouter& router, QObject* parent = nullptr);
  void EnterContextMode();
  void LeaveContextMode();
  bool InContextMode() const { return context_mode_; }
  // The map that names contexts by form and control: with `separator` '_' (a ".hhp" project)
  // keys are "Form_Control", with '.' (".hpj") "Form.Control", and a form's own key is its name.
  void SetContextMap(THelpContextMap map, char separator);
  // The context number of a control: going up from it through its parents (forms included),
  // the first non-zero "HelpContext" property or map entry. Object names are the keys; a tool
  // button is named by its action.
  int HelpContextOf(const QWidget* widget) const;
  // Shows the help of `widget` for a request at `global` (0,0: no position).
  bool ShowHelp(const QWidget* widget, QPoint global);

 signals:
  void ContextModeChanged(bool active);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int MapContext(const QWidget* widget) const;

  THelpRouter& router_;
  bool context_mode_ = false;
  THelpContextMap map_;
  char separator_ = '_';
};

}  // namespace qm

namespace qm {

// The main window's help: the router over help/ beside the program (show type main window) and
// its what's-this.
// The context map is the help project beside the pages, "Quillmere.hhp" (else "Quillmere.hpj");
// a damaged one is named in a box and left out.
struct DesktopHelp {
  explicit DesktopHelp(UserInterface& ui);
  FolderHelpEngine html;
  NoClassicHelp classic;
  THelpRouter router;
  WhatsThis whats_this;
};

}  // namespace qm

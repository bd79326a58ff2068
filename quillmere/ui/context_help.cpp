/*
 * Serves help from a folder tree beside the program and turns F1, Shift+F1 and right clicks into
 * help requests. FolderHelpEngine maps a help file name to a folder under its root. It shows HTML
 * pages in a browser window it creates on first use, looks up keywords in keywords.txt, and shows
 * topic texts in a popup label it also creates on first use. WhatsThis filters every event in the
 * application and finds a context number for the widget concerned, by walking up through its
 * parents, then asks the router for a popup or a full topic. DesktopHelp builds the engine, router
 * and what's-this together and loads the first help project it finds.
 */
#include "quillmere/ui/context_help.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QToolButton>
#include <fstream>

#include "quillmere/core/text_format.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {

namespace fs = std::filesystem;

FolderHelpEngine::FolderHelpEngine(fs::path help_root) : root_(std::move(help_root)) {}

// The window and popup are created without a parent, so the engine deletes them itself; a QPointer
// reads null once its object is gone, and deleting null does nothing.
FolderHelpEngine::~FolderHelpEngine() {
  delete window_;
  delete popup_;
}

// "Quillmere.chm" (or "Quillmere.chm::/CSHelp.txt") is the folder help/Quillmere/.
std::optional<fs::path> FolderHelpEngine::Folder(const std::string& chm) const {
  // Everything from "::/" on is dropped (with no "::/" the whole name is kept), then stem drops
  // the extension: "Quillmere.chm::/CSHelp.txt" gives the folder root_/"Quillmere".
  std::string file = chm.substr(0, chm.find("::/"));
  fs::path folder = root_ / fs::path(file).stem();
  std::error_code ec;
  // The error_code overload turns a missing or unreadable folder into nullopt instead of an
  // exception.
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

bool FolderHelpEngine::ShowPage(const fs::path& page) {
  // Built on the first request and reused afterwards; CloseAll only hides it.
  if (!window_) {
    window_ = new QTextBrowser;
    window_->setObjectName("HelpWindow");
    window_->setWindowTitle("Quillmere Help");
    window_->resize(640, 480);
  }
  window_->setSource(QUrl::fromLocalFile(QString::fromStdString(page.string())));
  window_->show();
  window_->raise();
  return true;
}

bool FolderHelpEngine::DisplayTopic(const std::string& chm, int64_t context) {
  auto folder = Folder(chm);
  if (!folder) return false;
  // Context 1234 looks for "1234.html"; when that page is missing, index.html is shown instead.
  fs::path page = *folder / (std::to_string(context) + ".html");
  std::error_code ec;
  return ShowPage(fs::is_regular_file(page, ec) ? page : *folder / "index.html");
}

bool FolderHelpEngine::CloseAll() {
  if (window_) window_->close();
  if (popup_) popup_->close();
  return true;
}

bool FolderHelpEngine::DisplayContents(const std::string& chm) {
  auto folder = Folder(chm);
  return folder && ShowPage(*folder / "index.html");
}

bool FolderHelpEngine::DisplayIndex(const std::string& chm, const std::string& keyword) {
  auto folder = Folder(chm);
  if (!folder) return false;
  std::ifstream index(*folder / "keywords.txt");
  // Lines are "keyword;N", compared case-insensitively after trimming the keyword part. A matching
  // line whose number fails to parse is skipped and the search goes on. A missing file reads as
  // empty, which leads to the contents.
  for (std::string line; std::getline(index, line);) {
    size_t semicolon = line.find(';');
    if (semicolon == std::string::npos || UpperCaseStr(TrimBoth(line.substr(0, semicolon))) != UpperCaseStr(keyword))
      continue;
    ParsedInt topic = StrToIntFlag(line.substr(semicolon + 1), false);
    if (topic.ok()) return DisplayTopic(chm, topic.value);
  }
  return DisplayContents(chm);  // the index shown when the keyword is not in it
}

bool FolderHelpEngine::Popup(const std::string& topics, HelpPoint at, const std::string& text,
                             int64_t context) {
  auto folder = Folder(topics);
  if (!folder) return false;
  // A given text is shown as it is; only an empty text makes the topic file be read.
  std::string shown = text;
  if (shown.empty()) {
    size_t sep = topics.find("::/");
    // The topic file is the part after "::/" when there is one, else CSHelp.txt in the same
    // folder.
    std::ifstream in(*folder / (sep == std::string::npos ? "CSHelp.txt" : topics.substr(sep + 3)));
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
      std::string trimmed = TrimBoth(line);
      // A ".topic N" line starts an entry. The next marker after the wanted entry ends the scan.
      // The entry's lines are trimmed and joined with newlines: with context 5, ".topic 5", "a",
      // "b", ".topic 6" gives "a\nb".
      if (trimmed.starts_with(".topic")) {
        if (inside) break;
        ParsedInt n = StrToIntFlag(trimmed.substr(6), false);
        inside = n.ok() && n.value == context;
        continue;
      }
      if (inside) shown += (shown.empty() ? "" : "\n") + trimmed;
    }
    if (shown.empty()) return DisplayContents(topics);  // an unknown topic: the contents
  }
  if (!popup_) {
    // A Qt::Popup window closes by itself when the user clicks outside it.
    popup_ = new QLabel(nullptr, Qt::Popup);
    popup_->setObjectName("HelpPopup");
    popup_->setWordWrap(true);
    popup_->setMargin(6);
    popup_->setMaximumWidth(360);
  }
  popup_->setText(FromLatin1(shown));
  popup_->adjustSize();
  // Placed with its top-left corner at `at`, after adjustSize has fitted it to the new text within
  // the 360-pixel width.
  popup_->move(at.x, at.y);
  popup_->show();
  return true;
}

WhatsThis::WhatsThis(THelpRouter& router, QObject* parent) : QObject(parent), router_(router) {
  // As a filter on qApp it sees key, mouse and context-menu events of every widget before they do.
  qApp->installEventFilter(this);
}

void WhatsThis::EnterContextMode() {
  // The guards keep each setOverrideCursor paired with exactly one restoreOverrideCursor, and emit
  // the signal only on a real change.
  if (context_mode_) return;
  context_mode_ = true;
  QApplication::setOverrideCursor(Qt::WhatsThisCursor);
  emit ContextModeChanged(true);
}

void WhatsThis::LeaveContextMode() {
  if (!context_mode_) return;
  context_mode_ = false;
  QApplication::restoreOverrideCursor();
  emit ContextModeChanged(false);
}

void WhatsThis::SetContextMap(THelpContextMap map, char separator) {
  map_ = std::move(map);
  separator_ = separator;
}

// A tool button without an object name is keyed by its default action's name. A form is keyed by
// its own name; a control named "Edit" in form "Form" with separator '_' gives "Form_Edit". A
// result of 0 means no entry.
int WhatsThis::MapContext(const QWidget* widget) const {
  QString name = widget->objectName();
  if (const auto* button = qobject_cast<const QToolButton*>(widget); button && name.isEmpty() && button->defaultAction())
    name = button->defaultAction()->objectName();
  if (name.isEmpty()) return 0;
  const QWidget* form = widget->window();
  const QString key = widget == form ? name : form->objectName() + QChar(separator_) + name;
  return map_.GetContext(ToLatin1(key));
}

int WhatsThis::HelpContextOf(const QWidget* widget) const {
  // At each level an explicit "HelpContext" property wins over the map; the first non-zero value
  // on the way up is returned.
  for (; widget; widget = widget->parentWidget()) {
    int context = widget->property("HelpContext").toInt();
    if (context == 0) context = MapContext(widget);
    if (context != 0) return context;
  }
  return 0;
}

bool WhatsThis::ShowHelp(const QWidget* widget, QPoint global) {
  int context = HelpContextOf(widget);
  // A negative context opens the full topic of its absolute value (-600100 opens topic 600100);
  // positive ones become popups.
  if (context < 0) return router_.Help(kHelpContext, -int64_t(context));
  // The position is packed into one number, x in the low 16 bits and y above it: (100, 200) gives
  // 100 | 200<<16 = 13107300. It is sent only when both coordinates are non-zero.
  if (global.x() != 0 && global.y() != 0)
    router_.Help(kHelpSetPopupPos, (global.x() & 0xFFFF) | (int64_t(global.y() & 0xFFFF) << 16));
  return router_.Help(kHelpContextPopup, context);
}

// True when `widget` or a parent in its window shows a pop-up menu of its own.
static bool HasOwnMenu(const QWidget* widget) {
  // The walk stops below the window, so the window's own policy is not checked.
  for (; widget && !widget->isWindow(); widget = widget->parentWidget())
    if (widget->contextMenuPolicy() != Qt::DefaultContextMenu) return true;
  return false;
}

bool WhatsThis::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Shift alone and auto-repeats pass through, so pressing Shift for Shift+F1 does not end
      // context mode.
      if (key->key() == Qt::Key_Shift || key->isAutoRepeat()) return false;
      // In context mode any other key cancels the mode and is swallowed.
      if (context_mode_) {
        LeaveContextMode();
        return true;
      }
      if (key->key() != Qt::Key_F1) return false;
      if (key->modifiers() & Qt::ShiftModifier)
        EnterContextMode();
      else
        ShowHelp(widget ? widget : QApplication::focusWidget(), QCursor::pos());  // the key's receiver has the focus
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Only a left press in context mode is taken: the mode ends and help is shown for the
      // clicked widget at the click point.
      if (!context_mode_ || !widget || mouse->button() != Qt::LeftButton) return false;
      LeaveContextMode();
      ShowHelp(widget, mouse->globalPosition().toPoint());
      return true;
    }
    case QEvent::MouseButtonRelease:
      // While context mode is still on, releases that reach a widget are swallowed.
      return context_mode_ && widget;
    case QEvent::ContextMenu: {
      auto* menu_event = static_cast<QContextMenuEvent*>(event);
      // Windows themselves, and widgets whose own menu policy (or a parent's, below the window) is
      // not the default, keep their context menus.
      if (!widget || widget->isWindow() || HasOwnMenu(widget)) return false;
      LeaveContextMode();
      QPoint at = menu_event->globalPos();
      QMenu menu;
      QAction* item = menu.addAction("What's this?");
      // exec blocks until the menu closes and returns the chosen action, or null when none was
      // chosen.
      if (menu.exec(at) == item) ShowHelp(widget, at);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace qm

#include "common/folders.h"

namespace qm {

// Members are built in declaration order, so html and classic exist before router takes them, and
// router exists before whats_this takes it.
DesktopHelp::DesktopHelp(UserInterface& ui)
    : html(sky::ProgramFolder() / "help"), router(html, classic), whats_this(router) {
  router.help_file = "Quillmere.chm";
  router.show_type = HelpShowType::Main;
  router.mouse_position = [] { return HelpPoint{QCursor::pos().x(), QCursor::pos().y()}; };
  const fs::path folder = sky::ProgramFolder() / "help" / "Quillmere";
  // ".hhp" is tried before ".hpj". The break stops at the first project file that exists, whether
  // or not it loaded; a load error is shown in a box and the map stays empty.
  for (auto [project, separator] : {std::pair{"Quillmere.hhp", '_'}, std::pair{"Quillmere.hpj", '.'}}) {
    std::error_code ec;
    if (!fs::is_regular_file(folder / project, ec)) continue;
    try {
      THelpContextMap map;
      map.SetFileName(folder / project, ui);
      whats_this.SetContextMap(std::move(map), separator);
    } catch (const std::exception& e) {
      ui.ShowMessage(MessageKind::Error, "Error", e.what());
    }
    break;
  }
}

}  // namespace qm

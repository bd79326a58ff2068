// The help layer offscreen over a fixture help folder: topics by context number, the contents
// for an unknown topic, popups from "CSHelp.txt", nothing without the folder; what's-this by F1,
// Shift+F1 and a click, and a negative context opening the full topic.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QToolBar>
#include <QTextBrowser>
#include <fstream>

#include "quillmere/ui/context_help.h"
#include "quillmere/ui/tests/ui_fixture.h"

namespace qm::testing {
namespace {

// Sends the press and release straight to target, bypassing focus. Only Key_A carries text, so a
// line edit would show "a" if the key reached it.
void Key(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, key == Qt::Key_A ? "a" : "");
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &release);
}

// Presses and releases the left button at local (2, 2), with the global point mapped from it. The
// release reports no buttons held.
void Click(QWidget* target) {
  QPointF local(2, 2), global = target->mapToGlobal(QPoint(2, 2));
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, local, global, Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  }
}

class ContextHelpTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    root = TempFile("help");
    // The help folder is named after the help file's base name: "Quillmere.chm" resolves to this
    // folder, while "Missing.chm" later names one that does not exist.
    std::filesystem::create_directories(root + "/Quillmere");
    Write("index.html", "<h1>Contents</h1>");
    Write("90100.html", "<h1>Topic 90100</h1>");
    // Each ".topic N" line starts the popup text for context N, which runs until the next ".topic"
    // line.
    Write("CSHelp.txt", ".topic 111100\nThe observing site.\n.topic 5\nFive\n");
    router.help_file = "Quillmere.chm";
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root + "/Quillmere/" + name) << text;
  }
  QString Shown() const {
    // A window that is hidden or was never opened reads as an empty name, so a test can tell that
    // nothing is shown.
    return engine.Window() && engine.Window()->isVisible() ? engine.Window()->source().fileName()
                                                           : QString();
  }

  std::string root;
  FolderHelpEngine engine{TempFile("help")};
  NoClassicHelp classic;
  // Declared after engine and classic, so both exist before the router takes them.
  THelpRouter router{engine, classic};
};

TEST_F(ContextHelpTest, TopicsContentsAndPopups) {
  EXPECT_TRUE(router.Help(kHelpContext, 90100));
  EXPECT_EQ(Shown(), "90100.html");
  // Context 0 has no page of its own, so the contents page opens.
  EXPECT_TRUE(router.Help(kHelpContext, 0));
  EXPECT_EQ(Shown(), "index.html") << "an unknown topic opens the contents";
  EXPECT_TRUE(router.ShowPopup({30, 40}, {}, 111100));
  QLabel* popup = nullptr;
  // The popup is found by its object name among the top-level widgets.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "HelpPopup") popup = qobject_cast<QLabel*>(w);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->text(), "The observing site.");
  router.help_file = "Missing.chm";
  EXPECT_FALSE(router.Help(kHelpContext, 90100)) << "no help folder: false, silently";
  // A missing folder fails without any message box.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ContextHelpTest, WhatsThisByKeysAndClicks) {
  router.show_type = HelpShowType::Main;
  WhatsThis whats_this(router);
  QWidget form;
  // The form's context 111000 has no page, so anything that falls back to it opens the contents.
  form.setProperty("HelpContext", 111000);
  auto* edit = new QLineEdit(&form);
  edit->setProperty("HelpContext", 90100);
  auto* plain = new QLineEdit(&form);
  plain->move(0, 40);
  form.show();
  edit->setFocus();
  Key(edit, Qt::Key_F1);
  EXPECT_EQ(Shown(), "90100.html");

  // CloseAll hides the help window, so Shown reads empty until help opens again.
  engine.CloseAll();
  // Shift+F1 enters context mode instead of opening help.
  Key(edit, Qt::Key_F1, Qt::ShiftModifier);
  EXPECT_TRUE(whats_this.InContextMode());
  Click(plain);
  EXPECT_FALSE(whats_this.InContextMode());
  EXPECT_EQ(Shown(), "index.html") << "the form's context 111000 has no page: the contents";

  // The negative context still opens topic 90100, and ShowHelp opens it as a full topic.
  plain->setProperty("HelpContext", -90100);
  engine.CloseAll();
  EXPECT_TRUE(whats_this.ShowHelp(plain, {}));
  EXPECT_EQ(Shown(), "90100.html");

  whats_this.EnterContextMode();
  Key(edit, Qt::Key_A);
  EXPECT_FALSE(whats_this.InContextMode()) << "any key leaves the mode";
  EXPECT_EQ(edit->text(), "") << "the key only left the mode";
}

// Contexts from the loaded map: a tool button by its action's name in context mode (the click
// does not run the command), a control by "Form_Control", a form by its name; a control's own
// context wins over the map.
TEST_F(ContextHelpTest, WhatsThisReadsTheContextMap) {
  router.show_type = HelpShowType::Main;
  Write("7001.html", "<h1>Open</h1>");
  Write("7002.html", "<h1>Edit</h1>");
  Write("7003.html", "<h1>Form</h1>");
  // The MAP section mixes three forms, "name = number ; comment", "#define name number" and
  // "name=number", and the expectations below need all three to be read.
  Write("help.hhp", "[OPTIONS]\nTitle=x\n[MAP]\nMainForm_ToolBtnOpen = 7001 ; the tool button\n"
                    "#define MainForm_NameEdit 7002\nMainForm=7003\n");
  THelpContextMap map;
  map.SetFileName(root + "/Quillmere/help.hhp", ui);
  WhatsThis whats_this(router);
  // The separator joins form and control names, so "MainForm" and "NameEdit" look up
  // "MainForm_NameEdit".
  whats_this.SetContextMap(std::move(map), '_');

  QMainWindow form;
  form.setObjectName("MainForm");
  QToolBar* bar = form.addToolBar("Standard Toolbar");
  QAction* open = bar->addAction("Open");
  open->setObjectName("ToolBtnOpen");
  int triggered = 0;
  QObject::connect(open, &QAction::triggered, [&] { ++triggered; });
  auto* central = new QWidget;
  form.setCentralWidget(central);
  auto* name = new QLineEdit(central);
  name->setObjectName("NameEdit");
  auto* other = new QLineEdit(central);
  other->setObjectName("Other");
  other->move(0, 40);
  form.show();

  whats_this.EnterContextMode();
  // The click goes to the toolbar's button widget; the map key is the form's name joined to the
  // action's object name.
  Click(bar->widgetForAction(open));
  EXPECT_EQ(Shown(), "7001.html");
  EXPECT_EQ(triggered, 0) << "a click in context mode asks for help only";
  EXPECT_EQ(whats_this.HelpContextOf(name), 7002);
  // "Other" has no entry of its own, so the lookup falls back to the form's entry, "MainForm",
  // which is 7003.
  EXPECT_EQ(whats_this.HelpContextOf(other), 7003) << "the form's entry";
  name->setProperty("HelpContext", 90100);
  // The control's own HelpContext property now wins over its map entry 7002.
  EXPECT_EQ(whats_this.HelpContextOf(name), 90100);
}

}  // namespace
}  // namespace qm::testing

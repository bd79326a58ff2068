// The dialog on Qt's offscreen platform: its texts in both builds and both languages, octet
// checks, and the exchange with the fake controller on port 80 of a private network namespace.
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "update/address_dialog.h"
#include "update/tests/private_network.h"

namespace upd {
namespace {

// Set by main before any test runs; the exchange tests skip when it is false.
bool g_private_network = false;

std::string Utf8(const QString& text) { return text.toStdString(); }

struct SeenBox {
  std::string caption, text;
  QMessageBox::Icon icon;
};

// Closes every message box that comes up, keeping what it said.
class BoxCloser {
 public:
  BoxCloser() {
    timer_.setInterval(20);
    // The timer also fires inside a modal box's nested event loop, so it can record and close a
    // box while the click that opened it is still blocked in exec.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        seen_.push_back({Utf8(box->windowTitle()), Utf8(box->text()), box->icon()});
        box->done(QMessageBox::Ok);
      }
    });
    timer_.start();
  }
  const std::vector<SeenBox>& Seen() const { return seen_; }
  // Lets events run until a box was seen or `timeout_ms` pass.
  bool WaitForBox(int timeout_ms = 60000) {
    // qWaitFor keeps processing events, so the timer and queued calls run while this waits.
    return QTest::qWaitFor([this] { return !seen_.empty(); }, timeout_ms);
  }

 private:
  QTimer timer_;
  std::vector<SeenBox> seen_;
};

// Anything other than kPevrick gets the other model's block.
EmbeddedBlock BlockOf(Model model) {
  return model == Model::kPevrick ? EmbeddedBlockOf<Model::kPevrick>()
                                  : EmbeddedBlockOf<Model::kPevrickS>();
}

// The texts a user must see; written out here, not taken from the variant table.
struct Expected {
  Model model;
  const char* caption;
  std::vector<std::string> statics;
  // Index is string id minus 2, so id 2 is entry 0.
  const char* english[4];   // strings 2..5
  const char* japanese[4];
};
const Expected kExpected[] = {
    {Model::kPevrick,
     "Update Pevrick",
     {"PEVRICK Update Ver 2.1", "Do not power down PEV RICK while Updating.",
      "Updating will take 2-10 minutes.", "Set IP Address of PEVRICK in following."},
     {"Can not connect PEVRICK.", "Update finished.\nPlease restart PEVRICK.",
      "Communication error or wrong file.", "This update file cannot be used for PEVRICK-S."},
     {"PEVRICKに接続できません", "プログラムの書き込みが終了しました。\nPEVRICKを再起動してください",
      "通信でエラーおきたか、またはファイルが壊れています。",
      "このアップデートファイルはPEVRICK-S用ではありません"}},
    {Model::kPevrickS,
     "Update Pevrick-s",
     {"PEVRICK-S Update Ver 2.2", "Do not power down PEV RICK-S while Updating.",
      "Updating will take 2-10 minutes.", "Set IP Address of PEVRICK-S in following."},
     {"Can not connect PEVRICK-S.", "Update finished.\nPlease restart PEVRICK-S.",
      "Communication error or wrong file.", "This update file cannot be used for PEVRICK."},
     {"PEVRICK-Sに接続できません", "プログラムの書き込みが終了しました。\nPEVRICK-Sを再起動してください",
      "通信でエラーおきたか、またはファイルが壊れています。",
      "このアップデートファイルはPEVRICK用ではありません"}},
};

std::string ExpectedString(const Expected& e, StringId id) {
  // The language is detected again at run time, so these expectations follow whatever
  // --desktop-lang set.
  return (SystemUiLanguage() == Language::kJapanese ? e.japanese : e.english)[id - 2];
}

TEST(AddressDialogLanguage, FollowsTheDesktopLanguage) {
  // main always sets LANG before the tests, so getenv does not return null here.
  const std::string lang = std::getenv("LANG");
  // rfind(prefix, 0) == 0 tests whether LANG starts with "ja".
  EXPECT_EQ(SystemUiLanguage() == Language::kJapanese, lang.rfind("ja", 0) == 0) << lang;
}

TEST(AddressDialog, ShowsEveryTextOfBothBuilds) {
  for (const Expected& e : kExpected) {
    for (bool test_image : {false, true}) {
      EmbeddedBlock block = BlockOf(e.model);
      // Both settings are tried so the caption is checked with and without the " (test image)"
      // suffix.
      block.test_image = test_image;
      AddressDialog dialog(VariantOf(e.model), block, SystemUiLanguage());
      EXPECT_EQ(Utf8(dialog.windowTitle()),
                std::string(e.caption) + (test_image ? " (test image)" : ""));
      std::vector<std::string> statics;
      int dots = 0;
      for (QLabel* label : dialog.findChildren<QLabel*>()) {
        // The three "." labels are the octet separators; every other label must be one of the four
        // text lines, in order.
        if (label->text() == ".")
          ++dots;
        else
          statics.push_back(Utf8(label->text()));
      }
      EXPECT_EQ(statics, e.statics);
      EXPECT_EQ(dots, 3);
      auto groups = dialog.findChildren<QGroupBox*>();
      ASSERT_EQ(groups.size(), 1);
      EXPECT_EQ(Utf8(groups[0]->title()), "IP Address");
      std::string octets;
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dialog.OctetEdit(i)->parentWidget(), groups[0]);
        octets += (i ? "." : "") + Utf8(dialog.OctetEdit(i)->text());
      }
      EXPECT_EQ(octets, "169.254.1.1");
      EXPECT_EQ(Utf8(dialog.OkButton()->text()), "OK");
      EXPECT_TRUE(dialog.OkButton()->isDefault());
      EXPECT_EQ(Utf8(dialog.CancelButton()->text()), "Cancel");
      const QIcon icon = dialog.windowIcon();
      ASSERT_FALSE(icon.isNull());
      EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
      EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    }
  }
}

TEST(AddressDialog, RefusesBadOctetsBeforeAnyConnection) {
  // Two are above 255, one is empty, and two contain a non-digit ('a' or '-').
  const char* bad[] = {"300", "", "abc", "-1", "256"};
  for (int edit = 0; edit < 4; ++edit) {
    for (const char* text : bad) {
      AddressDialog dialog(VariantOf(Model::kPevrickS), BlockOf(Model::kPevrickS),
                           SystemUiLanguage());
      dialog.show();
      // The dialog is made active so that focusWidget reports where StartUpdate put the focus.
      QApplication::setActiveWindow(&dialog);
      dialog.OctetEdit(edit)->setText(text);
      // The closer must exist before the click, since the click blocks in the box's exec until the
      // timer closes it.
      BoxCloser boxes;
      dialog.OkButton()->click();  // the box is modal: done when it was closed
      ASSERT_EQ(boxes.Seen().size(), 1u) << text;
      EXPECT_EQ(boxes.Seen()[0].caption, "PEVRICK-S Update Ver 2.1");
      EXPECT_EQ(boxes.Seen()[0].text, "Please enter an integer between 0 and 255.");
      EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
      EXPECT_FALSE(dialog.Busy());
      EXPECT_TRUE(dialog.OkButton()->isEnabled());
      // Focus goes back to the edit that held the bad text.
      EXPECT_EQ(dialog.focusWidget(), dialog.OctetEdit(edit)) << edit << ' ' << text;
      EXPECT_TRUE(dialog.isVisible());
    }
  }
}

// The fake controller on port 80 of this test's own network namespace.
class FakeController {
 public:
  FakeController(const char* model, QStringList options) {
    const QString script = UPDATE_TESTS_DIR "/fake_controller.py";
    process_.start("/usr/bin/python3", QStringList{script, "--port", "80", "--model", model,
                                                  "--record", folder_.path()} + options);
    // Startup counts as ready only if the script's first output line begins with "ready" within 10
    // s.
    ready_ = process_.waitForReadyRead(10000) && process_.readLine().startsWith("ready");
    if (!ready_) ADD_FAILURE() << process_.readAllStandardError().toStdString();
  }
  ~FakeController() {
    process_.kill();
    process_.waitForFinished();
  }
  bool Ready() const { return ready_; }
  // What each connection brought, in order, once `count` connections ended.
  std::vector<QByteArray> Received(int count) const {
    std::vector<QByteArray> received;
    // Waits up to 10 s for count files, then reads conn-1, conn-2 and so on until one is missing.
    // With count 0 the wait ends at once.
    static_cast<void>(QTest::qWaitFor(
        [&] { return QDir(folder_.path()).entryList({"conn-*.bin"}).size() >= count; }, 10000));
    for (int i = 1;; ++i) {
      QFile file(folder_.path() + QString("/conn-%1.bin").arg(i));
      if (!file.open(QIODevice::ReadOnly)) break;
      received.push_back(file.readAll());
    }
    return received;
  }

 private:
  QTemporaryDir folder_;
  QProcess process_;
  bool ready_ = false;
};

class AddressDialogExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_private_network) GTEST_SKIP() << "no private network namespace on this machine";
  }
  static void TypeLoopback(AddressDialog& dialog) {
    // Loopback inside the private namespace reaches the fake controller's port 80.
    const char* octets[] = {"127", "0", "0", "1"};
    for (int i = 0; i < 4; ++i) dialog.OctetEdit(i)->setText(octets[i]);
  }
};

// The 24 text characters plus a trailing NUL make 25; the explicit length keeps that NUL.
const QByteArray kModelRequest("GET updateprogram.html\r\n\0", 25);

QByteArray BlockBytes(Model model) {
  auto bytes = BlockOf(model).bytes;
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

TEST_F(AddressDialogExchange, StaysPaintedButRefusesInputWhileBusyThenEndsWithOk) {
  FakeController fake("pevrick", {"--model-delay", "3"});
  ASSERT_TRUE(fake.Ready());
  AddressDialog dialog(VariantOf(Model::kPevrick), BlockOf(Model::kPevrick), SystemUiLanguage());
  TypeLoopback(dialog);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  int finished_with = -1;
  QObject::connect(&dialog, &QDialog::finished, [&](int result) { finished_with = result; });
  // Counts paint events reaching the dialog without consuming them.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      paints += event->type() == QEvent::Paint;
      return false;
    }
  } counter;
  dialog.installEventFilter(&counter);

  BoxCloser boxes;
  dialog.OkButton()->click();
  // Busy is true right after the click because the thread starts inside StartUpdate.
  ASSERT_TRUE(dialog.Busy());
  QTest::qWait(300);
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  EXPECT_FALSE(dialog.CancelButton()->isEnabled());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  const int paints_before = counter.paints;
  // A rising count after update() shows the event loop still runs while the worker works.
  dialog.update();
  QTest::qWait(200);
  EXPECT_GT(counter.paints, paints_before) << "the dialog does not repaint while busy";
  // Escape goes through reject and close through closeEvent; both must be refused while busy.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  dialog.close();
  QTest::qWait(100);
  EXPECT_TRUE(dialog.isVisible()) << "Escape or close ended a busy dialog";
  EXPECT_EQ(finished_with, -1);

  ASSERT_TRUE(boxes.WaitForBox());
  EXPECT_EQ(boxes.Seen()[0].caption, "OK");
  EXPECT_EQ(boxes.Seen()[0].text, ExpectedString(kExpected[0], kFinished));
  EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(finished_with, QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // A finished exchange makes two connections: the model request, then the whole block.
  const auto received = fake.Received(2);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], kModelRequest);
  EXPECT_TRUE(received[1] == BlockBytes(Model::kPevrick)) << received[1].size();
}

TEST_F(AddressDialogExchange, CancelEndsWithoutAConnection) {
  FakeController fake("pevrick-s", {});
  ASSERT_TRUE(fake.Ready());
  AddressDialog dialog(VariantOf(Model::kPevrickS), BlockOf(Model::kPevrickS), SystemUiLanguage());
  TypeLoopback(dialog);
  dialog.show();
  int finished_with = -1;
  QObject::connect(&dialog, &QDialog::finished, [&](int result) { finished_with = result; });
  // Not busy, so the click rejects at once and finished carries Rejected before click returns.
  dialog.CancelButton()->click();
  EXPECT_EQ(finished_with, QDialog::Rejected);
  QTest::qWait(300);
  // After the 300 ms wait no conn file may exist; Received(0) reads whatever is there without
  // waiting.
  EXPECT_TRUE(fake.Received(0).empty());
}

// Each build against each model's page and the controller's upload replies.
TEST_F(AddressDialogExchange, ShowsThePartsOutcomeForBothBuilds) {
  struct Case {
    const char* page;  // model page the controller serves; nullptr: nothing listens
    const char* uploads;
    StringId string;
    int connections;
  };
  // connections is how many connections the fake should record: only the model request when the
  // page is the other model's, and a second block upload when the first upload reply is "other".
  const Case cases[] = {
      {"own", "finished", kFinished, 2},
      {"other", "finished", kWrongModel, 1},
      {"own", "other", kCommunicationError, 3},
      {"own", "other,sjis", kFinished, 3},
      {nullptr, "", kCannotConnect, 0},
  };
  for (const Expected& e : kExpected) {
    const char* own = e.model == Model::kPevrick ? "pevrick" : "pevrick-s";
    const char* other = e.model == Model::kPevrick ? "pevrick-s" : "pevrick";
    for (const Case& c : cases) {
      // With no fake listening, the connection on port 80 is refused and only the kCannotConnect
      // box comes.
      const bool listening = c.page != nullptr;
      // optional keeps each case's fake alive only until the end of that case.
      std::optional<FakeController> fake;
      if (listening) {
        fake.emplace(std::string(c.page) == "own" ? own : other,
                     QStringList{"--upload-replies", c.uploads});
        ASSERT_TRUE(fake->Ready());
      }
      AddressDialog dialog(VariantOf(e.model), BlockOf(e.model), SystemUiLanguage());
      TypeLoopback(dialog);
      dialog.show();
      BoxCloser boxes;
      dialog.OkButton()->click();
      ASSERT_TRUE(boxes.WaitForBox()) << own << ' ' << c.string;
      const SeenBox& box = boxes.Seen()[0];
      const bool success = c.string == kFinished;
      EXPECT_EQ(box.caption, success ? "OK" : "ERROR");
      EXPECT_EQ(box.text, ExpectedString(e, c.string));
      EXPECT_EQ(box.icon, success ? QMessageBox::NoIcon : QMessageBox::Critical);
      // The buttons come back only in FinishUpdate, so this waits until the outcome has been
      // handled.
      EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.OkButton()->isEnabled(); }));
      EXPECT_EQ(dialog.isVisible(), !success);
      // Typed octets survive both success and failure.
      EXPECT_EQ(Utf8(dialog.OctetEdit(0)->text()), "127");  // the typed address stays
      if (listening) {
        const auto received = fake->Received(c.connections);
        ASSERT_EQ(static_cast<int>(received.size()), c.connections) << own << ' ' << c.string;
        EXPECT_EQ(received[0], kModelRequest);
        // Each connection after the model request must carry the whole stored block unchanged.
        for (size_t i = 1; i < received.size(); ++i)
          EXPECT_TRUE(received[i] == BlockBytes(e.model)) << own << ' ' << i;
      }
    }
  }
}

}  // namespace
}  // namespace upd

// --desktop-lang=LANG runs the tests on a desktop in that language (default en_US.UTF-8).
int main(int argc, char** argv) {
  // Before any thread exists: a user and network namespace of our own gives a free port 80.
  upd::g_private_network = upd::EnterPrivateNetwork();
  std::string lang = "en_US.UTF-8";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--desktop-lang=", 0) == 0) lang = argv[i] + 15;
  // These variables take precedence over LANG, so they are removed to let LANG alone decide the
  // desktop language.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) unsetenv(name);
  setenv("LANG", lang.c_str(), 1);
  // The platform and LANG must be set before QApplication is built, since it reads them when
  // constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

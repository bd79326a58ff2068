// The transfer windows against real servers on loopback: the orbit commands through the download
// window against pyftpdlib, the online query's answer through it from an HTTP server, and the
// mail window against aiosmtpd with STARTTLS. The window stays live while a transfer runs: a
// timer presses Cancel, closes the window or watches it in mid-transfer.
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "common/atomic_file.h"
#include "common/folders.h"
#include "common/tests/loopback_server.h"
#include "quillmere/core/headless_ui.h"
#include "quillmere/reduction/online_query.h"
#include "quillmere/reduction/orbit_database.h"
#include "quillmere/ui/download_select_form.h"
#include "quillmere/ui/mail_form.h"
#include "quillmere/ui/qt_download_window.h"
#include "quillmere/ui/tests/ui_fixture.h"

namespace fs = std::filesystem;
using sky::testing::LoopbackServer;

namespace qm::testing {
namespace {

const fs::path kOrbitData = fs::path(SKY_CORE_TEST_DATA) / "orbits";

// Runs `act` on the first visible top-level window of type T, once, from the event loop.
template <class T>
void WhenShown(std::function<void(T*)> act, std::function<bool(T*)> ready = {}) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act, ready] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<T*>(w); window && window->isVisible() && (!ready || ready(window))) {
        timer->stop();
        timer->deleteLater();
        act(window);
        return;
      }
  });
  timer->start();
}

size_t OrbitCount(const fs::path& dir) {
  std::ostringstream sink;
  HeadlessUserInterface headless(sink);
  return TMPCOrbFile(dir, headless).Load().size();
}

bool HasBox(const std::vector<Box>& boxes, const std::string& prefix) {
  for (const Box& b : boxes)
    if (b.text.rfind(prefix, 0) == 0) return true;
  return false;
}

class OrbitWindowTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    dir = sky::MakePrivateTempFolder("orbit-window");
    remote = dir / "root" / "pub" / "MPCORB";
    local = dir / "orbits";
    fs::create_directories(remote);
    fs::create_directories(local);
    old_mpcorb = "";
    std::ifstream in(kOrbitData / "MPCOrb.dat");
    std::string line;
    for (int i = 0; i < 10 && std::getline(in, line); ++i) old_mpcorb += line + "\n";
    sky::WriteFileAtomically(local / "MPCOrb.dat", old_mpcorb);
    sky::WriteFileAtomically(local / "Comet.dat", "");
    Archive(kOrbitData / "MPCOrb.dat", 0);
    fs::copy_file(kOrbitData / "Comet.dat", remote / "COMET.DAT");
    Settings.MPCOrbDir = local.string() + "/";
    Settings.MPCOrbPath = "/pub/MPCORB";
    Settings.MPCOrbFile = "MPCORB.ZIP";
    Settings.CMTOrbFile = "COMET.DAT";
    Settings.MPCLogin = "obs";
    Settings.MPCPassword = "secret";
    OrbitDatabase.reset();
  }
  void TearDown() override {
    OrbitDatabase.reset();
    fs::remove_all(dir);
    DesktopTest::TearDown();
  }
  // The server's archive of `member`, stored with `padding` random bytes beside it (a long
  // transfer to stop in the middle).
  void Archive(const fs::path& member, size_t padding) {
    std::string command =
        "/usr/bin/python3 -c \"import sys, os, zipfile; "
        "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED); z.write(sys.argv[2], 'MPCORB.DAT'); "
        "n = int(sys.argv[3]); n and z.writestr('PADDING.BIN', os.urandom(n)); z.close()\" " +
        (remote / "MPCORB.ZIP").string() + " " + member.string() + " " + std::to_string(padding);
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  std::unique_ptr<LoopbackServer> Ftp(int rate = 0) {
    auto server = std::make_unique<LoopbackServer>(
        "ftp_server.py", std::vector<std::string>{"--root", (dir / "root").string(), "--user", "obs",
                                                  "--password", "secret", "--rate", std::to_string(rate)});
    Settings.MPCServer = server->Address();
    return server;
  }
  void Run(bool update) {
    RunOrbitDatabaseCommand(update, nullptr, ui, [this](const QString& text) {
      EXPECT_EQ(QThread::currentThread(), qApp->thread()) << "the window changes on its own thread";
      panel.push_back(text.toStdString());
    });
  }
  std::string Read(const fs::path& file) { return sky::ReadWholeFile(file); }

  fs::path dir, remote, local;
  std::string old_mpcorb;
  std::vector<std::string> panel;
};

TEST_F(OrbitWindowTest, DownloadUnpacksReloadsAndReportsInTheWindow) {
  auto server = Ftp();
  answer = ModalResult::Ok;
  Run(false);
  EXPECT_TRUE(HasBox(boxes, "MPCOrb database successfully downloaded.")) << boxes.size();
  EXPECT_EQ(Read(local / "MPCOrb.dat"), Read(kOrbitData / "MPCOrb.dat"));
  ASSERT_TRUE(OrbitDatabase);
  EXPECT_EQ(OrbitDatabase->size(), OrbitCount(kOrbitData));
  bool progress = false;
  for (const std::string& text : panel) progress |= text.rfind("MPCORB.ZIP: ", 0) == 0 && text.find("kB of ") != std::string::npos;
  EXPECT_TRUE(progress) << "the FTP progress texts reach the status panel";
  ASSERT_FALSE(panel.empty());
  EXPECT_EQ(panel.back(), "") << "the panel is given back";
}

TEST_F(OrbitWindowTest, AWrongPasswordNamesTheHost) {
  auto server = Ftp();
  Settings.MPCPassword = "wrong";
  Run(false);
  EXPECT_TRUE(HasBox(boxes, "Connection to Host " + Settings.MPCServer + " failed:\r"));
  EXPECT_TRUE(HasBox(boxes, "Error downloading MPCOrb database."));
  EXPECT_EQ(Read(local / "MPCOrb.dat"), old_mpcorb);
}

// Cancel and closing the window both stop a throttled transfer in the middle; the working files
// stay as they were and no partial file is left behind.
TEST_F(OrbitWindowTest, CancelOrCloseDuringATransferKeepsTheOldFiles) {
  Archive(kOrbitData / "MPCOrb.dat", 4 << 20);
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "cancel");
    boxes.clear();
    auto server = Ftp(256 * 1024);
    WhenShown<QtDownloadWindow>(
        [close](QtDownloadWindow* window) {
          if (close)
            window->close();
          else
            window->findChild<QPushButton*>()->click();
        },
        [](QtDownloadWindow* window) { return window->StatusText().contains("kB of"); });
    Run(false);
    EXPECT_TRUE(HasBox(boxes, "Error downloading MPCOrb database."));
    EXPECT_FALSE(HasBox(boxes, "MPCOrb database successfully"));
    EXPECT_EQ(Read(local / "MPCOrb.dat"), old_mpcorb);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(local)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Comet.dat", "MPCOrb.dat"}));
  }
}

// Cancel and closing the window also stop a connect in progress: a server that takes the
// connection and never greets is left at once, not after the 30 s connect time-out.
TEST_F(DesktopTest, CancelOrCloseStopsAConnectInProgress) {
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(silent, 4), 0);  // the kernel takes the connection; nobody answers it
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "cancel");
    boxes.clear();
    QtDownloadWindow window({});
    window.show();
    auto* cancel = window.findChild<QPushButton*>();
    bool enabled_while_connecting = false;
    QTimer::singleShot(300, [&] {
      enabled_while_connecting = cancel->isEnabled();
      close ? (void)window.close() : cancel->click();
    });
    TDownloadWin transfer(ui, window);
    EXPECT_FALSE(transfer.FTPConnect(host, "obs", "secret", 0, "", 0));
    EXPECT_TRUE(enabled_while_connecting);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(window.isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Connection to Host " + host + " failed:\rOperation cancelled");
  }
  ::close(silent);
}

// Forced "no connection" through the real box: Abort, Retry, Ignore with Retry the default and
// the error icon. Ignore goes on and downloads; Abort gives up without a box of its own (the
// command then says the download failed); Retry checks again.
TEST_F(OrbitWindowTest, NoConnectionBoxAbortRetryIgnore) {
  auto server = Ftp();
  struct Case {
    std::vector<QMessageBox::StandardButton> presses;
    size_t checks;
    bool downloaded;
  };
  const Case cases[] = {{{QMessageBox::Ignore}, 1, true},
                        {{QMessageBox::Abort}, 1, false},
                        {{QMessageBox::Retry, QMessageBox::Abort}, 2, false}};
  ui.SetAnswerer({});  // the program's own boxes
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    sky::WriteFileAtomically(local / "MPCOrb.dat", old_mpcorb);
    size_t checks = 0;
    SetConnectionCheck([&](std::string_view) { return ++checks, false; });
    std::vector<QString> questions, others;
    std::vector<QMessageBox::StandardButton> presses = c.presses;
    QTimer answering;
    answering.setInterval(5);
    QObject::connect(&answering, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible() || box->property("answered").toBool()) continue;
        box->setProperty("answered", true);
        if (box->text() != "No Internet-connection available!") {
          others.push_back(box->text());
          box->defaultButton() ? box->defaultButton()->click() : box->buttons().front()->click();
          continue;
        }
        questions.push_back(box->windowTitle());
        EXPECT_EQ(box->standardButtons(), QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Retry));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        ASSERT_FALSE(presses.empty());
        QAbstractButton* press = box->button(presses.front());
        presses.erase(presses.begin());
        press->click();
      }
    });
    answering.start();
    Run(false);
    answering.stop();
    SetConnectionCheck({});
    EXPECT_EQ(checks, c.checks);
    EXPECT_EQ(questions, std::vector<QString>(c.checks, "Error"));
    if (c.downloaded) {
      EXPECT_NE(std::find(others.begin(), others.end(), "MPCOrb database successfully downloaded."), others.end());
      EXPECT_EQ(Read(local / "MPCOrb.dat"), Read(kOrbitData / "MPCOrb.dat"));
    } else {
      EXPECT_EQ(others, std::vector<QString>{"Error downloading MPCOrb database."});
      EXPECT_EQ(Read(local / "MPCOrb.dat"), old_mpcorb);
    }
  }
}

// "Comets" alone: downloads, merges nothing, reloads without the count box.
TEST_F(OrbitWindowTest, CometsAloneReloadWithoutTheCountBox) {
  auto server = Ftp();
  WhenShown<TDownloadSelectForm>([](TDownloadSelectForm* form) {
    form->findChildren<QCheckBox*>()[1]->setChecked(true);  // "Comets"
    form->BtnOKClick();
  });
  Run(true);
  EXPECT_TRUE(HasBox(boxes, "Files successfully downloaded."));
  EXPECT_FALSE(HasBox(boxes, "MPCOrb database successfully updated."));
  EXPECT_EQ(Read(local / "Comet.dat"), Read(kOrbitData / "Comet.dat"));
  EXPECT_EQ(Read(local / "MPCOrb.dat"), old_mpcorb);
  ASSERT_TRUE(OrbitDatabase);
  EXPECT_EQ(OrbitDatabase->size(), OrbitCount(local));
}

TEST_F(DesktopTest, OnlineQueryAnswerArrivesThroughTheWindow) {
  fs::path dir = sky::MakePrivateTempFolder("query-window");
  fs::create_directories(dir / "root" / "viz-bin");
  sky::WriteFileAtomically(dir / "root" / "viz-bin" / "VizieR", std::string(200 * 1024, ' ') + "\n");
  LoopbackServer server("http_server.py", {"--root", (dir / "root").string(), "--log", (dir / "log").string()});
  Settings.VizierServer = server.Address();
  std::vector<std::string> panel;
  bool shown = false;
  SetQueryDownloadView([&] {
    auto window = NewDownloadWindow(nullptr, [&](const QString& text) { panel.push_back(text.toStdString()); });
    shown = true;
    return window;
  });
  EXPECT_TRUE(QueryVizier(kUSNOB1, 'R', (dir / "answer.txt").string(), 0.5, 10, 12, ui));
  SetQueryDownloadView({});
  EXPECT_TRUE(shown);
  EXPECT_EQ(fs::file_size(dir / "answer.txt"), 200u * 1024 + 1);
  EXPECT_NE(std::find(panel.begin(), panel.end(), "200kB received"), panel.end());
  EXPECT_EQ(panel.back(), "");
  EXPECT_TRUE(boxes.empty());
  fs::remove_all(dir);
}

// The mail window against aiosmtpd with STARTTLS and login: sender, recipients, copies, subject
// and body arrive exactly; the login happens under TLS; the window stays open while it sends.
TEST_F(DesktopTest, MailWindowSendsUnderStartTls) {
  fs::path dir = sky::MakePrivateTempFolder("mail-window");
  const fs::path record = dir / "record.jsonl", cert = dir / "cert.pem";
  LoopbackServer server("smtp_server.py", {"--record", record.string(), "--cert", cert.string(),
                                           "--password", "s3cret", "--delay", "0.3"});
  Settings.MailAdr = "observer@example.org";
  QPointer<TMailForm> form = new TMailForm(ui, {});
  form->SetSMTPServer("127.0.0.1", server.Port(), "s3cret", "observer");
  form->TrustCertificates(cert.string());
  const std::vector<std::string> body{"COD XXX", "OBS M\xfcller", ".starts with a dot", "END"};
  form->Fill({"obs@mpc.example", {"observer@example.org", "", "second@example.net"}, "Observations", body});
  form->show();
  answer = ModalResult::Yes;
  bool open_while_sending = false;
  WhenShown<TMailForm>([&](TMailForm* f) { open_while_sending = f->isVisible(); },
                       [](TMailForm* f) { return f->Sending(); });
  form->SendMail();
  EXPECT_TRUE(open_while_sending) << "the window answers while the mail goes out";
  EXPECT_TRUE(HasBox(boxes, "Mail successfully sent to [obs@mpc.example]."));

  std::vector<QJsonObject> entries;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);)
    entries.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["login"].toString(), "observer");
  EXPECT_TRUE(entries[0]["tls"].toBool()) << "the password goes only over TLS";
  EXPECT_EQ(entries[1]["mail_from"].toString(), "observer@example.org");
  EXPECT_EQ(entries[1]["rcpt_tos"].toVariant().toStringList(),
            (QStringList{"obs@mpc.example", "observer@example.org", "second@example.net"}));
  const std::string content = entries[1]["content"].toString().toLatin1().toStdString();
  EXPECT_NE(content.find("\r\nSubject: Observations\r\n"), std::string::npos);
  EXPECT_NE(content.find("\r\nCc: observer@example.org,second@example.net\r\n"), std::string::npos);
  std::string expected_body;
  for (const std::string& line : body) expected_body += line + "\r\n";
  ASSERT_NE(content.find("\r\n\r\n"), std::string::npos);
  EXPECT_EQ(content.substr(content.find("\r\n\r\n") + 4), expected_body);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull()) << "the window closes after the send";
  fs::remove_all(dir);
}

// Closing the window during a send stops it: no message arrives, no box follows.
TEST_F(DesktopTest, ClosingTheMailWindowStopsTheSend) {
  fs::path dir = sky::MakePrivateTempFolder("mail-stop");
  const fs::path record = dir / "record.jsonl";
  LoopbackServer server("smtp_server.py", {"--record", record.string(), "--delay", "5"});
  QPointer<TMailForm> form = new TMailForm(ui, {});
  form->SetSMTPServer("127.0.0.1", server.Port(), "", "");
  form->Fill({"obs@mpc.example", {}, "Observations", {"COD XXX"}});
  form->show();
  answer = ModalResult::Yes;
  WhenShown<TMailForm>([](TMailForm* f) { f->close(); }, [](TMailForm* f) { return f->Sending(); });
  form->SendMail();
  EXPECT_FALSE(HasBox(boxes, "Mail successfully sent"));
  EXPECT_FALSE(HasBox(boxes, "Error sending Mail."));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qm::testing

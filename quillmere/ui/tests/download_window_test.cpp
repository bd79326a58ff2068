// The download window over the transfer layer against a loopback HTTP server: the "kB received"
// texts reach the window and the status panel, the bar moves, the panel is given back when the
// window hides; Cancel keeps the old file.
#include <fstream>

#include "common/folders.h"
#include "common/tests/loopback_server.h"
#include "quillmere/ui/qt_download_window.h"
#include "quillmere/ui/tests/ui_fixture.h"

namespace qm::testing {
namespace {

class DownloadWindowTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    dir = sky::MakePrivateTempFolder("download-window");
    std::filesystem::create_directories(dir / "root");
    std::ofstream(dir / "root" / "answer.txt") << std::string(300 * 1024, 'x');
    server = std::make_unique<sky::testing::LoopbackServer>(
        "http_server.py", std::vector<std::string>{"--root", (dir / "root").string(), "--log",
                                                   (dir / "log.txt").string()});
  }
  std::filesystem::path dir;
  std::unique_ptr<sky::testing::LoopbackServer> server;
  std::vector<QString> panel;
};

TEST_F(DownloadWindowTest, ProgressReachesTheWindowAndThePanel) {
  QtDownloadWindow window([this](const QString& text) { panel.push_back(text); });
  window.show();
  TDownloadWin transfer(ui, window);
  ASSERT_TRUE(transfer.HTTPGet("http://" + server->Address() + "/answer.txt", dir / "answer.txt", "", 0));
  EXPECT_EQ(std::filesystem::file_size(dir / "answer.txt"), 300u * 1024);
  EXPECT_EQ(window.StatusText(), "300kB received");
  EXPECT_GT(window.Position(), 0);
  ASSERT_FALSE(panel.empty());
  EXPECT_EQ(panel.back(), "300kB received");
  window.Show(false);
  EXPECT_EQ(panel.back(), "") << "the panel's own text comes back";
}

TEST_F(DownloadWindowTest, CancelKeepsTheOldFile) {
  std::ofstream(dir / "answer.txt") << "old";
  QtDownloadWindow window({});
  window.show();
  window.Cancel();
  TDownloadWin transfer(ui, window);
  EXPECT_FALSE(transfer.HTTPGet("http://" + server->Address() + "/answer.txt", dir / "answer.txt", "", 0));
  std::ifstream in(dir / "answer.txt");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "old");
}

}  // namespace
}  // namespace qm::testing

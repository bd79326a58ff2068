// The updater's logic without a window: octets, language, model check, the block's layout and
// the exchange's reply limits against a scripted loopback peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "update/request_block.h"
#include "update/update_procedure.h"
#include "update/variants.h"

namespace upd {
namespace {

using namespace std::string_literals;

TEST(Ipv4Address, ParsesOnlyDecimalOctetsUpTo255) {
  struct Case { const char* text; int value; };  // -1: refused
  const Case cases[] = {{"0", 0}, {"255", 255}, {" 7 ", 7}, {"007", 7}, {"256", -1},
                        {"300", -1}, {"", -1}, {"  ", -1}, {"-1", -1}, {"1a", -1},
                        {"+1", -1}, {"1000", -1}, {"0x1", -1}};
  for (const Case& c : cases) {
    auto octet = ParseOctet(c.text);
    EXPECT_EQ(octet ? int{*octet} : -1, c.value) << '"' << c.text << '"';
  }
  EXPECT_EQ(ParseIpv4("169.254.1.1"), kDefaultControllerAddress);
  for (const char* bad : {"1.2.3", "1.2.3.4.5", "1.2.3.256", "1..3.4", ""})
    EXPECT_FALSE(ParseIpv4(bad)) << bad;
  EXPECT_EQ(kDefaultControllerAddress.Text(), "169.254.1.1");
}

TEST(Variants, LanguageFollowsTheFirstUiLanguage) {
  struct Case { std::vector<std::string> languages; Language language; };
  const Case cases[] = {{{"ja"}, Language::kJapanese},
                        {{"ja-JP", "en-US"}, Language::kJapanese},
                        {{"ja_JP.UTF-8"}, Language::kJapanese},
                        {{"en-US", "ja-JP"}, Language::kEnglish},
                        {{"jam"}, Language::kEnglish},
                        {{}, Language::kEnglish}};
  for (const Case& c : cases)
    EXPECT_EQ(LanguageFor(c.languages), c.language) << (c.languages.empty() ? "" : c.languages[0]);
}

TEST(Variants, ModelCheckAcceptsOnlyTheOwnModelsPage) {
  struct Case { Model model; std::string reply; bool own; };
  const Case cases[] = {
      {Model::kPevrick, "<title>PEV RICK v2.1</title>", true},
      {Model::kPevrick, "<title>PEV RICK-S v2.2</title>", false},
      {Model::kPevrick, "pev rick v2.1", false},  // case-sensitive
      {Model::kPevrickS, "<title>PEV RICK-S v2.2</title>", true},
      {Model::kPevrickS, "<title>PEV RICK v2.1</title>", false},
      {Model::kPevrickS, "PEV RICK-S", false},  // without " v"
      {Model::kPevrickS, "<x>\0PEV RICK-S v2"s, true},  // a NUL hides nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReplyIsOwnModel(VariantOf(c.model), c.reply), c.own) << c.reply;
}

TEST(RequestBlock, RefusesAnImageThatIsNotWholeWords) {
  EXPECT_THROW(BuildRequestBlock(std::vector<uint8_t>(1001)), std::invalid_argument);
  EXPECT_EQ(BuildRequestBlock(std::vector<uint8_t>(1000)).size(), 1788u);
  EXPECT_EQ(StandInFirmware(64, "pevrick"), StandInFirmware(64, "pevrick"));
  EXPECT_NE(StandInFirmware(64, "pevrick"), StandInFirmware(64, "pevrick-s"));
}

// A loopback peer that answers each connection in turn with the next scripted reply, then
// closes; it keeps how many bytes each connection brought.
class ScriptedPeer {
 public:
  // With a `byte_interval`, each reply goes out one byte at a time with that pause.
  explicit ScriptedPeer(std::vector<std::string> replies,
                        std::chrono::milliseconds byte_interval = {})
      : replies_(std::move(replies)), byte_interval_(byte_interval) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedPeer() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes an accept waiting for a connection that never comes
    thread_.join();
    ::close(listener_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Serve() {
    for (const std::string& reply : replies_) {
      int conn = ::accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      // The model check ends with its NUL; an upload with the block's 32 zero bytes.
      size_t got = 0;
      std::string tail;
      char buffer[65536];
      while (true) {
        ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        tail = (tail + std::string(buffer, static_cast<size_t>(n)));
        if (tail.size() > 64) tail.erase(0, tail.size() - 64);
        if (got == kModelCheckRequest.size() && tail == kModelCheckRequest) break;
        if (got > 720 && tail.substr(tail.size() - 32) == std::string(32, '\0')) break;
      }
      if (byte_interval_.count() == 0) {
        ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
      } else {
        for (size_t i = 0; i < reply.size() && ::send(conn, &reply[i], 1, MSG_NOSIGNAL) == 1; ++i)
          std::this_thread::sleep_for(byte_interval_);
      }
      ::close(conn);
    }
  }

  std::vector<std::string> replies_;
  std::chrono::milliseconds byte_interval_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST(UpdateProcedure, KeepsAtMost2000BytesOfEachReply) {
  const std::vector<uint8_t> block = BuildRequestBlock(std::vector<uint8_t>(4096, 0x5a));
  const Timeouts quick = Timeouts{}.Scaled(0.1);
  const Ipv4Address loopback{{127, 0, 0, 1}};
  const std::string page = "<title>PEV RICK v2.1</title>";
  struct Case {
    std::string model_reply, upload_reply;
    Result result;
  };
  const Case cases[] = {
      // "nished" as the last bytes of a 2000-byte reply counts...
      {page, std::string(1994, 'x') + "nished", Result::kFinished},
      // ...one byte further it lies beyond what is kept.
      {page, std::string(1995, 'x') + "nished", Result::kCommunicationError},
      // "PEV RICK" starts at byte 1995 and is cut at 2000: not seen.
      {std::string(1988, ' ') + page, "Finished", Result::kWrongModel},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer({c.model_reply, c.upload_reply, c.upload_reply});
    Outcome outcome = RunUpdate(VariantOf(Model::kPevrick), block, loopback, peer.Port(), quick);
    EXPECT_EQ(ResultName(outcome.result), ResultName(c.result)) << c.upload_reply.size();
  }
}

TEST(UpdateProcedure, ATricklingReplyEndsAtItsOverallLimit) {
  // A byte every 0.15 s never leaves the 0.2 s gap; the scaled 3 s limit of the reply ends it.
  const std::vector<uint8_t> block = BuildRequestBlock(std::vector<uint8_t>(4096, 0x5a));
  ScriptedPeer peer({std::string(100, 'x')}, std::chrono::milliseconds(150));
  const auto start = Clock::now();
  Outcome outcome = RunUpdate(VariantOf(Model::kPevrick), block, Ipv4Address{{127, 0, 0, 1}},
                              peer.Port(), Timeouts{}.Scaled(0.1));
  const auto took = Clock::now() - start;
  EXPECT_EQ(ResultName(outcome.result), "wrong-model");
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::seconds(8));  // the whole reply would take 15 s
}

}  // namespace
}  // namespace upd

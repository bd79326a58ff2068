#pragma once
// Sending one mail message by SMTP (libcurl). A password never crosses an unencrypted
// connection: STARTTLS is used wherever the server offers it, and login authentication without
// it is refused before anything is sent. Server certificates are always verified.
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sky {

struct MailServer {
  std::string host;
  int port = 25;
  std::string user;
  std::string password;  // login authentication only when not empty, and only under TLS
  std::string ca_file;   // certificate authorities to trust instead of the system's; empty: system's
};

struct MailMessage {
  std::string from;              // sender address
  std::vector<std::string> to;   // recipients
  std::vector<std::string> cc;   // copies; also receive the message
  std::string subject;
  std::vector<std::string> body;  // lines, without line ends; bytes passed as they are (Latin-1)
};

struct MailError : std::runtime_error {
  enum class Stage {
    Connect,  // no usable session: host, connection, encryption or greeting failed
    Send,     // the session failed on authentication, an address or the message
  };
  MailError(Stage s, const std::string& text) : std::runtime_error(text), stage(s) {}
  Stage stage;
};

// The message as it goes on the wire: Date (of `date`, UTC), From, To, Cc (addresses joined
// with "," and no blank), Subject, MIME text/plain Latin-1 headers, and the body lines ended by
// CR LF. Throws MailError (Send) when an address or the subject carries a line break.
std::string ComposeMail(const MailMessage& message, std::time_t date);

// Sends `message` to every To and Cc address through `server`. `on_status` hears the steps
// ("Connecting to HOST:PORT", "Sending", "Disconnected"); `keep_going`, asked while the
// transfer runs, stops it by returning false. A server that does not answer within 30 s, or
// stalls for 60 s, fails. Throws MailError (Send, "Operation cancelled" when stopped).
void SendMail(const MailServer& server, const MailMessage& message,
              const std::function<void(std::string_view)>& on_status = {},
              const std::function<bool()>& keep_going = {});

}  // namespace sky

/*
 * Builds one plain-text message and sends it over SMTP with libcurl's easy interface. SendMail
 * composes the text with ComposeMail and takes the bare envelope addresses for the sender and for
 * every recipient. libcurl then pulls the text through Upload::Read, while AskToGoOn asks the
 * caller's keep_going between steps. Status text goes to on_status before connecting, at the first
 * read and after the transfer. A failing CURLcode becomes a MailError whose stage StageOf chooses.
 */
#include "common/mail_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace sky {
namespace {

// Used to refuse header values that could start a header line of their own.
bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

std::string Trimmed(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  // Text that is empty or all blanks gives an empty string; "  a b\t" gives "a b".
  if (begin == text.npos) return {};
  return std::string(text.substr(begin, text.find_last_not_of(" \t") - begin + 1));
}

// The bare address of "Name <box@host>" or "box@host".
std::string EnvelopeAddress(std::string_view text) {
  // rfind takes the last angle pair, so "Ann <a@x>" gives "a@x". Without a well-ordered pair, as
  // in "a@x>" alone, the whole trimmed text is used.
  size_t open = text.rfind('<'), close = text.rfind('>');
  if (open != text.npos && close != text.npos && open < close)
    return Trimmed(text.substr(open + 1, close - open - 1));
  return Trimmed(text);
}

std::string Joined(const std::vector<std::string>& addresses) {
  std::string list;
  // {"a@x", "b@y"} gives "a@x,b@y"; an empty list gives an empty string.
  for (const std::string& a : addresses) list += (list.empty() ? "" : ",") + a;
  return list;
}

// RFC 5322 date, the same in every locale.
std::string MailDate(std::time_t date) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  // gmtime_r fills a local tm with UTC fields. Fixed English names replace strftime, whose names
  // follow the locale. A four-digit year gives 31 characters, which fit the 40-byte buffer.
  gmtime_r(&date, &t);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[t.tm_wday],
                t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The message text handed to libcurl piece by piece (libcurl escapes lines starting with ".").
struct Upload {
  // The part of the message not yet handed to libcurl. It views `text` in SendMail, which outlives
  // the transfer.
  std::string_view rest;
  const std::function<void(std::string_view)>* on_status;
  bool started = false;

  static size_t Read(char* buffer, size_t size, size_t count, void* self_pointer) {
    auto* self = static_cast<Upload*>(self_pointer);
    // The function is checked for non-empty before the call, and "Sending" is reported only on the
    // first call.
    if (!self->started && *self->on_status) (*self->on_status)("Sending");
    self->started = true;
    // libcurl offers room for size*count bytes. Returning 0 once rest is empty tells it the
    // message has ended.
    size_t n = std::min(size * count, self->rest.size());
    std::memcpy(buffer, self->rest.data(), n);
    self->rest.remove_prefix(n);
    return n;
  }
};

MailError::Stage StageOf(CURLcode code) {
  // Failures before a usable session (resolving, connecting, TLS setup, an odd or empty greeting)
  // map to Connect. Every other code maps to Send, including a refused login or recipient.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
      return MailError::Stage::Connect;
    default:
      return MailError::Stage::Send;
  }
}

}  // namespace

std::string ComposeMail(const MailMessage& message, std::time_t date) {
  // Every To and Cc address is checked, then the sender and the subject, so no value can add a
  // header line of its own. Body lines are not checked here.
  for (const std::vector<std::string>* list : {&message.to, &message.cc})
    for (const std::string& a : *list)
      if (HasLineBreak(a)) throw MailError(MailError::Stage::Send, "line break in address " + a);
  if (HasLineBreak(message.from) || HasLineBreak(message.subject))
    throw MailError(MailError::Stage::Send, "line break in the sender or the subject");
  std::string text = "Date: " + MailDate(date) + "\r\nFrom: " + message.from +
                     "\r\nTo: " + Joined(message.to) + "\r\n";
  if (!message.cc.empty()) text += "Cc: " + Joined(message.cc) + "\r\n";
  // An empty line ends the headers. The content type declares the body bytes as Latin-1, and 8bit
  // says they go unencoded.
  text += "Subject: " + message.subject +
          "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\n";
  for (const std::string& line : message.body) text += line + "\r\n";
  return text;
}

static int AskToGoOn(void* keep_going, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& go_on = *static_cast<const std::function<bool()>*>(keep_going);
  // An empty keep_going never stops the transfer.
  return go_on && !go_on() ? 1 : 0;  // non-zero stops the transfer
}

void SendMail(const MailServer& server, const MailMessage& message,
              const std::function<void(std::string_view)>& on_status,
              const std::function<bool()>& keep_going) {
  std::string text = ComposeMail(message, std::time(nullptr));
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw MailError(MailError::Stage::Connect, "cannot start the mail transfer");
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, CurlDeleter> recipients;
  // Cc addresses are recipients of the envelope too. Only bare addresses go to RCPT; names stay in
  // the headers.
  for (const std::vector<std::string>* list : {&message.to, &message.cc})
    for (const std::string& a : *list)
      recipients.reset(curl_slist_append(recipients.release(), EnvelopeAddress(a).c_str()));
  // The list is null when neither To nor Cc holds an address.
  if (!recipients) throw MailError(MailError::Stage::Send, "no recipient");

  std::string url = "smtp://" + server.host + ":" + std::to_string(server.port);
  std::string sender = "<" + EnvelopeAddress(message.from) + ">";
  Upload upload{text, &on_status};
  // libcurl writes its detailed message here on failure. It starts empty, so the check after the
  // transfer adds the detail only when one was written.
  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, sender.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &Upload::Read);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Refuses any scheme but smtp for this handle.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
  // Together with the next line, the transfer fails when it moves less than 1 byte a second for 60
  // seconds.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, AskToGoOn);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &keep_going);
  // libcurl calls the progress function only when NOPROGRESS is off; without this, keep_going
  // would never be asked.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (!server.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, server.ca_file.c_str());
  if (server.password.empty()) {
    // Without a password, STARTTLS is used when offered, and the session may go on unencrypted.
    // With a password, CURLUSESSL_ALL makes a server without STARTTLS fail with
    // CURLE_USE_SSL_FAILED before any login, and that code is turned into the message below.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
  } else {
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_USERNAME, server.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, server.password.c_str());
  }

  if (on_status) on_status("Connecting to " + server.host + ":" + std::to_string(server.port));
  CURLcode code = curl_easy_perform(c);
  if (on_status) on_status("Disconnected");
  if (code == CURLE_OK) return;
  if (code == CURLE_USE_SSL_FAILED && !server.password.empty())
    throw MailError(MailError::Stage::Connect,
                    "The server offers no encrypted connection (STARTTLS); the password is not "
                    "sent over an unencrypted connection.");
  if (code == CURLE_ABORTED_BY_CALLBACK)
    throw MailError(MailError::Stage::Send, "Operation cancelled");
  std::string reason = curl_easy_strerror(code);
  // The generic text from curl_easy_strerror gets the buffer's detail appended only when a detail
  // was written and it differs from that text.
  if (*detail && reason != detail) reason += ": " + std::string(detail);
  throw MailError(StageOf(code), reason);
}

}  // namespace sky

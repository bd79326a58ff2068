/*
 * Fetches files and HTTP streams with libcurl. DownloadUrl and FtpClient::Get both pass a
 * configured handle to Perform, which writes the body into an AtomicFile through WriteToFile.
 * Perform commits the file only after curl succeeded and, when no length was announced, after the
 * content proves itself whole. FtpClient keeps one logged-in handle between Connect and Disconnect
 * and drops it after any failed Get. StreamHttp instead drives a handle through the multi
 * interface: body chunks and a once-only head report go to the caller's callbacks, and the idle
 * callback runs between polls. SplitHostPort and TransferPercent are pure helpers.
 */
#include "common/transfer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "common/atomic_file.h"
#include "common/zip_archive.h"

namespace sky {
namespace {

// curl_global_init must run before any handle is made and is not thread-safe; call_once keeps
// concurrent first callers to a single call.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared by WriteToFile and ReportProgress through curl's user pointer. write_error keeps the real
// reason, because curl reports a refused write only as a generic write error.
struct Sink {
  AtomicFile* file;
  const TransferOptions* options;
  std::string write_error;
  uint64_t written = 0;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  // Written as a subtraction so that written + chunk cannot overflow. The min keeps the difference
  // from wrapping. With max_bytes 1000, 900 written and a 200-byte chunk, 200 > 100 and the chunk
  // is refused.
  if (size * count > sink->options->max_bytes - std::min(sink->written, sink->options->max_bytes)) {
    sink->write_error = "The answer is larger than " + std::to_string(sink->options->max_bytes) + " bytes";
    return 0;
  }
  try {
    sink->file->Write(std::string_view(data, size * count));
  } catch (const std::exception& e) {
    sink->write_error = e.what();
    return 0;  // curl stops with a write error
  }
  sink->written += size * count;
  return size * count;
}

int ReportProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  if (!sink->options->progress) return 0;
  // Negative counts are clamped to 0 before the conversion to unsigned.
  TransferProgress p{uint64_t(now < 0 ? 0 : now), uint64_t(total < 0 ? 0 : total)};
  return sink->options->progress(p) ? 0 : 1;  // non-zero aborts the transfer
}

int PollCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* options = static_cast<const TransferOptions*>(user);
  // Here the user pointer is the TransferOptions itself, as Connect installs it. Without a
  // cancelled callback, the transfer never aborts from here.
  return options->cancelled && options->cancelled() ? 1 : 0;  // non-zero aborts
}

void ApplyCommonOptions(CURL* curl, const TransferOptions& options) {
  // Stops curl from using signals, which matters in a threaded program.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes_per_s);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
  // A server that does not answer a command within the low-speed window fails like a stalled body.
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, options.low_speed_time_s);
  // Lets curl refuse an announced length over the limit before any byte arrives. WriteToFile
  // enforces the same limit when no length is announced.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.max_bytes));
  // HTTP error statuses become curl errors, so an error page is never committed as the file.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);  // fewer, larger writes for big files
  if (!options.proxy_host.empty() && options.proxy_port != 0) {
    curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy_host.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(options.proxy_port));
  } else {
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy from the environment either
  }
}

// An empty or unreadable file counts as incomplete. Only the last byte is read.
bool EndsWithCompleteLine(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return false;
  in.seekg(-1, std::ios::end);
  return in.get() == '\n';
}

// Whether a download whose length the server did not say arrived whole.
bool ProvesItselfWhole(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  // Lowercased so that ".ZIP" also gets the archive check.
  std::string extension = target.extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".zip" ? ZipArchiveIsWhole(temporary) : EndsWithCompleteLine(temporary);
}

// Runs the prepared handle into `target` through a temporary file.
uint64_t Perform(CURL* curl, const std::string& url, const std::filesystem::path& target,
                 const TransferOptions& options) {
  AtomicFile file(target);
  Sink sink{&file, &options, {}, 0};
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The FTP handle reused by Get was left with NOBODY set by Connect's login request, so the body
  // is switched back on here.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ReportProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(curl);
  // `error` lives on this stack frame while the handle may outlive the call, so curl's pointer to
  // it is cleared.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (rc != CURLE_OK) {
    // A refused write is reported by its own reason first, then a callback abort as cancellation,
    // then curl's message, then the generic text for the code.
    std::string reason = !sink.write_error.empty() ? sink.write_error
                         : rc == CURLE_ABORTED_BY_CALLBACK ? std::string("Operation cancelled")
                         : error[0] != '\0'                ? std::string(error)
                                                           : std::string(curl_easy_strerror(rc));
    throw TransferError(reason);
  }
  // CONTENT_LENGTH_DOWNLOAD_T is -1 when the server gave no length. Only such downloads are
  // checked for wholeness.
  curl_off_t announced = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced < 0 && !ProvesItselfWhole(file.TemporaryPath(), target))
    throw TransferError("The transfer was cut: " + target.filename().string() +
                        " arrived incomplete");
  file.Commit();
  // The count of bytes accepted by WriteToFile.
  return sink.written;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

CurlPtr NewHandle() {
  InitCurlOnce();
  CurlPtr curl(curl_easy_init());
  if (!curl) throw TransferError("cannot start a transfer");
  return curl;
}

// A null result from curl_easy_escape yields an empty string.
std::string Escape(CURL* curl, const std::string& text) {
  char* escaped = curl_easy_escape(curl, text.c_str(), int(text.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

}  // namespace

double TransferPercent(const TransferProgress& progress) {
  // With a known total, 512 of 2048 bytes gives 25.
  if (progress.total > 0) return double(progress.received) / double(progress.total) * 100.0;
  // Without a total the value grows toward 100 without reaching it. At 10240 bytes, ln(10 + 2.718)
  // ≈ 2.543, so the result is about 60.7. At 0 bytes it is just below zero, hence the clamp.
  double percent = (1.0 - 1.0 / std::log(double(progress.received) / 1024.0 + 2.718)) * 100.0;
  return std::max(percent, 0.0);  // ln(2.718) is a hair below 1
}

HostPort SplitHostPort(std::string_view server, int default_port) {
  size_t colon = server.rfind(':');
  // An IPv6 address carries colons of its own: only "[address]:port" has a port.
  bool bare_ipv6 = !server.starts_with('[') && server.find(':') != colon;
  if (colon == std::string_view::npos || bare_ipv6 || server.ends_with(']'))
    return {std::string(server), default_port};
  std::string_view digits = server.substr(colon + 1);
  int port = 0;
  for (char c : digits) {
    // The bound is checked before each multiply, so the accumulator cannot overflow on a long run
    // of digits.
    if (c < '0' || c > '9' || port > 65535) return {std::string(server), default_port};
    port = port * 10 + (c - '0');
  }
  // "host:", "host:0" and "host:70000" all fall back to the default port with the whole text as
  // the host.
  if (digits.empty() || port == 0 || port > 65535) return {std::string(server), default_port};
  return {std::string(server.substr(0, colon)), port};
}

uint64_t DownloadUrl(const std::string& url, const std::filesystem::path& target,
                     const TransferOptions& options) {
  // Each download gets a fresh handle, freed by CurlPtr on return or throw.
  CurlPtr curl = NewHandle();
  ApplyCommonOptions(curl.get(), options);
  return Perform(curl.get(), url, target, options);
}

bool ConnectionAvailable(std::string_view host) {
  std::string h(host);
  if (h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
  // Loopback targets need no network, so they count as reachable without looking at interfaces.
  if (h == "localhost" || h.starts_with("127.") || h == "::1") return true;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  // Any non-loopback interface that is up, running and has an IPv4 or IPv6 address counts. A
  // getifaddrs failure counts as no connection.
  for (ifaddrs* a = list; a && !up; a = a->ifa_next)
    up = a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6) &&
         (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && !(a->ifa_flags & IFF_LOOPBACK);
  freeifaddrs(list);
  return up;
}

namespace {

// range_start and range_total are -1 when the current answer has no Content-Range. head_sent makes
// the head callback run at most once.
struct Stream {
  CURL* curl;
  const HttpStreamOptions* options;
  int64_t range_start = -1, range_total = -1;
  bool head_sent = false;
  bool stopped = false;
  uint64_t received = 0;
  bool too_large = false;
};

// Content-Range of the answer being received; a new status line (a redirect's next answer)
// forgets the previous one.
size_t ReadHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Stream*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) s->range_start = s->range_total = -1;
  constexpr std::string_view kRange = "content-range:";
  // Only lines longer than the header name are examined. The name match ignores case.
  if (line.size() > kRange.size()) {
    std::string name(line.substr(0, kRange.size()));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    long long start = -1, end = -1, total = -1;
    const std::string value(line.substr(kRange.size()));
    if (name == kRange &&
        std::sscanf(value.c_str(), " bytes %lld-%lld/%lld", &start, &end, &total) >= 2) {
      s->range_start = start;
      s->range_total = total;
    }
  }
  return size * count;
}

// Called on the first body chunk, and once more at the end for answers without a body. The status,
// length and range therefore come from the final answer after redirects. Later calls only report
// whether the stream was stopped.
bool SendHead(Stream& s) {
  if (s.head_sent) return !s.stopped;
  s.head_sent = true;
  HttpHead head;
  curl_off_t length = -1, modified = -1;
  curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &head.status);
  curl_easy_getinfo(s.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  curl_easy_getinfo(s.curl, CURLINFO_FILETIME_T, &modified);
  head.length = length;
  head.last_modified = modified;
  head.range_start = s.range_start;
  head.range_total = s.range_total;
  if (s.options->head && !s.options->head(head)) s.stopped = true;
  return !s.stopped;
}

size_t DeliverBody(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Stream*>(user);
  if (!SendHead(*s)) return 0;
  s->received += size * count;
  // The chunk is counted before the check, so a chunk that crosses max_bytes is refused whole and
  // never delivered.
  if (s->received > s->options->max_bytes) {
    s->too_large = true;
    return 0;
  }
  if (s->options->data && !s->options->data(std::string_view(data, size * count))) {
    s->stopped = true;
    return 0;  // curl ends with a write error, which is the caller's stop
  }
  return size * count;
}

}  // namespace

StreamEnd StreamHttp(const std::string& url, const HttpStreamOptions& options) {
  CurlPtr curl = NewHandle();
  CURL* c = curl.get();
  Stream stream{c, &options};
  // A case-insensitive prefix test: each URL character is lowercased and compared with the
  // lowercase literal.
  const bool https =
      url.size() >= 8 && std::equal(url.begin(), url.begin() + 8, "https://", [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
      });
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A transfer that starts on https may only be redirected to https.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  // With a limit of 1 byte per second, the transfer aborts after stall_timeout_s seconds without
  // any data.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.stall_timeout_s);
  // Asks for the server's modification time, which SendHead reads as CURLINFO_FILETIME_T.
  curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 262144L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  // A plain range (not curl's resume, which fails on a 200): the caller decides what a 200 means.
  const std::string range = std::to_string(options.resume_from) + "-";
  // With resume_from 0, no Range header is sent.
  if (options.resume_from > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ReadHeaderLine);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &stream);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, DeliverBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &stream);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);

  std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
  if (!multi) throw TransferError("cannot start a transfer");
  curl_multi_add_handle(multi.get(), c);
  CURLcode result = CURLE_OK;
  // Each pass lets curl work, ends once the transfer is done or stopped, and otherwise asks idle.
  // A false answer from idle stops the loop; otherwise the loop waits up to idle_ms for activity.
  for (int running = 1; running && !stream.stopped;) {
    if (CURLMcode m = curl_multi_perform(multi.get(), &running); m != CURLM_OK) {
      curl_multi_remove_handle(multi.get(), c);
      throw TransferError(curl_multi_strerror(m));
    }
    if (!running || stream.stopped) break;
    if (options.idle && !options.idle())
      stream.stopped = true;
    else
      curl_multi_poll(multi.get(), nullptr, 0, options.idle_ms, nullptr);
  }
  int left = 0;
  // Picks up the transfer's final CURLcode. It is left as CURLE_OK if the loop ended before curl
  // finished.
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE) result = msg->data.result;
  curl_multi_remove_handle(multi.get(), c);
  // Both an oversize body and a caller stop make curl report a write error. These flags are
  // checked before `result`, so neither surfaces as a curl failure.
  if (stream.too_large)
    throw TransferError("The answer is larger than " + std::to_string(options.max_bytes) + " bytes");
  if (stream.stopped) return StreamEnd::kStopped;
  if (result != CURLE_OK)
    throw TransferError(error[0] != '\0' ? error : curl_easy_strerror(result));
  // A completed answer whose head was already delivered returns kComplete unless it was stopped. A
  // bodyless one gets its head here, and a false from the head callback still gives kStopped.
  return SendHead(stream) ? StreamEnd::kComplete : StreamEnd::kStopped;
}

// Holds the curl handle that carries the FTP login. It is null while disconnected.
struct FtpClient::Handle {
  CurlPtr curl;
};

FtpClient::FtpClient(TransferOptions options)
    : options_(std::move(options)), handle_(std::make_unique<Handle>()) {}

FtpClient::~FtpClient() = default;

std::string FtpClient::UrlFor(const std::string& remote_dir, const std::string& remote_file) const {
  CURL* curl = handle_->curl.get();
  std::string url = "ftp://" + server_.host + ":" + std::to_string(server_.port) + "/";
  // Each folder of the remote path is entered in turn, as a change of directory would.
  size_t start = 0;
  std::string dir = remote_dir;
  while (start < dir.size()) {
    size_t slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    if (slash > start) url += Escape(curl, dir.substr(start, slash - start)) + "/";
    start = slash + 1;
  }
  // A path from the root: curl sends "CWD /" first for a leading "%2F".
  if (remote_dir.starts_with('/')) url.insert(url.find('/', 6) + 1, "%2F");
  return url + Escape(curl, remote_file);
}

void FtpClient::Connect(std::string_view server, int port, const std::string& user,
                        const std::string& password) {
  // Any previous session is dropped first, so connected_ stays false if this login fails.
  Disconnect();
  server_ = SplitHostPort(server, port == 0 ? 21 : port);
  user_ = user.empty() ? "anonymous" : user;
  password_ = password;
  handle_->curl = NewHandle();
  CURL* curl = handle_->curl.get();
  ApplyCommonOptions(curl, options_);
  curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
  curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);  // binary: archives arrive byte for byte
  // A body-less request for the root logs in and proves the server reachable before any file is
  // fetched.
  std::string url = "ftp://" + server_.host + ":" + std::to_string(server_.port) + "/";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  // During login only cancellation is polled. Perform later replaces this callback with
  // ReportProgress on the same handle.
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, PollCancel);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &options_);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (rc != CURLE_OK) {
    handle_->curl.reset();
    throw TransferError(rc == CURLE_ABORTED_BY_CALLBACK ? "Operation cancelled"
                        : error[0] != '\0'              ? error
                                                        : curl_easy_strerror(rc));
  }
  connected_ = true;
}

uint64_t FtpClient::Get(const std::string& remote_dir, const std::string& remote_file,
                        const std::filesystem::path& target) {
  // Get needs a successful Connect since construction or the last Disconnect.
  if (!connected_) throw TransferError("Not connected");
  try {
    // Reuses the logged-in handle. Perform resets the body, write and progress settings that
    // Connect left on it.
    return Perform(handle_->curl.get(), UrlFor(remote_dir, remote_file), target, options_);
  } catch (const TransferError&) {
    // A cut or cancelled data connection leaves the control connection in doubt: log in anew
    // for the next file.
    Disconnect();
    throw;
  }
}

void FtpClient::Disconnect() {
  // Resetting the pointer runs curl_easy_cleanup, which ends the session, so the next Get needs a
  // new Connect.
  handle_->curl.reset();
  connected_ = false;
}

}  // namespace sky

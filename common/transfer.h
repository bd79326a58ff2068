#pragma once
// The one transfer layer of the project: HTTP and FTP downloads over libcurl. Every download
// lands in a temporary file beside its target and is renamed over it only when complete, so a
// refused login, a cut connection, a server error or a cancel never spoils a file that was there.
// Calls block; a desktop caller runs them on a worker thread and forwards the progress.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sky {

// A failed transfer; the message is the reason as a person reads it ("Login denied", "HTTP
// response code said error: 404", "Operation cancelled", ...).
struct TransferError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TransferProgress {
  uint64_t received = 0;  // bytes written so far
  uint64_t total = 0;     // expected size [bytes]; 0 when the server did not say
};

// The bar position 0..100: received/total when the size is known, else a curve that approaches
// 100 as kilobytes arrive (1 - 1/ln(kB + e)). Never divides by an unknown size.
double TransferPercent(const TransferProgress& progress);

struct TransferOptions {
  std::string proxy_host;  // used only when not empty and proxy_port is not 0
  int proxy_port = 0;
  long connect_timeout_s = 30;  // giving up on a server that does not answer
  // Giving up when fewer than low_speed_bytes_per_s arrive on average over low_speed_time_s
  // (also the limit on each FTP control reply).
  long low_speed_time_s = 60;
  long low_speed_bytes_per_s = 1000;
  uint64_t max_bytes = 64ull << 20;  // a longer answer fails
  // Called as bytes arrive; returning false cancels the transfer.
  std::function<bool(const TransferProgress&)> progress;
  // Polled while an FTP login connects (about once a second); true gives up with "Operation
  // cancelled", so a server that never answers can be left before the connect time-out.
  std::function<bool()> cancelled;
};

// "host" or "host:port" (a server setting may carry its port); `default_port` when none.
struct HostPort {
  std::string host;
  int port;
};
HostPort SplitHostPort(std::string_view server, int default_port);

// GET of an http:// (or ftp://) URL into `target`. Throws TransferError; `target` is then as it
// was. An HTTP status of 400 or above, an answer shorter than announced and one longer than
// max_bytes are failures. An answer of unknown length counts only when it proves itself whole:
// a target named "*.zip" by its end record and checksums, any other as text by a complete last
// line.
// Returns the number of bytes written.
uint64_t DownloadUrl(const std::string& url, const std::filesystem::path& target,
                     const TransferOptions& options = {});

// A GET streamed piece by piece to the caller, on the caller's thread: between waits for data
// the caller's `idle` runs (a single-threaded window pumps its events there). Redirects are
// followed up to 5 times, http and https only, and an https address is never followed to http.
// https is verified against the system's certificates, or against `ca_file` when given.
struct HttpHead {
  long status = 0;
  int64_t length = -1;         // Content-Length [bytes]; -1 when the server did not say
  int64_t last_modified = -1;  // Last-Modified [Unix seconds]; -1 when absent
  int64_t range_start = -1;    // first byte of a 206 answer's Content-Range; -1 otherwise
  int64_t range_total = -1;    // the whole file's size in that Content-Range; -1 when unknown
};

struct HttpStreamOptions {
  uint64_t resume_from = 0;  // above 0: asks "Range: bytes=N-"
  std::string ca_file;       // certificates to trust instead of the system's; empty: the system's
  long connect_timeout_s = 30;
  long stall_timeout_s = 60;  // less than one byte a second for this long fails
  uint64_t max_bytes = UINT64_MAX;  // a longer body fails (TransferError), whatever it announced
  // Each returns false to stop the transfer. `head` runs once, before the first piece of body
  // (or at the end when there is none); `data` gets the body; `idle` runs between waits of at
  // most `idle_ms`.
  std::function<bool(const HttpHead&)> head;
  std::function<bool(std::string_view)> data;
  std::function<bool()> idle;
  int idle_ms = 2;
};

enum class StreamEnd { kComplete, kStopped };

// kStopped when a callback stopped it. Throws TransferError when the server cannot be reached,
// refuses the certificate, the connection breaks or the body passes max_bytes (the pieces
// delivered so far stay delivered).
StreamEnd StreamHttp(const std::string& url, const HttpStreamOptions& options);

// Whether a server can be reached: a loopback host always can; any other needs a network
// interface other than loopback that is up.
bool ConnectionAvailable(std::string_view host);

// An FTP login kept for several downloads (binary, passive mode).
class FtpClient {
 public:
  explicit FtpClient(TransferOptions options = {});
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Logs in. `server` is "host" or "host:port" (the port then wins over `port`).
  // Throws TransferError (refused connection, login denied, time-out).
  void Connect(std::string_view server, int port, const std::string& user,
               const std::string& password);
  bool Connected() const { return connected_; }
  // Downloads `remote_dir`/`remote_file` (no change of folder when `remote_dir` is empty) into
  // `target`, replacing it only when complete. Throws TransferError; also when not connected.
  uint64_t Get(const std::string& remote_dir, const std::string& remote_file,
               const std::filesystem::path& target);
  void Disconnect();

 private:
  std::string UrlFor(const std::string& remote_dir, const std::string& remote_file) const;

  TransferOptions options_;
  struct Handle;
  std::unique_ptr<Handle> handle_;
  HostPort server_{};
  std::string user_, password_;
  bool connected_ = false;
};

}  // namespace sky

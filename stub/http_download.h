#pragma once
// The stub's network client over the project's transfer layer: whether the machine is on line,
// a file's size on a web server, and downloads into memory or into a file with resume, a
// progress line of bytes and speed, and the user's abort. Runs on the GUI thread and pumps
// events while it waits for data.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace stub {

// Set by the window to stop a running download; cleared by the caller before one starts.
bool& DownloadAbortFlag();

// Some network interface is up (loopback counts); otherwise `error` says so.
bool IsInternetConnected(std::string& error);
// The Content-Length of `url`; -1 when the server cannot be reached or does not say.
int64_t RemoteFileSize(const std::string& url, const std::string& ca_file = {});

// The progress line: done + "/" + total + " Bytes   ", then the speed over the last five
// chunks once their time span is positive.
class SpeedText {
 public:
  using Clock = std::function<uint32_t()>;  // a tick count [ms]
  explicit SpeedText(Clock clock = {});
  void Start();
  std::string Next(uint64_t total, uint64_t done, uint32_t chunk);

 private:
  Clock clock_;
  uint32_t ticks_[5] = {};
  uint32_t bytes_[5] = {};
};

// kind 0 sets up the bar (maximum, position) with the first text; kind 1 steps it once.
using DownloadProgress =
    std::function<void(int kind, int maximum, int position, const std::string& text)>;

struct HttpDownloadRequest {
  std::string url;
  std::filesystem::path target;      // empty: into memory (at most 1 MiB), always from the start
  std::function<void()> show_owner;  // called once data flows
  DownloadProgress progress;
  std::string ca_file;  // certificates to trust instead of the system's (the harness only)
};

struct HttpDownloadResult {
  std::string error;    // empty on success
  std::string content;  // a download into memory
  uint64_t bytes = 0;   // held now: in memory, or in the file (resumed bytes included)
  int64_t size = -1;    // Content-Length
};

// A file download goes to target + "." + (size + DOS date) and becomes the target only when
// complete; a later call for the same size and date resumes it. A partial file that is a link
// or not the user's is deleted, never followed. Chunks are min(size / 10, 10240) bytes, at
// least 1.
HttpDownloadResult HTTP_DownloadFile_Incremental(const HttpDownloadRequest& request);

}  // namespace stub

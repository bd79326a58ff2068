/*
 * Downloads a URL into memory or into a partial file beside the target, through sky::StreamHttp
 * with callbacks for the headers, each piece of data and idle time. Download::Run drives up to
 * three requests. OnHead checks the status and range, sizes the progress steps and opens the
 * partial file through OpenPartial. OnData stores the bytes and steps the bar, and Finish steps
 * the rest and renames a complete file onto the target. The shared abort flag is polled while idle
 * and after each piece, and SpeedText turns the ticks of the last five steps into the speed text.
 */
#include "stub/http_download.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "common/transfer.h"
#include "stub/debug_log.h"
#include "stub/field_list.h"
#include "stub/pump.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

// Largest progress step: with size_ / 10 it gives 5000-byte steps for 50,000 bytes and 10240 for
// 1,000,000.
constexpr uint32_t kMaxChunk = 10240;
constexpr uint64_t kMemoryLimit = 1 << 20;

// The count wraps at 32 bits; SpeedText's unsigned subtraction of two ticks still gives the right
// span across a wrap.
uint32_t TickCount() {
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

std::string TwoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);  // digits and "." only: no locale here
  return text;
}

// A partial file to continue: a plain file of the user's, else removed.
bool UsablePartial(const fs::path& path, uint64_t& length) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  // A link, folder or other non-regular entry, or a file of another user, is deleted instead of
  // appended to; a missing path returns false with `length` untouched.
  if (!S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    DebugOut("Removed an unusable partial file: " + path.string());
    ::unlink(path.c_str());
    return false;
  }
  length = uint64_t(st.st_size);
  return true;
}

// Removes target + ".*" beside the target (links themselves, never what they point to).
void DeletePartials(const fs::path& target) {
  std::error_code ec;
  // Every entry named target name + ".", e.g. "setup.bin.1005" for "setup.bin", is removed; errors
  // land in `ec`, so one failure does not stop the loop.
  const std::string prefix = target.filename().string() + ".";
  for (const fs::directory_entry& e : fs::directory_iterator(target.parent_path(), ec))
    if (e.path().filename().string().starts_with(prefix)) fs::remove(e.path(), ec);
}

// One download, possibly over two requests: the first learns the size and date, and when a
// partial file for them exists, a second asks for the rest.
class Download {
 public:
  explicit Download(const HttpDownloadRequest& request) : r_(request) {}
  ~Download() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Attempt 0 asks from byte 0; when OnHead finds a shorter usable partial file it sets
  // resume_wanted_ and stops, and attempt 1 asks from that length. A 206 for another range sets
  // restart_, and the next attempt asks from 0. An error ends the loop.
  HttpDownloadResult Run() {
    uint64_t resume = 0;
    for (int attempt = 0; attempt < 3 && result_.error.empty(); ++attempt) {
      asked_from_ = resume;
      resume_wanted_ = 0;
      restart_ = false;
      sky::HttpStreamOptions options;
      options.resume_from = resume;
      options.ca_file = r_.ca_file;
      options.head = [this](const sky::HttpHead& head) { return OnHead(head); };
      options.data = [this](std::string_view bytes) { return OnData(bytes); };
      // Returning false once the abort flag is set stops the transfer; pumping keeps the window
      // responsive meanwhile.
      options.idle = [] {
        PumpMessages();
        return !DownloadAbortFlag();
      };
      try {
        sky::StreamHttp(r_.url, options);
      } catch (const sky::TransferError& e) {
        DebugOut(" HTTP_DownloadFile_Incremental: " + std::string(e.what()));
        if (!head_seen_) result_.error = "Unable to open Internet Connection <P>URL: " + r_.url;
      }
      if (resume_wanted_ == 0 && !restart_) break;
      resume = restart_ ? 0 : resume_wanted_;
    }
    Finish();
    if (!result_.error.empty()) DebugOut(" HTTP_DownloadFile_Incremental: " + result_.error);
    return std::move(result_);
  }

 private:
  bool NotFound() {
    result_.error = r_.url + "<P><P>File Not Found !";
    return false;
  }

  bool OnHead(const sky::HttpHead& head) {
    // A resume counts only for a 206 starting exactly at the byte asked for, with the first
    // answer's total or a negative one.
    const bool resumed = asked_from_ > 0 && head.status == 206 &&
                         uint64_t(head.range_start) == asked_from_ &&
                         (head.range_total < 0 || head.range_total == size_);
    if (asked_from_ > 0 && !resumed && head.status == 206) {
      DeletePartials(r_.target);  // not the range asked for: start over
      restart_ = true;
      return false;
    }
    // A 200 to a ranged request falls through as a fresh download, and OpenPartial then starts the
    // partial file anew.
    if (!resumed && head.status != 200) return NotFound();
    if (!resumed) {
      // Set only on a fresh answer, so a resumed attempt keeps the first answer's size and date
      // and opens the same partial name.
      result_.size = head.length;
      if (head.length <= 0) return NotFound();
      size_ = head.length;
      stamp_ = head.last_modified > 0 ? DosFromUnixTime(head.last_modified) : 0;
    }
    head_seen_ = true;
    if (r_.show_owner) r_.show_owner();
    if (!r_.target.empty() && !OpenPartial(resumed)) return false;
    // Example: size 25 gives 2-byte steps; size 5 gives 0, raised to 1 so OnData's stepping loop
    // can end.
    chunk_ = uint32_t(std::max<int64_t>(1, std::min<int64_t>(size_ / 10, kMaxChunk)));
    speed_.Start();
    // Maximum round(size / chunk) + 1 and position round(bytes / chunk): 50,000 bytes with 20,000
    // held give 11 and 4.
    if (r_.progress)
      r_.progress(0, int(std::lround(double(size_) / chunk_)) + 1,
                  int(std::lround(double(result_.bytes) / chunk_)),
                  speed_.Next(uint64_t(size_), result_.bytes, 0));
    stepped_ = result_.bytes;
    return true;
  }

  // Opens target + "." + (size + date): continued after a resumed answer, else started anew
  // unless a usable partial file asks for a resume first.
  bool OpenPartial(bool resumed) {
    // Example: size 1000 and stamp 5 give target + ".1005"; another size or date gives another
    // name, so a stale file is not resumed.
    partial_ = r_.target.string() + "." + std::to_string(uint64_t(size_) + stamp_);
    uint64_t length = 0;
    const bool have = UsablePartial(partial_, length);
    // Only on the first request, so a 200 answer to a resume request is not turned into yet
    // another resume.
    if (!resumed && have && length > 0 && length < uint64_t(size_) && asked_from_ == 0) {
      resume_wanted_ = length;  // asks again for the rest
      return false;
    }
    // A fresh answer keeps a partial file only when it already holds the whole size; otherwise
    // writing starts at 0.
    if (!resumed && !(have && length == uint64_t(size_))) {
      DeletePartials(r_.target);
      length = 0;
    }
    // O_APPEND continues after the bytes held; O_NOFOLLOW refuses a link at the partial name.
    fd_ = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      result_.error = "Unable to save " + partial_.string() + ": " + std::strerror(errno);
      return false;
    }
    result_.bytes = length;
    return true;
  }

  bool OnData(std::string_view bytes) {
    if (r_.target.empty()) {
      if (result_.content.size() + bytes.size() > kMemoryLimit) {
        result_.error = r_.url + "<P><P>The answer is larger than 1 MiB.";
        return false;
      }
      result_.content.append(bytes);
    } else {
      for (size_t done = 0; done < bytes.size();) {
        const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (w <= 0) {
          result_.error = "Unable to save " + partial_.string() + ": " + std::strerror(errno);
          return false;
        }
        done += size_t(w);
      }
    }
    result_.bytes += bytes.size();
    while (result_.bytes - stepped_ >= chunk_) Step(chunk_);
    return !DownloadAbortFlag();
  }

  void Step(uint64_t n) {
    stepped_ += n;
    if (r_.progress) r_.progress(1, 0, 0, speed_.Next(uint64_t(size_), stepped_, uint32_t(n)));
  }

  void Finish() {
    if (!result_.error.empty() || !head_seen_) return;
    if (result_.bytes > stepped_) Step(result_.bytes - stepped_);
    if (DownloadAbortFlag() || result_.bytes < uint64_t(size_)) {
      result_.error = "Download Aborted";  // a partial file stays for the next attempt
      return;
    }
    if (r_.target.empty()) return;
    ::close(fd_);
    // Cleared so the destructor does not close the descriptor again.
    fd_ = -1;
    std::error_code ec;
    fs::remove(r_.target, ec);
    fs::rename(partial_, r_.target, ec);
    if (ec) result_.error = "Unable to save " + r_.target.string() + ": " + ec.message();
  }

  const HttpDownloadRequest& r_;
  HttpDownloadResult result_;
  SpeedText speed_;
  fs::path partial_;
  int fd_ = -1;
  int64_t size_ = 0;
  uint32_t stamp_ = 0;
  uint32_t chunk_ = 1;
  uint64_t stepped_ = 0;
  uint64_t asked_from_ = 0, resume_wanted_ = 0;
  bool head_seen_ = false;
  bool restart_ = false;
};

}  // namespace

bool& DownloadAbortFlag() {
  static bool flag = false;
  return flag;
}

bool IsInternetConnected(std::string& error) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    error = std::strerror(errno);
    return false;
  }
  bool up = false;
  for (ifaddrs* a = list; a && !up; a = a->ifa_next) up = a->ifa_flags & IFF_UP;
  freeifaddrs(list);
  if (!up) error = "No network interface is up.";
  return up;
}

int64_t RemoteFileSize(const std::string& url, const std::string& ca_file) {
  int64_t size = -1;
  sky::HttpStreamOptions options;
  options.ca_file = ca_file;
  options.head = [&](const sky::HttpHead& head) {
    if (head.status == 200) size = head.length;
    return false;  // the headers are all that is wanted
  };
  try {
    sky::StreamHttp(url, options);
  } catch (const sky::TransferError&) {
  }
  return size;
}

SpeedText::SpeedText(Clock clock) : clock_(clock ? std::move(clock) : Clock(TickCount)) {}

void SpeedText::Start() {
  const uint32_t now = clock_();
  for (int i = 0; i < 5; ++i) ticks_[i] = now, bytes_[i] = 0;
}

std::string SpeedText::Next(uint64_t total, uint64_t done, uint32_t chunk) {
  std::string text = std::to_string(done) + "/" + std::to_string(total) + " Bytes   ";
  for (int i = 0; i < 4; ++i) ticks_[i] = ticks_[i + 1], bytes_[i] = bytes_[i + 1];
  ticks_[4] = clock_();
  bytes_[4] = chunk;
  // Five steps of 10240 bytes with 2000 ms between oldest and newest tick give 51200 * 1000 / 2000
  // / 1024 = 25.00 KB/Sec.
  const uint32_t span = ticks_[4] - ticks_[0];
  uint64_t sum = 0;
  for (uint32_t b : bytes_) sum += b;
  // Over milliseconds: a span under one second is no division by zero.
  if (span > 0) text += TwoDecimals(double(sum) * 1000.0 / span / 1024.0) + " KB/Sec";
  return text;
}

HttpDownloadResult HTTP_DownloadFile_Incremental(const HttpDownloadRequest& request) {
  PumpWait(100);
  return Download(request).Run();
}

}  // namespace stub

#pragma once
// The download window's logic: the connection check, an FTP session (connect, get..., disconnect)
// and one-shot HTTP GETs over the transfer layer (common/transfer.h), with the status line,
// the bar and the Cancel button driven through DownloadView. Every file arrives under a
// temporary name and replaces its target only when complete, so a failure or a cancel leaves
// the old file as it was. Failures are shown as "Error" boxes and return false; no exception
// leaves these calls.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/transfer.h"
#include "quillmere/core/user_interface.h"

namespace qm {

// Whether to go on towards `host` ("host" or "host:port"). While no connection is up, asks "No
// Internet-connection available!" (caption "Error", Abort, Retry, Ignore): Retry checks again,
// Ignore goes on (true), Abort gives false quietly. `available` checks; by default the layer's
// check, or what SetConnectionCheck put in its place (the tests force "no connection" there).
bool CheckInternetConnection(UserInterface& ui, std::string_view host,
                             const std::function<bool(std::string_view)>& available = {});
void SetConnectionCheck(std::function<bool(std::string_view)> available);  // empty: the layer's

// The window itself: one status line (mirrored into the main window's first status panel), a
// progress bar and a Cancel button.
class DownloadView {
 public:
  virtual ~DownloadView() = default;
  // Hiding gives the main window's first status panel back its standing text.
  virtual void Show(bool visible) = 0;
  virtual bool Visible() const = 0;
  virtual void SetCancelEnabled(bool enabled) = 0;
  // Runs one blocking transfer and returns when it ends; its exception reaches the caller. A
  // window runs it on a worker thread and keeps handling its own events meanwhile.
  virtual void RunTransfer(const std::function<void()>& transfer) { transfer(); }
  // These three may be called from the thread that runs the transfer.
  virtual void SetStatusText(std::string_view text) = 0;
  virtual void SetProgressPosition(int percent) = 0;  // 0..100
  // True when Cancel was pressed (or the window closed) since the last call.
  virtual bool CancelRequested() = 0;
};

// No window: remembers what a window would show; RequestCancel stands for the Cancel button
// (from any thread or a signal handler).
class HeadlessDownloadView : public DownloadView {
 public:
  void Show(bool visible) override { visible_ = visible; }
  bool Visible() const override { return visible_; }
  void SetStatusText(std::string_view text) override { status_ = text; }
  void SetProgressPosition(int percent) override { position_ = percent; }
  void SetCancelEnabled(bool enabled) override { cancel_enabled_ = enabled; }
  bool CancelRequested() override { return cancel_.exchange(false); }
  void RequestCancel() { cancel_ = true; }

  const std::string& Status() const { return status_; }
  int Position() const { return position_; }
  bool CancelEnabled() const { return cancel_enabled_; }

 private:
  std::atomic<bool> cancel_ = false;
  bool visible_ = false, cancel_enabled_ = false;
  std::string status_;
  int position_ = 0;
};

class TDownloadWin {
 public:
  TDownloadWin(UserInterface& ui, DownloadView& view);
  ~TDownloadWin();

  // Logs in on `host` ("host" or "host:port", the port in the text wins over `port`); proxy
  // only when `proxy_host` is not empty and `proxy_port` is not 0.
  bool FTPConnect(const std::string& host, const std::string& user, const std::string& password,
                  int port, const std::string& proxy_host, int proxy_port);
  // `remote_file` from `remote_dir` (no change of folder when empty) into local_dir/local_name,
  // byte for byte. False without a message when not connected.
  bool FTPGet(const std::string& remote_dir, const std::string& remote_file,
              const std::filesystem::path& local_dir, const std::string& local_name);
  // Disconnects when connected; hides the window when it is visible.
  void FTPDisconnect();
  bool HTTPGet(const std::string& url, const std::filesystem::path& local_file,
               const std::string& proxy_server, int proxy_port);

  // The status line; the bar moves to round(percent) only when percent > 0.
  void SetStatus(std::string_view text, double percent);
  bool Succeeded() const { return flag_; }

 private:
  sky::TransferOptions Options(const std::string& proxy_host, int proxy_port, bool ftp);
  void Connected();
  void Disconnected();
  // Runs `transfer` through the view; a cancelled transfer hides the window.
  void Transfer(const std::function<void()>& transfer);
  // On the transfer's thread: the status and bar as bytes arrive; false stops the transfer.
  bool Work(const sky::TransferProgress& progress, bool ftp);
  // On the transfer's thread: whether Cancel was pressed (or the window closed) so far.
  bool Cancelled();

  UserInterface& ui_;
  DownloadView& view_;
  std::unique_ptr<sky::FtpClient> ftp_;
  std::string current_file_;
  uint64_t byte_count_ = 0;  // FTP: the remote file's size; HTTP: bytes received
  bool flag_ = false;
  bool cancel_requested_ = false;
};

}  // namespace qm

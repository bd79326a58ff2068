/*
 * Drives the download window over the transfer layer. FTPConnect creates one FtpClient whose
 * progress and cancel callbacks lead back to Work and Cancelled, and FTPGet reuses that client
 * until FTPDisconnect. HTTPGet runs a single DownloadUrl. Every transfer goes through Transfer,
 * and flag_ holds each call's outcome, which Succeeded reports.
 */
#include "quillmere/reduction/download_window.h"

#include <cmath>

namespace qm {
namespace {

// "host[:port]" of "scheme://[user@]host[:port]/path".
std::string_view UrlServer(std::string_view url) {
  size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  std::string_view rest = url.substr(start, url.find('/', start) - start);
  size_t at = rest.rfind('@');
  return at == std::string_view::npos ? rest : rest.substr(at + 1);
}

std::function<bool(std::string_view)>& ConnectionCheck() {
  // A function-local static holds one check per process and starts as the layer's own check.
  static std::function<bool(std::string_view)> check = sky::ConnectionAvailable;
  return check;
}

}  // namespace

void SetConnectionCheck(std::function<bool(std::string_view)> available) {
  // An empty function restores the layer's check, so the stored check is never empty.
  ConnectionCheck() = available ? std::move(available) : sky::ConnectionAvailable;
}

bool CheckInternetConnection(UserInterface& ui, std::string_view host,
                             const std::function<bool(std::string_view)>& available) {
  const auto& check = available ? available : ConnectionCheck();
  // Only the host name is checked, with any ":port" split off.
  while (!check(sky::SplitHostPort(host, 0).host)) {
    switch (ui.Ask("Error", "No Internet-connection available!", Buttons::AbortRetryIgnore)) {
      case ModalResult::Retry: continue;
      case ModalResult::Ignore: return true;
      // Abort, or any other answer, gives false without a further message.
      default: return false;
    }
  }
  return true;
}

TDownloadWin::TDownloadWin(UserInterface& ui, DownloadView& view) : ui_(ui), view_(view) {}

TDownloadWin::~TDownloadWin() = default;

sky::TransferOptions TDownloadWin::Options(const std::string& proxy_host, int proxy_port, bool ftp) {
  sky::TransferOptions options;
  // 2ull << 30 is 2 GiB, the cap on a single transfer.
  options.max_bytes = 2ull << 30;  // the orbit files are the largest downloads
  if (!proxy_host.empty() && proxy_port != 0) {
    options.proxy_host = proxy_host;
    options.proxy_port = proxy_port;
  }
  // The callbacks capture `this`, so the options must not outlive the window.
  options.progress = [this, ftp](const sky::TransferProgress& p) { return Work(p, ftp); };
  options.cancelled = [this] { return Cancelled(); };
  return options;
}

void TDownloadWin::Connected() {
  view_.SetProgressPosition(0);
  view_.SetCancelEnabled(true);
  cancel_requested_ = false;
  flag_ = true;
}

void TDownloadWin::Disconnected() { view_.SetCancelEnabled(false); }

bool TDownloadWin::Work(const sky::TransferProgress& progress, bool ftp) {
  std::string text;
  double percent = 0;
  if (ftp) {
    byte_count_ = progress.total;
    // For example, 524288 bytes received of 1048576 gives "name: 512kB of 1024kB received" at 50
    // percent.
    text = current_file_ + ": " + std::to_string(progress.received / 1024);
    // An unknown total (0) leaves percent at 0, so SetStatus leaves the bar where it was.
    if (byte_count_ > 0) {
      text += "kB of " + std::to_string(byte_count_ / 1024);
      percent = double(progress.received) / double(byte_count_) * 100.0;
    }
  } else {
    byte_count_ = progress.received;
    text = std::to_string(byte_count_ / 1024);
    percent = sky::TransferPercent({byte_count_, 0});  // approaches 100 without a known size
  }
  SetStatus(text + "kB received", percent);
  return !Cancelled();  // false: the transfer stops and reports "Operation cancelled"
}

bool TDownloadWin::Cancelled() {
  // The view's request is consumed on reading (the headless view resets it), so it is latched here
  // until Connected or FTPConnect clears it.
  if (view_.CancelRequested()) cancel_requested_ = true;
  return cancel_requested_;
}

void TDownloadWin::Transfer(const std::function<void()>& transfer) {
  struct HideWhenCancelled {
    TDownloadWin& win;
    // This runs at scope exit, also when the transfer throws, so a cancelled transfer is hidden
    // before the caller's catch shows the error.
    ~HideWhenCancelled() {
      if (!win.cancel_requested_) return;
      win.flag_ = false;
      if (win.view_.Visible()) win.view_.Show(false);
    }
  } hide{*this};
  view_.RunTransfer(transfer);
}

void TDownloadWin::SetStatus(std::string_view text, double percent) {
  view_.SetStatusText(text);
  if (percent > 0) view_.SetProgressPosition(int(std::lround(percent)));
}

bool TDownloadWin::FTPConnect(const std::string& host, const std::string& user,
                              const std::string& password, int port, const std::string& proxy_host,
                              int proxy_port) {
  // A refused check returns false without showing any message box.
  flag_ = CheckInternetConnection(ui_, host);
  if (!flag_) return false;
  BusyCursor busy(ui_);
  // flag_ stays false until Connected sets it, so any exception leaves the failure recorded.
  flag_ = false;
  try {
    ftp_ = std::make_unique<sky::FtpClient>(Options(proxy_host, proxy_port, true));
    SetStatus("Connecting to " + host + "...", 0);
    // Cancel stops a connect in progress too, rather than waiting for its time-out.
    cancel_requested_ = false;
    view_.SetCancelEnabled(true);
    Transfer([&] { ftp_->Connect(host, port, user, password); });
    Connected();
    SetStatus("Connected...", 0);
  } catch (const std::exception& e) {
    Disconnected();
    ui_.ShowMessage(MessageKind::Error, "Error",
                    "Connection to Host " + host + " failed:\r" + e.what());
  }
  return flag_;
}

bool TDownloadWin::FTPGet(const std::string& remote_dir, const std::string& remote_file,
                          const std::filesystem::path& local_dir, const std::string& local_name) {
  BusyCursor busy(ui_);
  flag_ = false;
  current_file_ = remote_file;
  try {
    if (ftp_ && ftp_->Connected()) {
      byte_count_ = 0;
      Transfer([&] { ftp_->Get(remote_dir, remote_file, local_dir / local_name); });
      flag_ = true;
    }
  } catch (const std::exception& e) {
    flag_ = false;
    // A failure that dropped the connection disables Cancel; one that left it up keeps the session
    // for the next FTPGet.
    if (!ftp_->Connected()) Disconnected();
    ui_.ShowMessage(MessageKind::Error, "Error", current_file_ + ": Download failed:\r" + e.what());
  }
  return flag_;
}

void TDownloadWin::FTPDisconnect() {
  if (ftp_ && ftp_->Connected()) {
    ftp_->Disconnect();
    Disconnected();
  }
  if (view_.Visible()) view_.Show(false);
}

bool TDownloadWin::HTTPGet(const std::string& url, const std::filesystem::path& local_file,
                           const std::string& proxy_server, int proxy_port) {
  BusyCursor busy(ui_);
  flag_ = CheckInternetConnection(ui_, UrlServer(url));
  if (!flag_) return false;
  try {
    Connected();
    byte_count_ = 0;
    sky::TransferOptions options = Options(proxy_server, proxy_port, false);
    Transfer([&] { sky::DownloadUrl(url, local_file, options); });
    flag_ = true;
  } catch (const std::exception& e) {
    flag_ = false;
    ui_.ShowMessage(MessageKind::Error, "Error", std::string("HTTP access failed:\r") + e.what());
  }
  // Reached after success and failure alike, so Cancel is disabled after every HTTP attempt.
  Disconnected();
  return flag_;
}

}  // namespace qm

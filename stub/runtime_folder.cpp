/*
 * Keeps per-user process coordination in one runtime folder. A flock on a hashed class-name file
 * stands for a registered window class, an empty marker file stands for an atom, and a Unix socket
 * named by process id acts as a window that receives messages. A message is one text line "message
 * wparam lparam" answered by one line with the handler's result. MessagePort serves one connection
 * per ServeOne call, so its owner must keep calling it.
 */
#include "stub/runtime_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/folders.h"

namespace stub {
namespace fs = std::filesystem;
namespace {

fs::path SocketPath(pid_t pid) {
  // Naming by pid lets a process reach another's port knowing only its id, as SendWindowMessage
  // and HasMessagePort do.
  return RuntimeFolder() / ("stub-" + std::to_string(pid) + ".sock");
}

fs::path ClassLockFile(std::string_view class_name) {
  // Hashing gives a fixed-length file name whatever the class name holds, a full path for
  // instance.
  return RuntimeFolder() / ("class-" + Sha256Hex(class_name) + ".lock");
}

fs::path AtomFile(std::string_view name) { return RuntimeFolder() / std::string(name); }

bool FillAddress(const fs::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // A path that cannot fit together with its terminator is refused.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

void SetTimeouts(int fd, int seconds) {
  const timeval t{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (line.size() < 256 && ::recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
  return line;
}

void SendText(int fd, const std::string& text) {
  ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

}  // namespace

uint32_t GuiThreadId() { return uint32_t(getpid()); }

fs::path RuntimeFolder() {
  // Computed once per process: $XDG_RUNTIME_DIR when set and non-empty, else a per-uid folder
  // under the temp folder.
  static const fs::path folder = [] {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    fs::path path = xdg && *xdg ? fs::path(xdg)
                                : sky::SystemTempFolder() / ("stub-" + std::to_string(getuid()));
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    // lstat does not follow links, so a symlink in the folder's place fails the directory check
    // and throws; the folder must also belong to the current user.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
      throw std::runtime_error("The runtime folder " + path.string() +
                               " is a link, missing or not the user's");
    // The umask can reduce mkdir's mode and an existing folder keeps its own, so the fallback
    // folder is set to 0700 explicitly.
    if (!xdg || !*xdg) ::chmod(path.c_str(), 0700);
    return path;
  }();
  return folder;
}

std::string Sha256Hex(std::string_view bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

std::string FileSha256Hex(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  std::string piece(1 << 16, '\0');
  // Reads in 64 KiB pieces; the gcount test also hashes the last short piece on which read failed.
  // An unopenable file or a read error gives an empty string.
  while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
    hash.addData(QByteArrayView(piece.data(), qsizetype(in.gcount())));
  return in.bad() ? std::string() : hash.result().toHex().toStdString();
}

ClassLock::ClassLock(std::string_view class_name) {
  fd_ = ::open(ClassLockFile(class_name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // The exclusive lock lasts as long as fd_ stays open, so the class exists for this object's
  // lifetime; if another holder has it, fd_ becomes -1.
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

ClassLock::~ClassLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool ClassExists(std::string_view class_name) {
  const int fd = ::open(ClassLockFile(class_name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock fails only while an exclusive holder exists, and closing releases it at once; a
  // missing lock file means no class.
  const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);
  return !free;
}

bool AddAtom(std::string_view name) {
  // O_EXCL makes creation fail when the file exists, so only the first caller gets true.
  const int fd =
      ::open(AtomFile(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool AtomExists(std::string_view name) {
  struct stat st {};
  return ::lstat(AtomFile(name).c_str(), &st) == 0;
}

void DeleteAtom(std::string_view name) { ::unlink(AtomFile(name).c_str()); }

MessagePort::MessagePort() : path_(SocketPath(getpid())) {
  sockaddr_un address;
  if (!FillAddress(path_, address)) return;
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return;
  ::unlink(path_.c_str());  // a socket left by a crashed process of the same id
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 16) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

MessagePort::~MessagePort() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
}

void MessagePort::ServeOne(const std::function<int64_t(const WindowMessage&)>& handle) {
  // The listening socket is non-blocking, so with no pending connection accept4 fails and this
  // returns at once.
  const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  SetTimeouts(client, 1);
  WindowMessage m;
  long long w = 0, l = 0;
  unsigned message = 0;
  const std::string line = ReadLine(client);
  // A line that is not three numbers gets no reply, and the handler is not called.
  if (std::sscanf(line.c_str(), "%u %lld %lld", &message, &w, &l) == 3) {
    m = {message, w, l};
    SendText(client, std::to_string(handle(m)) + "\n");
  }
  ::close(client);
}

bool SendWindowMessage(pid_t pid, const WindowMessage& m, int64_t* reply) {
  sockaddr_un address;
  if (!FillAddress(SocketPath(pid), address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The sender allows 5 seconds against the server's 1 second per connection.
  SetTimeouts(fd, 5);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok) {
    SendText(fd, std::to_string(m.message) + " " + std::to_string(m.wparam) + " " +
                     std::to_string(m.lparam) + "\n");
    // An empty or unparsable reply reads as 0.
    if (reply) *reply = std::strtoll(ReadLine(fd).c_str(), nullptr, 10);
  }
  ::close(fd);
  // True means the connection was made, not that the handler answered.
  return ok;
}

bool HasMessagePort(pid_t pid) {
  struct stat st {};
  return ::lstat(SocketPath(pid).c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace stub

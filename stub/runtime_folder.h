#pragma once
// What stands in for the window system's shared names between the stub's processes: a private
// runtime folder per user, window classes as held lock files, global atoms as token files, and
// each main window's private messages as lines on a local socket.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace stub {

// The GUI thread's id: the process id (the stub has one thread that owns windows).
uint32_t GuiThreadId();

// $XDG_RUNTIME_DIR, else stub-<uid> under $TMPDIR (else /tmp), made 0700. Throws
// std::runtime_error when it is a link or not the user's.
std::filesystem::path RuntimeFolder();

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string Sha256Hex(std::string_view bytes);
// Of a file's contents; empty when it cannot be read.
std::string FileSha256Hex(const std::filesystem::path& file);

// A window class while its window lives: "class-" + SHA-256 of the name + ".lock", flock-held.
class ClassLock {
 public:
  explicit ClassLock(std::string_view class_name);  // tries once; see Held()
  ~ClassLock();
  ClassLock(const ClassLock&) = delete;
  ClassLock& operator=(const ClassLock&) = delete;
  bool Held() const { return fd_ >= 0; }  // false: another window of the class exists

 private:
  int fd_ = -1;
};
// Whether a window of the class exists (its lock is held by someone).
bool ClassExists(std::string_view class_name);

// A global atom: a file of that name in the runtime folder, made exclusively (0600).
bool AddAtom(std::string_view name);
bool AtomExists(std::string_view name);
void DeleteAtom(std::string_view name);

// A private message of a main window: the line "message wParam lParam".
struct WindowMessage {
  uint32_t message = 0;
  int64_t wparam = 0;
  int64_t lparam = 0;
};

// The main window's end of its messages: the socket stub-<pid>.sock in the runtime folder.
class MessagePort {
 public:
  MessagePort();   // listens; Fd() < 0 when it could not
  ~MessagePort();  // the socket file goes with it
  MessagePort(const MessagePort&) = delete;
  MessagePort& operator=(const MessagePort&) = delete;
  int Fd() const { return fd_; }
  // Takes one waiting connection, reads its line and answers with `handle`'s result as a line.
  void ServeOne(const std::function<int64_t(const WindowMessage&)>& handle);

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// Sends to the main window of process `pid` (a window handle in a message is a process id).
// With `reply`, waits up to 5 s for the answer. False when the process has no message socket.
bool SendWindowMessage(pid_t pid, const WindowMessage& message, int64_t* reply = nullptr);
bool HasMessagePort(pid_t pid);

}  // namespace stub

// pvhost LIBRARY SCRIPT: loads the emulator library with dlopen (never linked), resolves every
// export, and runs one scenario: one command a line, an export's name without "fnEmu_" and its
// arguments, or send/recv/sleep/waitrun/waitlcd/threads/reload. Results print as key=value; a failed
// wait or a bad line exits 1 with a message on stderr.
#include <dirent.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// One function pointer per export, all filled by Open; handle stays null before Open and after
// Close, which lets Close be called twice.
struct Library {
  void* handle = nullptr;
  int (*enable)(int, const char*, const char*, int);
  void (*serialMode)(int);
  int (*setPriority)(int);
  int (*getRatio)();
  int (*getVersion)(char*);
  char* (*getFwVer)();
  char* (*getDispString)();
  int (*key)(int);
  int (*keyDown)(int);
  int (*keyRelease)();
  void (*getLcdDisplay)(char*, char*);
  void (*getCursorState)(int*, int*, int*);
  void (*getLightControl)(int*, int*);
  int (*getBitmapRow)(int, unsigned);
  int (*getCharUnicode)(int);
  int (*getRate)();
  int (*setRate)(int);
  int (*isGotoInProgress)();
  void (*getSlewInfo)(int*, int*, int*);
  int (*getTrackingRate)();
  int (*getTrackingMode)();
  void (*setLocationInfo)(int, int, int, int, int, int, int, int);
  void (*setMagneticDeclination)(float);
  int (*debugFilter)(int, int);
  void (*sendDebug)(const char*);
  int (*getHcSerialCount)();
  int (*getHcSerialTxCount)();
  int (*getHcSerialRxCount)();
  int (*getHcSerialChar)();
  int (*sendHcSerialChar)(int);
  int (*sendHcSerialData)(const unsigned char*, int);
  int (*readSeep)(int);
  int (*writeSeep)(int, int);
  int (*setTourFile)(const char*);
  char* (*allocString)(const char*, int);
  void (*freeString)(char*);
};

// Throws on the first export not found, so Open stops there with handle still set and the caller's
// Close unloads it.
template <class F>
void Resolve(void* handle, const char* name, F& target) {
  void* symbol = dlsym(handle, name);
  if (!symbol) throw std::runtime_error(std::string("missing export ") + name);
  target = reinterpret_cast<F>(symbol);
}

void Open(Library& lib, const std::string& path) {
  // RTLD_NOW makes the library's own unresolved symbols fail here rather than at a later call, and
  // RTLD_LOCAL keeps its symbols out of global lookup.
  lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib.handle) throw std::runtime_error(dlerror());
  void* h = lib.handle;
// The macro pastes the field name after "fnEmu_", so each Library field must carry its export's
// name without that prefix.
#define PV_RESOLVE(name) Resolve(h, "fnEmu_" #name, lib.name)
  PV_RESOLVE(enable); PV_RESOLVE(serialMode); PV_RESOLVE(setPriority); PV_RESOLVE(getRatio);
  PV_RESOLVE(getVersion); PV_RESOLVE(getFwVer); PV_RESOLVE(getDispString); PV_RESOLVE(key);
  PV_RESOLVE(keyDown); PV_RESOLVE(keyRelease); PV_RESOLVE(getLcdDisplay);
  PV_RESOLVE(getCursorState); PV_RESOLVE(getLightControl); PV_RESOLVE(getBitmapRow);
  PV_RESOLVE(getCharUnicode); PV_RESOLVE(getRate); PV_RESOLVE(setRate);
  PV_RESOLVE(isGotoInProgress); PV_RESOLVE(getSlewInfo); PV_RESOLVE(getTrackingRate);
  PV_RESOLVE(getTrackingMode); PV_RESOLVE(setLocationInfo); PV_RESOLVE(setMagneticDeclination);
  PV_RESOLVE(debugFilter); PV_RESOLVE(sendDebug); PV_RESOLVE(getHcSerialCount);
  PV_RESOLVE(getHcSerialTxCount); PV_RESOLVE(getHcSerialRxCount); PV_RESOLVE(getHcSerialChar);
  PV_RESOLVE(sendHcSerialChar); PV_RESOLVE(sendHcSerialData); PV_RESOLVE(readSeep);
  PV_RESOLVE(writeSeep); PV_RESOLVE(setTourFile); PV_RESOLVE(allocString);
  PV_RESOLVE(freeString);
#undef PV_RESOLVE
}

void Close(Library& lib) {
  if (lib.handle) dlclose(lib.handle);
  lib.handle = nullptr;
}

// Bytes as text: printable ASCII as it stands, anything else (and '\') as \xHH.
std::string Escape(const char* bytes, size_t n) {
  std::string out;
  char hex[8];
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += char(c);
    } else {
      // One escaped byte takes four characters, for example a NUL becomes \x00 and a backslash
      // \x5C.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Prints a returned string and frees it through the library's pair.
void PrintString(Library& lib, const char* key, char* text) {
  // A null result prints the key with an empty value and frees nothing.
  if (!text) {
    std::cout << key << "=\n";
    return;
  }
  uint32_t n;
  // The length is taken from the four bytes just before the text pointer, not from a NUL search,
  // so bytes after a NUL still print.
  std::memcpy(&n, text - sizeof n, sizeof n);
  std::cout << key << "=" << Escape(text, n) << "\n";
  lib.freeString(text);
}

// Base 0 accepts decimal, "0x" hex and leading-zero octal; stol throws on no digits or
// out-of-range input, and trailing characters throw here, so "12ms" is rejected.
int Int(const std::string& text) {
  size_t used = 0;
  const long value = std::stol(text, &used, 0);
  if (used != text.size()) throw std::runtime_error("not a number: " + text);
  return int(value);
}

std::vector<unsigned char> HexBytes(const std::vector<std::string>& words, size_t first) {
  std::vector<unsigned char> bytes;
  for (size_t i = first; i < words.size(); ++i) {
    // Takes two hex digits at a time across each word, with a lone last digit taken as a byte:
    // "ABC" gives 0xAB then 0x0C; stoul throws on a non-hex pair.
    for (size_t j = 0; j + 1 < words[i].size() + 1; j += 2) {
      bytes.push_back(static_cast<unsigned char>(std::stoul(words[i].substr(j, 2), nullptr, 16)));
    }
  }
  return bytes;
}

// Counts names not starting with '.', which drops "." and ".."; a folder that cannot be opened
// counts 0.
int CountEntries(const char* folder) {
  int n = 0;
  if (DIR* dir = opendir(folder)) {
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// Polls done every 2 ms and returns false only when the deadline passes with done still false;
// done is tried at least once, even with ms at zero or below.
template <class Done>
bool WaitMs(int ms, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Handles one script line: w holds its whitespace-split words, and rest is the raw text after the
// first space, kept for commands whose spacing matters (sendDebug, waitlcd).
void Run(Library& lib, const std::string& library_path, const std::vector<std::string>& w,
         const std::string& rest) {
  const std::string& c = w[0];
  // A missing or non-numeric argument throws, which ends the script at this line.
  auto arg = [&w](size_t i) {
    if (i >= w.size()) throw std::runtime_error("missing argument");
    return Int(w[i]);
  };
  auto text = [&w](size_t i) { return i < w.size() ? w[i] : std::string(); };
  // A key: one character stands for itself, anything longer is its code (13, 0x20).
  auto character = [&](size_t i) { return text(i).size() == 1 ? text(i)[0] : arg(i); };
  auto print = [&c](int value) { std::cout << c << "=" << value << "\n"; };
  // The fourth enable argument is optional and defaults to 0.
  if (c == "enable") print(lib.enable(arg(1), text(2).c_str(), text(3).c_str(), w.size() > 4 ? arg(4) : 0));
  else if (c == "serialMode") lib.serialMode(arg(1));
  else if (c == "setPriority") print(lib.setPriority(arg(1)));
  else if (c == "getRatio") print(lib.getRatio());
  else if (c == "getVersion") {
    // The zeroed 64-byte buffer prints as a C string up to its first NUL.
    char version[64] = {};
    const int result = lib.getVersion(version);
    std::cout << "version=" << version << "\n";
    print(result);
  } else if (c == "getFwVer") PrintString(lib, "getFwVer", lib.getFwVer());
  else if (c == "getDispString") PrintString(lib, "getDispString", lib.getDispString());
  else if (c == "key") print(lib.key(character(1)));
  else if (c == "keyDown") print(lib.keyDown(character(1)));
  else if (c == "keyRelease") print(lib.keyRelease());
  else if (c == "getLcdDisplay") {
    // Both 16-byte lines are zeroed and printed at full length through Escape, so unset bytes show
    // as \x00.
    char line1[16], line2[16];
    std::memset(line1, 0, 16);
    std::memset(line2, 0, 16);
    lib.getLcdDisplay(line1, line2);
    std::cout << "line1=" << Escape(line1, 16) << "\nline2=" << Escape(line2, 16) << "\n";
  } else if (c == "getCursorState") {
    // Preset to -1, so an output the library leaves unwritten shows as -1.
    int on = -1, line = -1, column = -1;
    lib.getCursorState(&on, &line, &column);
    std::cout << "on=" << on << "\nline=" << line << "\ncolumn=" << column << "\n";
  } else if (c == "getLightControl") {
    int first = -1, second = -1;
    lib.getLightControl(&first, &second);
    std::cout << "first=" << first << "\nsecond=" << second << "\n";
  } else if (c == "getBitmapRow") print(lib.getBitmapRow(arg(1), unsigned(arg(2))));
  else if (c == "getCharUnicode") print(lib.getCharUnicode(arg(1)));
  else if (c == "getRate") print(lib.getRate());
  else if (c == "setRate") print(lib.setRate(arg(1)));
  else if (c == "isGotoInProgress") print(lib.isGotoInProgress());
  else if (c == "getSlewInfo") {
    int alt = -1, azm = -1, level = -1;
    lib.getSlewInfo(&alt, &azm, &level);
    std::cout << "altSlewDone=" << alt << "\nazmSlewDone=" << azm << "\naltLevelDone=" << level
              << "\n";
  } else if (c == "getTrackingRate") print(lib.getTrackingRate());
  else if (c == "getTrackingMode") print(lib.getTrackingMode());
  else if (c == "setLocationInfo") {
    lib.setLocationInfo(arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8));
  } else if (c == "setMagneticDeclination") lib.setMagneticDeclination(std::stof(text(1)));
  else if (c == "debugFilter") print(lib.debugFilter(arg(1), arg(2)));
  else if (c == "sendDebug") lib.sendDebug(rest.c_str());
  else if (c == "getHcSerialCount") print(lib.getHcSerialCount());
  else if (c == "getHcSerialTxCount") print(lib.getHcSerialTxCount());
  else if (c == "getHcSerialRxCount") print(lib.getHcSerialRxCount());
  else if (c == "getHcSerialChar") print(lib.getHcSerialChar());
  else if (c == "sendHcSerialChar") print(lib.sendHcSerialChar(arg(1)));
  else if (c == "sendHcSerialData") {
    const auto bytes = HexBytes(w, 1);
    print(lib.sendHcSerialData(bytes.data(), int(bytes.size())));
  } else if (c == "readSeep") print(lib.readSeep(arg(1)));
  else if (c == "writeSeep") print(lib.writeSeep(arg(1), arg(2)));
  else if (c == "setTourFile") print(lib.setTourFile(text(1).c_str()));
  else if (c == "send") {
    // Same call as sendHcSerialData, under a shorter name.
    const auto bytes = HexBytes(w, 1);
    print(lib.sendHcSerialData(bytes.data(), int(bytes.size())));
  } else if (c == "recv") {
    const int count = arg(1);
    std::string bytes;
    const bool done = WaitMs(arg(2), [&] {
      // Drains characters until 2 * count hex digits are held or getHcSerialChar returns a
      // negative value, then lets WaitMs poll again; "recv 3 100" waits up to 100 ms for 6 digits.
      for (int ch; int(bytes.size()) < 2 * count && (ch = lib.getHcSerialChar()) >= 0;) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", ch & 0xFF);
        bytes += hex;
      }
      return int(bytes.size()) >= 2 * count;
    });
    // Whatever arrived is printed before a timeout throws.
    std::cout << "recv=" << bytes << "\n";
    if (!done) throw std::runtime_error("recv: timed out");
  } else if (c == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(arg(1)));
  } else if (c == "waitrun") {
    // The firmware drops host bytes until it has opened reception, which takes a few of its
    // instructions after the start; a speed ratio above zero means a whole emulated millisecond
    // has run.
    if (!WaitMs(arg(1), [&] { return lib.getRatio() > 0; })) {
      throw std::runtime_error("waitrun: timed out");
    }
  } else if (c == "waitlcd") {
    const int line = arg(1);
    // The time is the line's last word and the line number its second, so the text between them
    // may hold spaces.
    const int ms = Int(w.back());
    // The text is what stands between the line number and the time, spaces included.
    const size_t from = rest.find(' ') + 1, to = rest.rfind(' ');
    if (to == std::string::npos || to < from) throw std::runtime_error("waitlcd LINE TEXT MS");
    const std::string wanted = rest.substr(from, to - from);
    char line1[16], line2[16];
    std::string shown;
    const bool done = WaitMs(ms, [&] {
      lib.getLcdDisplay(line1, line2);
      // Only a prefix of the 16 shown characters is compared, so wanted may be shorter than the
      // line.
      shown.assign(line == 1 ? line1 : line2, 16);
      return shown.compare(0, wanted.size(), wanted) == 0;
    });
    // The last shown line is printed whether or not it matched.
    std::cout << "lcd" << line << "=" << Escape(shown.data(), shown.size()) << "\n";
    if (!done) throw std::runtime_error("waitlcd: timed out");
  } else if (c == "threads") {
    // /proc/self/task lists this process's threads and /proc/self/fd its open descriptors, which
    // reveals threads or handles the library leaves behind.
    std::cout << "threads=" << CountEntries("/proc/self/task")
              << "\nfds=" << CountEntries("/proc/self/fd") << "\n";
  } else if (c == "reload") {
    // Unloads and reloads from the same path, resolving every export again.
    Close(lib);
    Open(lib, library_path);
  } else {
    throw std::runtime_error("unknown command " + c);
  }
}

}  // namespace

// Exactly two arguments are needed; --help prints usage to stdout with exit 0, and other usage
// errors go to stderr with exit 2.
int main(int argc, char** argv) {
  const bool help = argc == 2 && std::string(argv[1]) == "--help";
  if (argc != 3 || help) {
    if (!help && argc == 2 && argv[1][0] == '-') std::cerr << "pvhost: unknown option " << argv[1] << "\n";
    (help ? std::cout : std::cerr) << "usage: pvhost LIBRARY SCRIPT\n"
                 "commands: an export without fnEmu_ and its arguments (enable 1 FW SEEP 0,\n"
                 "key 1, ...), send HEX..., recv N MS, sleep MS, waitrun MS,\n"
                 "waitlcd LINE TEXT MS, threads, reload\n";
    return help ? 0 : 2;
  }
  std::ifstream script(argv[2]);
  if (!script) {
    std::cerr << "pvhost: cannot read " << argv[2] << "\n";
    return 1;
  }
  Library lib;
  std::string line;
  int number = 0;
  try {
    Open(lib, argv[1]);
    while (std::getline(script, line)) {
      ++number;
      // Drops a trailing carriage return so scripts with CRLF endings parse the same.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      // Blank lines and lines whose first word starts with '#' are skipped, though still counted
      // for error messages.
      if (w.empty() || w[0][0] == '#') continue;
      const size_t space = line.find(' ');
      const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
      Run(lib, argv[1], w, rest);
      // Flushing after each command makes every printed result appear before an error that a later
      // line writes to stderr.
      std::cout.flush();
    }
    Close(lib);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "pvhost: line " << number << ": " << e.what() << "\n";
    Close(lib);
    return 1;
  }
  return 0;
}

#pragma once
// CPU time of the library's own threads, found by the names they give themselves.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

// User and system time [s] of this process's threads named `name` (proc(5): stat fields 14, 15).
inline double ThreadCpuSeconds(const std::string& name) {
  double seconds = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + entry->d_name;
    std::string comm;
    std::getline(std::ifstream(task + "/comm"), comm);
    if (comm != name) continue;
    std::string stat;
    std::getline(std::ifstream(task + "/stat"), stat);
    // Fields after the command's closing parenthesis (it may hold spaces): state is field 3.
    const char* rest = stat.c_str() + stat.rfind(')') + 2;
    unsigned long utime = 0, stime = 0;
    std::sscanf(rest, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    seconds += double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
  closedir(dir);
  return seconds;
}

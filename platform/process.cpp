/*
 * Ends the program in a fixed order and answers questions about the environment, the machine and
 * its processes. Exit work waits in one list, which atprogramexit adds to and exitprogram empties
 * from the back before it closes the log, the console and stdio. The queries keep nothing between
 * calls.
 */
#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "platform/console.h"
#include "platform/eventlog.h"

namespace platform {
namespace {

std::vector<std::function<void()>>& hooks() {
  static std::vector<std::function<void()>> list;
  return list;
}

}  // namespace

void atprogramexit(std::function<void()> hook) { hooks().push_back(std::move(hook)); }

void exitprogram(int code) {
  // A hook that itself ends the program finds the list already shortened, so each runs once.
  while (!hooks().empty()) {
    // Taken out before it runs, so the hook may itself register another: the list can grow safely
    // under it, and the new one runs next.
    std::function<void()> hook = std::move(hooks().back());
    hooks().pop_back();
    hook();
  }
  logend(code);
  restoreconsole();
  std::fflush(nullptr);
  std::exit(code);
}

std::optional<std::string> getenvvar(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// A source that cannot be read leaves its fields 0. A release such as "6.8.0-45" gives 6 and 8.
SystemFacts systemfacts() {
  SystemFacts f;
  struct utsname u;
  if (::uname(&u) == 0) std::sscanf(u.release, "%d.%d", &f.osmajor, &f.osminor);
  // Read with stdio: a C++ stream would bring the locale machinery into every door.
  if (std::FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, meminfo) != nullptr) {
      if (std::sscanf(line, "MemAvailable: %llu", &kb) == 1) {
        f.memavailable = static_cast<uint64_t>(kb) * 1024;
        break;
      }
    }
    std::fclose(meminfo);
  }
  struct statvfs vfs;
  if (::statvfs(".", &vfs) == 0) {
    f.disktotal = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    f.diskfree = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  }
  return f;
}

int processid() { return static_cast<int>(::getpid()); }

// Signal 0 delivers nothing and only tests for the process; EPERM means it exists under another
// user. Zero and negative numbers would address process groups.
bool processruns(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace platform

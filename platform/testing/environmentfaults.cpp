/*
 * Turns DOORS_FAULT into one planned error on a FaultyFileSystem laid over the real one. The
 * wrapper is built on first use and planned before a caller gets it, so counting starts with the
 * first call made through it. When the fault happens, a callback can append a line to a log.
 */
#include "platform/testing/environmentfaults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>

#include "platform/appendlog.h"
#include "platform/posixfs.h"

namespace platform::testing {
namespace {

// Other text goes through atoi: "5" gives 5, while an unknown word gives 0 and is refused.
bool parseerrno(std::string_view name, int& err) {
  if (name == "EIO") err = EIO;
  else if (name == "ENOSPC") err = ENOSPC;
  else if (name == "EACCES") err = EACCES;
  else err = std::atoi(std::string(name).c_str());
  return err > 0;
}

std::string_view errname(int err) {
  switch (err) {
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    case EACCES: return "EACCES";
    default: return "E?";
  }
}

}  // namespace

void planfromenvironment(FaultyFileSystem& fs) {
  const char* setting = std::getenv("DOORS_FAULT");
  if (!setting) return;
  std::string_view text(setting);
  std::size_t c1 = text.find(':');
  std::size_t c2 = c1 == std::string_view::npos ? c1 : text.find(':', c1 + 1);
  if (c2 == std::string_view::npos) return;
  std::string kind(text.substr(0, c1));
  // For "write:3:EIO" c1 is 5 and c2 is 7, so the one character at 6 is the count, 3.
  long long n = std::atoll(std::string(text.substr(c1 + 1, c2 - c1 - 1)).c_str());
  int err = 0;
  auto which = callsnamed(kind);
  if (n <= 0 || !which || !parseerrno(text.substr(c2 + 1), err)) return;
  fs.recording = false;
  fs.plan(FaultyFileSystem::Fault::error, n, err);
  fs.counted = which;
  if (const char* log = std::getenv("DOORS_FAULTLOG")) {
    std::string logpath = log;
    // Captured by value: both strings are locals, gone by the time the fault happens.
    fs.onfault = [logpath, kind](const CallRecord& call, int64_t at, int e) {
      // Never through a link, never held by a FIFO: a bad log leaves the run as it is.
      int fd = openappendlog(logpath.c_str());
      if (fd < 0) return;
      std::string line = kind + " " + std::to_string(at) + " " + std::string(errname(e)) + " " + call.path + "\n";
      ssize_t ignored = ::write(fd, line.data(), line.size());
      (void)ignored;
      ::close(fd);
    };
  }
}

FaultyFileSystem& environmentfaultyfiles() {
  // Raw storage, so no destructor is registered for the object built in it.
  alignas(FaultyFileSystem) static unsigned char storage[sizeof(FaultyFileSystem)];
  static FaultyFileSystem* const files = [] {
    auto* fs = ::new (storage) FaultyFileSystem(systemfiles());
    planfromenvironment(*fs);
    return fs;
  }();
  return *files;
}

}  // namespace platform::testing

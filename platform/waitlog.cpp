#include "platform/waitlog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "platform/appendlog.h"
#include "platform/pathname.h"

namespace platform {
namespace {

struct WaitLog {
  std::string path;  // the file `fd` is open on
  int fd = -1;
  int node = 0;
};

WaitLog& waitlog() {
  static WaitLog log;
  return log;
}

// The log's descriptor for the file the environment names now (opened once per name), or -1.
int logfd() {
  WaitLog& log = waitlog();
  const char* named = std::getenv("DOORS_WAITLOG");
  if (named == nullptr || *named == '\0') return -1;
  if (log.fd >= 0 && log.path == named) return log.fd;
  if (log.fd >= 0) ::close(log.fd);
  log.path = named;
  log.fd = openappendlog(named);
  return log.fd;
}

}  // namespace

void setwaitnode(int node) { waitlog().node = node; }

void notewait(std::string_view what, int64_t ms) {
  int fd = logfd();
  if (fd < 0) return;
  char node[8] = "-";
  if (waitlog().node > 0) std::snprintf(node, sizeof node, "%d", waitlog().node);
  // The wall-clock time the wait ended, so that a load test can tell a wait during a node's
  // stop from one while every node ran.
  struct timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char line[256];
  int n = std::snprintf(line, sizeof line, "%lld.%03ld %s %ld %s %lld %.*s\n", static_cast<long long>(now.tv_sec),
                        static_cast<long>(now.tv_nsec / 1000000), program_invocation_short_name,
                        static_cast<long>(::getpid()), node, static_cast<long long>(ms),
                        static_cast<int>(std::min<std::size_t>(what.size(), 160)), what.data());
  if (n <= 0) return;
  std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1);
  if (line[length - 1] != '\n') line[length - 1] = '\n';
  // One write per line: with O_APPEND the line lands whole after every other node's lines.
  while (::write(fd, line, length) < 0 && errno == EINTR) {
  }
}

void notewaitforfile(std::string_view path, int64_t ms, std::string_view outcome) {
  std::string what(pathparts(path).name);
  notewait(what.append(outcome), ms);
}

}  // namespace platform

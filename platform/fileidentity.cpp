#include "platform/fileidentity.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace platform {

namespace {

int64_t nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t ticklength() {
  struct timespec tick {};
  ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
  return nanoseconds(tick);
}

int64_t coarsenow() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return nanoseconds(now);
}

}  // namespace

void waitpastchange(const fileidentity& id) {
  int64_t until = std::max(id.mtimens, id.ctimens) + ticklength();
  for (int i = 0; i < 4; ++i) {
    int64_t left = until - coarsenow();
    if (left < 0) return;
    // A file stamped far ahead of this clock is not waited for beyond a few ticks.
    left = std::min<int64_t>(left + 1000000, 20000000);
    struct timespec pause {left / 1000000000, left % 1000000000};
    ::nanosleep(&pause, nullptr);
  }
}

bool identify(const File& file, fileidentity& id) {
  id = fileidentity{};
  struct stat st {};
  if (!file.isopen() || ::fstat(file.fd(), &st) != 0) return false;
  // The coarse clock is the one file times are taken from; a time stamped in its current tick
  // could be stamped again by a change made after this look.
  int64_t now = coarsenow();
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.mtimens = nanoseconds(st.st_mtim);
  id.ctimens = nanoseconds(st.st_ctim);
  id.settled = std::max(id.mtimens, id.ctimens) + ticklength() <= now;
  return true;
}

}  // namespace platform

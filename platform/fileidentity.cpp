#include "platform/fileidentity.h"

#include <sys/stat.h>
#include <time.h>

namespace platform {

namespace {

int64_t nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

bool identify(const File& file, fileidentity& id) {
  id = fileidentity{};
  struct stat st {};
  if (!file.isopen() || ::fstat(file.fd(), &st) != 0) return false;
  // The coarse clock is the one file times are taken from; a time stamped in its current tick
  // could be stamped again by a change made after this look.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.mtimens = nanoseconds(st.st_mtim);
  id.ctimens = nanoseconds(st.st_ctim);
  struct timespec tick {};
  ::clock_getres(CLOCK_REALTIME_COARSE, &tick);
  int64_t latest = id.mtimens > id.ctimens ? id.mtimens : id.ctimens;
  id.settled = latest + nanoseconds(tick) <= nanoseconds(now);
  return true;
}

}  // namespace platform

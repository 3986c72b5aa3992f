#include "platform/fileidentity.h"

#include <algorithm>

namespace platform {

void waitpastchange(FileSystem& fs, const fileidentity& id) {
  int64_t until = std::max(id.mtimens, id.ctimens) + fs.stampgranularity();
  for (int i = 0; i < 4; ++i) {
    int64_t left = until - fs.stampnow();
    if (left < 0) return;
    // A file stamped far ahead of this clock is not waited for beyond a few ticks.
    left = std::min<int64_t>(left + 1000000, 20000000);
    fs.clock().napunlesshungup((left + 999999) / 1000000, false);
  }
}

bool identify(const File& file, fileidentity& id) {
  id = fileidentity{};
  FileStatus st;
  if (!file.isopen() || file.filesystem().fstat(file.fd(), st) != 0) return false;
  // A time stamped in the stamps' current tick could be stamped again by a change made after
  // this look.
  FileSystem& fs = file.filesystem();
  int64_t now = fs.stampnow();
  id.device = st.device;
  id.inode = st.inode;
  id.size = st.size;
  id.mtimens = st.mtimens;
  id.ctimens = st.ctimens;
  id.settled = std::max(id.mtimens, id.ctimens) + fs.stampgranularity() <= now;
  return true;
}

}  // namespace platform

// Which file, and which version of it: enough to tell that a file is still the one read before,
// without reading it again.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace platform {

struct fileidentity {
  uint64_t device = 0, inode = 0;
  int64_t size = -1;
  int64_t mtimens = 0, ctimens = 0;  // modification and change times, in ns
  // False when the times were still in the clock's current tick when looked at: a change made
  // later in the same tick could leave them as they are, so the file must be read to be sure.
  bool settled = false;
  bool operator==(const fileidentity&) const = default;
};

// The open file's identity; false (identity left unknown) when the system cannot tell.
bool identify(const File& file, fileidentity& id);

// Waits until a change made from now on would be stamped later than the identity's times (at
// most a few clock ticks), so that a file read again after it has an identity that can be
// trusted.
void waitpastchange(FileSystem& fs, const fileidentity& id);

// True when both name the same version of one file and the identity can be trusted.
inline bool sameversion(const fileidentity& a, const fileidentity& b) {
  return a.settled && b.settled && a.size >= 0 && a.device == b.device && a.inode == b.inode &&
         a.size == b.size && a.mtimens == b.mtimens && a.ctimens == b.ctimens;
}

}  // namespace platform

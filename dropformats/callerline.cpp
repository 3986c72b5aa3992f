/*
 * Tests the descriptor from the drop file against its comm type, then moves the console to it, so
 * a refusal comes before anything has changed.
 */
#include "dropformats/callerline.h"

#include "platform/iooptions.h"

namespace dropformats {

std::string takecallerline(const dropinfo& info) {
  if (info.comm == commtype::local) return {};
  const std::string handle = std::to_string(info.handle);
  if (info.comm == commtype::telnet) {
    if (info.handle < 0) return "comm type 2 (telnet) needs a socket handle, and the handle is " + handle;
    if (platform::descriptorkind(static_cast<int>(info.handle)) != platform::FdKind::socket)
      return "comm type 2 (telnet) needs a socket handle, and descriptor " + handle + " is not an open socket";
  } else {
    if (info.handle < 0) return "comm type 1 (serial) needs a handle, and the handle is " + handle;
    if (platform::descriptorkind(static_cast<int>(info.handle)) == platform::FdKind::closed)
      return "comm type 1 (serial) needs a handle, and descriptor " + handle + " is not open";
  }
  // Handle 0 skips the switch, not the checks: with comm type 2 it too had to be a socket to get
  // here.
  if (info.handle != 0) platform::usecallerline(static_cast<int>(info.handle));
  return {};
}

}  // namespace dropformats

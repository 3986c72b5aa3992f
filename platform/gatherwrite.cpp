#include "platform/gatherwrite.h"

#include <sys/uio.h>

#include <cerrno>


namespace platform {

namespace {

constexpr std::size_t batch = 1024;  // IOV_MAX on Linux

}  // namespace

FileResult writepieces(File& file, std::span<const std::string_view> pieces) {
  struct iovec iov[batch];
  std::size_t next = 0;  // first piece not yet in `iov`
  std::size_t count = 0, first = 0;
  for (;;) {
    // Fill the batch behind what is still to be written from the last call.
    if (first > 0) {
      for (std::size_t i = first; i < count; ++i) iov[i - first] = iov[i];
      count -= first;
      first = 0;
    }
    while (count < batch && next < pieces.size()) {
      if (!pieces[next].empty()) {
        iov[count].iov_base = const_cast<char*>(pieces[next].data());
        iov[count].iov_len = pieces[next].size();
        ++count;
      }
      ++next;
    }
    if (count == 0) return {};
    std::size_t done = 0;
    if (int err = file.filesystem().writev(file.fd(), iov, static_cast<int>(count), done))
      return failure(FileOp::Write, file.path(), err);
    if (done == 0) return failure(FileOp::Write, file.path(), EIO);
    while (first < count && done >= iov[first].iov_len) done -= iov[first++].iov_len;
    if (first < count) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + done;
      iov[first].iov_len -= done;
    }
  }
}

}  // namespace platform

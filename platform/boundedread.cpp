#include "platform/boundedread.h"

#include <algorithm>
#include <cerrno>
#include <span>

namespace platform {

FileResult readprefix(FileSystem& fs, std::string_view dospath, std::size_t limit, std::string& out, bool* whole,
                      unsigned mode) {
  out.clear();
  OpenResult r = openfile(fs, dospath, mode & ~AccessMask, Share::DenyNone);
  if (!r.file.isopen()) return r.result;
  int64_t size = r.file.size();
  std::size_t expect = size > 0 ? static_cast<std::size_t>(std::min<int64_t>(size, static_cast<int64_t>(limit))) : 0;
  out.reserve(expect);
  // One byte more than the limit tells whether anything lies beyond it.
  std::size_t want = limit + 1;
  unsigned char buf[65536];
  while (out.size() < want) {
    std::size_t n = std::min(sizeof buf, want - out.size());
    std::size_t got = 0;
    if (FileResult read = r.file.read(std::span<unsigned char>(buf, n), got); !read) {
      out.clear();
      return read;
    }
    if (got == 0) break;
    out.append(reinterpret_cast<const char*>(buf), got);
  }
  bool all = out.size() <= limit;
  if (!all) out.resize(limit);
  if (whole) *whole = all;
  return {};
}

FileResult readbounded(FileSystem& fs, std::string_view dospath, std::size_t limit, std::string& out, unsigned mode) {
  bool whole = false;  // the read stops one byte past the limit, so a huge file costs no more
  if (FileResult read = readprefix(fs, dospath, limit, out, &whole, mode); !read) return read;
  if (!whole) {
    out.clear();
    return failure(FileOp::Read, dospath, EFBIG);
  }
  return {};
}

}  // namespace platform

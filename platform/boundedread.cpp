#include "platform/boundedread.h"

#include <algorithm>
#include <cerrno>
#include <span>

#include "platform/files.h"

namespace platform {

bool readprefix(std::string_view dospath, std::size_t limit, std::string& out, int* err, bool* whole) {
  out.clear();
  OpenResult r = openfile(dospath, ReadOnly, Share::DenyNone);
  if (!r.file.isopen()) {
    if (err) *err = r.err;
    return false;
  }
  int64_t size = r.file.size();
  std::size_t expect = size > 0 ? static_cast<std::size_t>(std::min<int64_t>(size, static_cast<int64_t>(limit))) : 0;
  out.reserve(expect);
  // One byte more than the limit tells whether anything lies beyond it.
  std::size_t want = limit + 1;
  unsigned char buf[65536];
  while (out.size() < want) {
    std::size_t n = std::min(sizeof buf, want - out.size());
    long got = r.file.read(std::span<unsigned char>(buf, n));
    if (got < 0) {
      if (err) *err = r.file.lasterror();
      out.clear();
      return false;
    }
    if (got == 0) break;
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(got));
  }
  bool all = out.size() <= limit;
  if (!all) out.resize(limit);
  if (whole) *whole = all;
  return true;
}

bool readbounded(std::string_view dospath, std::size_t limit, std::string& out, int* err) {
  out.clear();
  int64_t size = filelength(dospath);
  if (size > static_cast<int64_t>(limit)) {
    if (err) *err = EFBIG;
    return false;
  }
  bool whole = false;
  if (!readprefix(dospath, limit, out, err, &whole)) return false;
  if (!whole) {
    out.clear();
    if (err) *err = EFBIG;
    return false;
  }
  return true;
}

}  // namespace platform

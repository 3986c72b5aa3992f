#include "platform/boundedread.h"

#include <cerrno>

namespace platform {

FileResult readprefix(FileSystem& fs, std::string_view dospath, std::size_t limit, std::string& out, bool* whole,
                      unsigned mode) {
  out.clear();
  OpenResult r = openfile(fs, dospath, mode & ~AccessMask, Share::DenyNone);
  if (!r.file.isopen()) return r.result;
  return readprefix(r.file, limit, out, whole);
}

FileResult readprefix(File& file, std::size_t limit, std::string& out, bool* whole) {
  out.clear();
  // One byte more than the limit tells whether anything lies beyond it.
  if (FileResult read = readrest(file, file.sizeatopen(), limit + 1, out); !read) return read;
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

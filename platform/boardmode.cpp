#include "platform/boardmode.h"

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/pathname.h"

namespace platform {
namespace {

constexpr unsigned rwbits = 0666;

bool regularmode(FileSystem& fs, const std::string& path, unsigned& mode) {
  FileStatus st;
  if (path.empty() || fs.lstat(path, st) != 0 || !S_ISREG(st.mode)) return false;
  mode = st.mode & rwbits;
  return true;
}

}  // namespace

unsigned boardmode(FileSystem& fs, const std::string& target, std::string_view modelpath) {
  unsigned mode = 0;
  if (regularmode(fs, target, mode)) return mode;
  if (!modelpath.empty() && regularmode(fs, hostpath(fs, modelpath), mode)) return mode;
  mode = rwbits & ~fs.umask();
  FileStatus dir;
  if (fs.stat(directoryof(target), dir) == 0 && ((dir.mode & S_ISGID) || (dir.mode & S_IWGRP)))
    mode |= 0660;
  return mode;
}

}  // namespace platform

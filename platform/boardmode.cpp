#include "platform/boardmode.h"

#include <sys/stat.h>

#include "platform/files.h"

namespace platform {
namespace {

constexpr unsigned rwbits = 0666;

bool regularmode(FileSystem& fs, const std::string& path, unsigned& mode) {
  FileStatus st;
  if (path.empty() || fs.lstat(path, st) != 0 || !S_ISREG(st.mode)) return false;
  mode = st.mode & rwbits;
  return true;
}

std::string directoryof(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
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

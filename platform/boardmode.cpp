#include "platform/boardmode.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/pathname.h"
#include "platform/pathtext.h"

namespace platform {
namespace {

constexpr unsigned rwbits = 0666;

bool regularmode(FileSystem& fs, const std::string& path, unsigned& mode) {
  FileStatus st;
  if (path.empty() || fs.lstat(path, st) != 0 || !S_ISREG(st.mode)) return false;
  mode = st.mode & rwbits;
  return true;
}

// The mode of the board file at DOS-style `modelpath`: its name as spelled is looked at first
// (one look where it is there, as a board's own file is), then without regard to case.
bool modelmode(FileSystem& fs, std::string_view modelpath, unsigned& mode) {
  if (modelpath.empty()) return false;
  std::string spelled = shownpath(modelpath);
  FileStatus st;
  if (int err = fs.lstat(spelled, st); err != ENOENT) {
    if (err != 0 || !S_ISREG(st.mode)) return false;
    mode = st.mode & rwbits;
    return true;
  }
  return regularmode(fs, hostpath(fs, modelpath), mode);
}

}  // namespace

unsigned boardmode(FileSystem& fs, const std::string& target, std::string_view modelpath) {
  unsigned mode = 0;
  if (regularmode(fs, target, mode)) return mode;
  return newfilemode(fs, target, modelpath);
}

unsigned newfilemode(FileSystem& fs, const std::string& target, std::string_view modelpath) {
  unsigned mode = 0;
  if (modelmode(fs, modelpath, mode)) return mode;
  mode = rwbits & ~fs.umask();
  FileStatus dir;
  if (fs.stat(directoryof(target), dir) == 0 && ((dir.mode & S_ISGID) || (dir.mode & S_IWGRP)))
    mode |= 0660;
  return mode;
}

}  // namespace platform

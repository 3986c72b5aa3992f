/*
 * Works out the read and write permission bits for a target path. A regular file already there
 * supplies its own bits, and failing that the model file does. With neither, the process umask
 * decides, widened when the directory is shared by a group.
 */
#include "platform/boardmode.h"

#include <sys/stat.h>

#include "platform/files.h"

namespace platform {
namespace {

constexpr unsigned rwbits = 0666;

unsigned processumask() {
  // The mask can be read only by setting one, so 022 stands for a moment until the old value is
  // put back.
  mode_t old = ::umask(022);
  ::umask(old);
  return static_cast<unsigned>(old);
}

bool regularmode(const std::string& path, unsigned& mode) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  mode = st.st_mode & rwbits;
  return true;
}

std::string directoryof(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

unsigned boardmode(const std::string& target, std::string_view modelpath) {
  unsigned mode = 0;
  if (regularmode(target, mode)) return mode;
  if (!modelpath.empty() && regularmode(hostpath(modelpath), mode)) return mode;
  mode = rwbits & ~processumask();
  struct stat dir;
  // With umask 022 the mode is 0644, and a setgid or group-writable directory raises it to 0664.
  if (::stat(directoryof(target).c_str(), &dir) == 0 &&
      ((dir.st_mode & S_ISGID) || (dir.st_mode & S_IWGRP)))
    mode |= 0660;
  return mode;
}

}  // namespace platform

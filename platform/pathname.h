// A path's last name and the directory before it, and a name joined to a directory. A path as
// the doors spell it (files.h) takes "\" and "/" alike as separators; a host path (what hostpath
// or a link gives) has only "/", and a "\" in it is part of a name.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class Separators { dos, host };

struct PathParts {
  std::string_view dir;   // up to and with the last separator; empty when there is none
  std::string_view name;  // after the last separator; the whole path when there is none
};

inline bool isseparator(char c, Separators kind = Separators::dos) {
  return c == '/' || (kind == Separators::dos && c == '\\');
}

inline PathParts pathparts(std::string_view path, Separators kind = Separators::dos) {
  std::size_t sep = kind == Separators::dos ? path.find_last_of("/\\") : path.rfind('/');
  if (sep == std::string_view::npos) return {{}, path};
  return {path.substr(0, sep + 1), path.substr(sep + 1)};
}

// The directory of a host path's last name, as a path to open: "." when there is no directory,
// "/" for a name in the root.
inline std::string directoryof(std::string_view hostpath) {
  std::string_view dir = pathparts(hostpath, Separators::host).dir;
  if (dir.empty()) return ".";
  if (dir.size() > 1) dir.remove_suffix(1);
  return std::string(dir);
}

// `name` in directory `dir`: a "/" between them unless `dir` is empty or ends in a separator.
inline std::string joinpath(std::string_view dir, std::string_view name,
                            Separators kind = Separators::dos) {
  std::string path(dir);
  if (!path.empty() && !isseparator(path.back(), kind)) path += '/';
  path += name;
  return path;
}

}  // namespace platform

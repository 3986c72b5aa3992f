// How a path is written in a message: as Linux spells it, whatever separators a drop file or
// a DOS-minded host used. The doors take "\" and "/" alike as separators (files.h).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The path with every "\" written as "/".
inline std::string shownpath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace platform

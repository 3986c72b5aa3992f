// Upper case as the doors have it: the letters a-z become A-Z; every other byte, code page 437's
// own letters too, stays as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

inline constexpr unsigned char upperascii(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
inline constexpr char upperascii(char c) {
  return static_cast<char>(upperascii(static_cast<unsigned char>(c)));
}

// Whether two names are the same but for the case of the letters a-z, as the DOS file system
// compared them.
inline constexpr bool samecaseless(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperascii(a[i]) != upperascii(b[i])) return false;
  }
  return true;
}

}  // namespace platform

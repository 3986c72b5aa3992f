// Upper case as the doors have it: the letters a-z become A-Z; every other byte, code page 437's
// own letters too, stays as it is.
#pragma once

namespace platform {

inline constexpr unsigned char upperascii(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
inline constexpr char upperascii(char c) {
  return static_cast<char>(upperascii(static_cast<unsigned char>(c)));
}

}  // namespace platform

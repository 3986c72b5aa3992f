/*
 * Both conversions walk the text one byte at a time and append to a single string. Control bytes
 * and the characters special to the target form are escaped, and the rest goes through
 * cp437toutf8, which appends to the same string.
 */
#include "platform/sysoptext.h"

#include <cstdio>

#include "platform/utf8.h"

namespace platform {
namespace {

bool iscontrol(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string shelltext(std::string_view in) {
  std::string out;
  for (unsigned char c : in) {
    if (iscontrol(c)) {
      // Four characters and the closing NUL: 07h becomes \x07.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      cp437toutf8(std::string_view(reinterpret_cast<const char*>(&c), 1), out);
    }
  }
  return out;
}

std::string jsonstring(std::string_view in) {
  std::string out = "\"";
  for (unsigned char c : in) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (iscontrol(c)) {
      // Six characters and the closing NUL.
      char hex[7];
      std::snprintf(hex, sizeof hex, "\\u%04X", c);
      out += hex;
    } else {
      cp437toutf8(std::string_view(reinterpret_cast<const char*>(&c), 1), out);
    }
  }
  out += '"';
  return out;
}

}  // namespace platform

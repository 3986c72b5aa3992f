// An ANSI control sequence with numbers, ESC "[" n ";" m final, built where it is used
// without a string: a cursor move, a position.
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>

namespace platform {

class ControlSequence {
 public:
  ControlSequence(long n, char final) {
    char* at = std::to_chars(text_ + 2, text_ + sizeof text_, n).ptr;
    *at++ = final;
    length_ = static_cast<std::size_t>(at - text_);
  }
  ControlSequence(long n, long m, char final) {
    char* at = std::to_chars(text_ + 2, text_ + sizeof text_, n).ptr;
    *at++ = ';';
    at = std::to_chars(at, text_ + sizeof text_, m).ptr;
    *at++ = final;
    length_ = static_cast<std::size_t>(at - text_);
  }
  std::string_view text() const { return std::string_view(text_, length_); }

 private:
  char text_[48] = {'\x1B', '['};  // room for two of any long
  std::size_t length_ = 0;
};

}  // namespace platform

// Decimal digits as the doors read them: a run of 0-9 and its value. What may come before the
// digits (blanks, a sign) and after them differs from file to file and stays with each reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace platform {

struct DecimalDigits {
  std::size_t length = 0;  // digits read; 0 when the text does not begin with one
  uint64_t value = 0;      // their value, held at the largest uint64_t when it is larger
  uint32_t wrapped = 0;    // their value modulo 2^32, as the C library's readers of the time kept it
};

inline constexpr bool isdecimaldigit(char c) { return c >= '0' && c <= '9'; }

// The digits at the start of `text`.
inline constexpr DecimalDigits readdigits(std::string_view text) {
  constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
  DecimalDigits d;
  while (d.length < text.size() && isdecimaldigit(text[d.length])) {
    auto digit = static_cast<unsigned>(text[d.length] - '0');
    d.wrapped = d.wrapped * 10 + digit;
    d.value = d.value > (most - digit) / 10 ? most : d.value * 10 + digit;
    ++d.length;
  }
  return d;
}

}  // namespace platform

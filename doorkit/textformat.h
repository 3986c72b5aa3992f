// printf-style formatting into a string, checked by the compiler: the format is a literal at
// every call, so an argument of the wrong type is a compile-time warning (an error in CI), not a
// garbled or unsafe text at run time.
#pragma once

#include <string>

namespace doorkit {

// The whole text, however long.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace doorkit

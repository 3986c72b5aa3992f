/*
 * Formats in two passes, the first only measuring the text and the second writing it into a string
 * of that size.
 */
#include "doorkit/textformat.h"

#include <cstdarg>
#include <cstdio>

namespace doorkit {

std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the second needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<std::size_t>(n));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

}  // namespace doorkit

/*
 * Reads durations in seconds from the environment, falling back when the text is unusable.
 */
#include "platform/idlelimit.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

int64_t secondssetting(const char* name, int64_t fallbackms) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallbackms;
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  // The negated comparison also turns away NaN.
  if (end == text || *end != '\0' || !(seconds >= 0) || seconds > 86400) return fallbackms;
  return static_cast<int64_t>(seconds * 1000);
}

int64_t idlelimitseconds() {
  int64_t ms = secondssetting("DOORS_IDLELIMIT", idledefaultseconds * 1000);
  // Rounds to the nearest second: 2500 ms gives 3.
  return std::max<int64_t>((ms + 500) / 1000, 2);
}

}  // namespace platform

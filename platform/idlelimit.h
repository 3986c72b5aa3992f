// How long a caller may leave a door waiting: for a key, or with output the caller's side does
// not take. 120 s, or DOORS_IDLELIMIT=seconds (at least 2), for tests and for sysops who want
// another. The idle warning comes at half of it.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int64_t idledefaultseconds = 120;
int64_t idlelimitseconds();

// Seconds from the environment variable `name` (fractions allowed, at most a day), or
// `fallback` when it is unset or not a number of seconds. In milliseconds.
int64_t secondssetting(const char* name, int64_t fallbackms);

}  // namespace platform

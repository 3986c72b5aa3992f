// Reading a file no further than its format allows, so that a damaged or planted file of any
// size costs neither the memory nor the time of reading it whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Reads the file whole when it holds at most `limit` bytes. A longer file is not read at all
// (its size is looked at first, and a file that grows meanwhile is read only up to the limit):
// false with EFBIG in *err. Other failures: false with the errno.
bool readbounded(std::string_view dospath, std::size_t limit, std::string& out, int* err = nullptr);

// Reads at most the first `limit` bytes of the file into `out`; *whole (when given) is true
// when that was all the file held.
bool readprefix(std::string_view dospath, std::size_t limit, std::string& out, int* err = nullptr,
                bool* whole = nullptr);

}  // namespace platform

// Reading a file no further than its format allows, so that a damaged or planted file of any
// size costs neither the memory nor the time of reading it whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

// Reads the file whole when it holds at most `limit` bytes. Of a longer file no more than the
// limit and one byte is read, and nothing is kept: a Read failure with EFBIG.
// `mode` may add NoFollow to the read-only open.
FileResult readbounded(FileSystem& fs, std::string_view dospath, std::size_t limit, std::string& out, unsigned mode = ReadOnly);

// Reads at most the first `limit` bytes of the file into `out`; *whole (when given) is true
// when that was all the file held.
FileResult readprefix(FileSystem& fs, std::string_view dospath, std::size_t limit, std::string& out, bool* whole = nullptr,
                      unsigned mode = ReadOnly);
// The same for a file already open for reading, from its position (a file just opened by
// openfile, whose size is known from the open, costs no look at its size).
FileResult readprefix(File& file, std::size_t limit, std::string& out, bool* whole = nullptr);

}  // namespace platform

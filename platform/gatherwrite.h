// Writing many pieces of memory to a file in few system calls.
#pragma once

#include <span>
#include <string_view>

#include "platform/files.h"

namespace platform {

// Writes the pieces one after the other at the file's position, as many as the system takes
// in one call at a time, writing the rest after a short write.
FileResult writepieces(File& file, std::span<const std::string_view> pieces);

}  // namespace platform

// The notice for a voting or other data file that cannot be opened (or read or written).
#pragma once

#include <string_view>

namespace doorkit {

// "Can't open "FILE" file!" in bright red, after two line ends. The caller goes on with its
// own second line.
void cantopen(std::string_view file);

}  // namespace doorkit

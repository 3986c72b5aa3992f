// The caller's line a DOOR32.SYS names: comm type 0 is standard input and output whatever the
// handle; 1 (serial) and 2 (telnet) with a handle other than 0 put the line on that inherited
// descriptor, which for 2 must be an open socket and for 1 an open descriptor.
#pragma once

#include <string>

#include "dropformats/dropinfo.h"

namespace dropformats {

// Puts the console on the line the drop file names. Empty when done; else why the line cannot
// be used (one line, no line end), and nothing was changed.
std::string takecallerline(const dropinfo& info);

}  // namespace dropformats

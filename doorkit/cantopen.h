// The notice for a voting or other data file that cannot be opened (or read or written).
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace doorkit {

// "Can't open "FILE" file!" in bright red, after two line ends. The caller goes on with its
// own second line.
void cantopen(std::string_view file);

// The same notice for any failed file operation, with what failed and the file's bare name:
// "Can't write "UTEMP.DAT" file!", "Can't rename "CONFIG.NEW" file!".
void cantdo(const platform::FileResult& failure);
std::string cantdotext(const platform::FileResult& failure);

}  // namespace doorkit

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

// The text a caller reads of coded output, for the sysop's log: Ctrl-A codes, bells and line
// ends left out (a line end between words is one space).
std::string shownpart(std::string_view coded);

// The notice of the log's "error" events that name no file (TALLIX's ERROR #2, say).
void logshownerror(std::string_view coded);

}  // namespace doorkit

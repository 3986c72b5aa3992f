// Dialdex's end on a failed file operation: one line to the caller naming the file and the
// error, then the DOS I/O error number as the exit code.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace colorcodes {

// What the caller reads for a DOS error number (platform/doserrors.h), e.g. "access denied" for 5.
std::string_view doserrortext(int code);

// The line shown for a failed operation on `file` (a name or path as the program spells it;
// DOS separators are shown as "/").
std::string fileerrorline(std::string_view file, int code);

// Tells the caller which file failed and why, then ends the program with `code`.
[[noreturn]] void filefailure(std::string_view file, int code);
// The same for the errno value of the failure; 0 counts as a read error, never as success.
// `op` is what failed, for the sysop's log. Both are logged (platform/eventlog.h).
[[noreturn]] void fileerror(std::string_view file, int err, platform::FileOp op = platform::FileOp::None);

}  // namespace colorcodes

// The permission bits of what the doors create in a board's shared directories.
//
// Nodes may run as several Unix users of one group, each with its own umask. So a file a door
// creates (a lock file, a list, a message file, a voting file, a temporary) does not take the
// creator's umask but the board's mode:
//   1. the mode of the file it replaces, when there is one;
//   2. else the mode of the directory's board file (CONFIG.DAT, DIALDEX.DAT, ...), when given
//      and present;
//   3. else read and write for everybody the umask allows, plus group read and write when the
//      directory is setgid or group-writable (a directory shared by a group).
// Only the read and write bits are ever given; set-id and execute bits are not copied.
#pragma once

#include <string>
#include <string_view>

#include "platform/filesystem.h"

namespace platform {

// The mode for a file about to be made at host path `target` (the file it replaces may be there),
// with the board file at DOS-style path `modelpath` (may be empty). Ask before creating.
unsigned boardmode(FileSystem& fs, const std::string& target, std::string_view modelpath);
// The same for a file about to be made where none is (an open has just found `target` missing,
// or an exclusive create fails on any file there): steps 2 and 3 only.
unsigned newfilemode(FileSystem& fs, const std::string& target, std::string_view modelpath);

}  // namespace platform

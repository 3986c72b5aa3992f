// TALLIX's commands for the sysop at the shell, never started by the host:
//
//   tallix --list [--json]     the pending applications, their votes, voters and comments
//                              (applisting.h); changes nothing
//   tallix --remove N HANDLE   removes application N of the listing, when its handle is still
//                              HANDLE, through the same journalled store as the doors, and logs it
//
// Both act on the voting files in the current directory.
#pragma once

#include <span>
#include <string_view>

#include "platform/filesystem.h"

namespace voting {

// True when the first argument asks for one of the commands above.
bool issysopcommand(std::span<const std::string_view> args);

// Runs the command; the result is the exit code: 0 done, 1 a usage error or no such
// application, 2 a voting file that could not be read or written, 3 another node held the
// voting files too long.
int runsysopcommand(platform::FileSystem& fs, std::span<const std::string_view> args);

}  // namespace voting

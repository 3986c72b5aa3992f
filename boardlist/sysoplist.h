// Dialdex's command for the sysop at the shell, never started by the host:
//
//   dialdex --list [--json]   the boards of DIALDEX.DAT (through the sysop's link, as the door
//                             reads it) with every field, as text or as JSON
//
// It changes nothing and takes no lock: a save replaces the list by rename, so the file read
// is always one whole list. Exit codes: 0 listed, 1 a usage error or a damaged list, 2 the
// list could not be read.
#pragma once

#include <span>
#include <string_view>

#include "platform/filesystem.h"

namespace boardlist {

bool issysoplist(std::span<const std::string_view> args);
int runsysoplist(platform::FileSystem& fs, std::span<const std::string_view> args);

}  // namespace boardlist

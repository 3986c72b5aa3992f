// Replacing the record files without the decided application, and the file operations that
// make such a replacement safe: a record file or CONFIG.DAT is only ever replaced by a
// complete, flushed temporary file through rename.
//
// Call these under the voting lock (store.h); they do not take it themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "votefiles/store.h"

namespace voting {

inline constexpr std::string_view utempname = "UTEMP.DAT";  // for USERVOTE.DAT
inline constexpr std::string_view vtempname = "VTEMP.DAT";  // for WHOVOTED.DAT
inline constexpr std::string_view ctempname = "CTEMP.DAT";  // for COMMENTS.DAT

// `name` in directory `dir` ("" is the current directory).
std::string joinname(std::string_view dir, std::string_view name);

// The bare name of the temporary file through which CONFIG.DAT's count is rewritten.
inline constexpr std::string_view configtempname = "CONFIG.NEW";

// The three temporary files of one removal, by bare name, in the order of the record files.
// Normally UTEMP.DAT, VTEMP.DAT and CTEMP.DAT; a unique name stands in for one that something
// not made by the doors (a directory, say) blocks.
using tempnames = std::array<std::string, 3>;

// Copies the first `applications` applications of the three record files, except the one at
// `skipslot` (-1: none), into the three temporary files, in order and flushed, each with the
// mode of the record file it will replace. So the copies always hold whole records of one
// number: whatever lies beyond in a file is dropped, and a record missing from a file that was
// cut short is copied as zero bytes (empty voter lists, free comment slots), as the reader takes
// it. On success `made` names the temporaries, which stay for replacefiles; on failure they are
// removed, the record files are untouched, and the result names the file and the operation.
storeresult copytotemp(platform::FileSystem& fs, std::string_view dir, int64_t skipslot, int64_t applications, tempnames& made);

// Renames each temporary file that exists over its record file (UTEMP.DAT to USERVOTE.DAT,
// VTEMP.DAT to WHOVOTED.DAT, CTEMP.DAT to COMMENTS.DAT, or the names given). Safe to run again
// after an interruption: a temporary file already renamed is simply missing. The directory is
// flushed by the count's replacement that always follows (writecount).
storeresult replacefiles(platform::FileSystem& fs, std::string_view dir, const tempnames& names);

// The standard temporary names.
tempnames standardtemps();

// Writes `count` as CONFIG.DAT's first value (updatecount).
platform::FileResult writecount(platform::FileSystem& fs, std::string_view dir, long count);

}  // namespace voting

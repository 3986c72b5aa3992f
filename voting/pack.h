// Replacing the record files without the decided application, and the file operations that
// make such a replacement safe: a record file or CONFIG.DAT is only ever replaced by a
// complete, flushed temporary file through rename.
//
// Call these under the voting lock (store.h); they do not take it themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "voting/store.h"

namespace voting {

inline constexpr std::string_view utempname = "UTEMP.DAT";  // for USERVOTE.DAT
inline constexpr std::string_view vtempname = "VTEMP.DAT";  // for WHOVOTED.DAT
inline constexpr std::string_view ctempname = "CTEMP.DAT";  // for COMMENTS.DAT

// `name` in directory `dir` ("" is the current directory).
std::string joinname(std::string_view dir, std::string_view name);

// The temporary file beside CONFIG.DAT through which its count is rewritten.
std::string configtempname(std::string_view configpath);

// Gives `file` the permission bits of the file at `modelpath`, when that exists, so that a file
// replacing another, or a new file among the board's, is open to the same users (nodes may run
// as different users of one group). Best effort: the file works either way.
void keepmode(platform::File& file, std::string_view modelpath);

// Writes `data` to `temppath`, flushes it and renames it over `path`, then flushes the
// directory; the new file keeps the permission bits of `modelpath` (empty: of `path`). On
// failure `path` is untouched and the temporary file is gone; result 0 or errno.
int replacewithtemp(std::string_view path, std::string_view temppath, std::string_view data,
                    std::string_view modelpath = {});

// Copies the first `applications` applications of the three record files, except the one at
// `skipslot` (-1: none), into UTEMP.DAT, VTEMP.DAT and CTEMP.DAT, in order and flushed. So the
// copies always hold whole records of one number: whatever lies beyond in a file is dropped,
// and a record missing from a file that was cut short is copied as zero bytes (empty voter
// lists, free comment slots), as the reader takes it. On failure the temporary files are
// removed and the record files are untouched; `failedfile` names the file that failed.
storeresult copytotemp(std::string_view dir, int64_t skipslot, int64_t applications);

// Renames each temporary file that exists over its record file (UTEMP.DAT to USERVOTE.DAT,
// VTEMP.DAT to WHOVOTED.DAT, CTEMP.DAT to COMMENTS.DAT). Safe to run again after an
// interruption: a temporary file already renamed is simply missing. The directory is flushed by
// the count's replacement that always follows (writecount).
storeresult replacefiles(std::string_view dir);

// Removes the temporary files of a pack that never committed.
void droptemps(std::string_view dir);

// Writes `count` as CONFIG.DAT's first value (updatecount); result 0 or errno.
int writecount(std::string_view dir, long count);

}  // namespace voting

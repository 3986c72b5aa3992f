// The pending applications as the sysop reads them from the shell: every field, the votes, the
// voters and the comments, as text for people or as JSON for scripts.
//
// Reading changes nothing: no file is made, written or put in order (an unfinished change
// stays for the next door run, and the listing says there is one). The voting lock is taken
// as a read lock only for the moment the four files are read into memory, never while the
// listing is written out; when a door holds the lock longer than a moment (a node stopped),
// the files are read without it and the listing says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "votefiles/config.h"
#include "votefiles/records.h"

namespace voting {

// How long the listing waits for a door that holds the voting files.
inline constexpr int64_t listlockwaitms = 1000;

struct votingsnapshot {
  std::optional<votingconfig> config;   // nullopt: CONFIG.DAT missing or unreadable
  std::vector<application> applications;  // every whole record of USERVOTE.DAT, in slot order
  bool unfinished = false;  // VOTING.JNL is there: a change the next door run completes
  bool locked = true;       // read under the voting lock (false: a door held it too long)
  platform::FileResult failed;  // a record file that exists but could not be read
};

// Reads the voting files of `dir` ("" is the current directory). A record file that is missing
// holds no applications; one cut short of the others reads as free slots, as the doors read it.
votingsnapshot readsnapshot(platform::FileSystem& fs, std::string_view dir, int64_t lockwaitms = listlockwaitms);

std::string listingtext(const votingsnapshot& snapshot);
std::string listingjson(const votingsnapshot& snapshot);

}  // namespace voting

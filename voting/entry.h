// TALLIX's entry: the node directory, the kit's start-up, the voting settings and the level test.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files.h"

#include "votefiles/config.h"

namespace voting {

// The voting settings read at start and what this run has decided so far.
struct tallixrun {
  votingconfig settings;  // pending, yesneeded, noneeded, minlevel as read at start
  int16_t removed = 0;    // applications decided (and taken off the files) in this run
  int16_t mustpack = 0;   // 1 once an application was decided in this run
  bool filesfailed = false;  // a voting file failed in this run: the exit code says so
};

// Exit code of a run in which a voting file could not be opened, read or written.
inline constexpr int filesfailedexit = 2;

extern tallixrun tallix;

// Thresholds above this are lowered to it.
inline constexpr int16_t maxthreshold = 20;

// Reads CONFIG.DAT from the current directory into tallix.settings, lowers thresholds above 20
// and clears the run state. When CONFIG.DAT can't be read it tells the caller, pauses and ends
// the program with exit code 1.
void readconfig();

// Tells the caller that a voting file operation failed during the run ("Can't open", "Can't
// write" and so on, naming the file; the request for feedback, a pause) and marks the run, which then ends with filesfailedexit.
void votingfilefailed(const platform::FileResult& failure);

// The whole program on the given files, with the arguments after the options: returns (or ends with) 1 after a
// usage error or without CONFIG.DAT, filesfailedexit after a voting file failed, else 0.
int tallixmain(platform::FileSystem& files, std::span<const std::string_view> args);

}  // namespace voting

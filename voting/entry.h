// TALLIX's entry: the node directory, the kit's start-up, the voting settings and the level test.
#pragma once

#include <cstdint>

#include "voting/config.h"

namespace voting {

// The voting settings read at start and what this run has decided so far.
struct tallixrun {
  votingconfig settings;  // pending, yesneeded, noneeded, minlevel as read at start
  int16_t removed = 0;    // applications decided (and taken off the files) in this run
  int16_t mustpack = 0;   // 1 once an application was decided in this run
};

extern tallixrun tallix;

// Thresholds above this are lowered to it.
inline constexpr int16_t maxthreshold = 20;

// Reads CONFIG.DAT from the current directory into tallix.settings, lowers thresholds above 20
// and clears the run state. When CONFIG.DAT can't be read it tells the caller, pauses and ends
// the program with exit code 1.
void readconfig();

enum class nodepathresult { set, missing, toolong };

// Puts the node directory into the kit state: the argument if there is one, else QTRXNODE; a
// directory not ending in a separator gets one "\". Result missing when there is none, toolong
// (nothing set) when it does not fit the kit's field, which would cut it into another path.
nodepathresult setnodepath(int argc, char** argv);

// The whole program: returns (or ends with) 1 after a usage error or without CONFIG.DAT, else 0.
int tallixmain(int argc, char** argv);

}  // namespace voting

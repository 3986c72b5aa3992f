// What a yes or no vote does to an application: decide it at its threshold, or record the vote
// with an optional comment; and the comment question.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "votefiles/records.h"
#include "votefiles/store.h"

namespace voting {

// A yes or no vote as the caller cast it: one more (setvalue false), or a sysop's new value.
struct castvote {
  voteside side = voteside::yes;
  bool setvalue = false;
  int16_t value = 0;
};

// How the caller's turn at one application ended.
enum class verdictend {
  passed,    // abstain, or a sysop's Q: nothing recorded
  recorded,  // the vote was counted and the application written back
  decided,   // the vote reached the threshold: the application was voted in or out and removed
  overrun,   // the count would pass its threshold (a lowered threshold): nothing written
  gone,      // another node decided the application meanwhile: the vote was not counted
  failed,    // a voting file failed; the application stays as it was
};

// Who votes, and what they said.
struct voter {
  uint16_t number = 0;
  std::string_view name;
  const std::string* comment = nullptr;  // null: no comment asked or given
};

// The count a vote gives from the count before it.
int16_t countafter(int16_t before, const castvote& vote);

// Applies the vote to the application as it is now and judges the count against `needed`:
// decided (counts changed, nothing else), recorded (comment and voter added) or overrun
// (the application is left exactly as it was).
verdictend applyvote(application& app, const castvote& vote, int16_t needed, const voter& who);

// Judges a vote on the application read last through `files` and carries the outcome out, on
// the file as it is now: the two short messages to user 1 and the removal when it is decided,
// the comment question, the voter and the write-back below the threshold, ERROR #2 (yes) or
// ERROR #3 (no) above it. `app` is the application as the caller saw it.
verdictend yesverdict(votefiles& files, application& app, const castvote& vote);
verdictend noverdict(votefiles& files, application& app, const castvote& vote);

// "Do you wish to leave a comment (Y/n)?": the line typed after Y or Enter (maybe empty), or
// nothing after N.
std::optional<std::string> askcomment();

}  // namespace voting

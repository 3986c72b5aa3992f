// The application form as voters see it, and the ballot screen that takes their vote.
#pragma once

#include <string_view>

#include "votefiles/records.h"
#include "voting/verdict.h"

namespace voting {

// TALLIX's title line on row 1 of the form and of the ballot screen.
inline constexpr std::string_view titleline =
    "                            \x01" "n\x01" "h\x01" "rBallotine v0.3               by "
    "\x01" "n\x01" "bTarnwick\r\n";

// Clears the screen, draws the application on the form and waits for a key.
void showapplication(const application& app);

// Shows the thresholds, the counts and the last five comments and takes the caller's vote on
// `app`, the application read last through `files`; returns once the caller is done with it. A
// sysop may set a count, see the voter lists or pass instead.
verdictend ballot(votefiles& files, application& app);

// The sysop's "New Value" answer: the leading decimal integer after any blanks (optional sign),
// 0 when the line does not start with one; then raised to 0 and lowered to `needed`.
int16_t newvalue(std::string_view line, int16_t needed);

}  // namespace voting

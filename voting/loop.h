// TALLIX's walk through the pending applications.
#pragma once

#include "votefiles/records.h"

namespace voting {

// Walks the pending applications in the voting files of the current directory, putting each one
// the caller may vote on before them (sysops see every one). Ends with "Updating Records..."
// when this run decided an application.
void votingloop();

// True when the caller is among the first `yesneeded` yes voters or the first `noneeded` no
// voters of the application.
bool alreadyvoted(const application& app);

}  // namespace voting

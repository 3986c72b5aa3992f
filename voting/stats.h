// The sysop's statistics screen: who voted yes and who voted no on an application.
#pragma once

#include "votefiles/records.h"

namespace voting {

// Clears the screen, lists the two voter lists side by side and waits at the page pause.
void showstats(const application& app);

}  // namespace voting

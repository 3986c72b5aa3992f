// Dialdex's one-key main menu.
#pragma once

namespace boardlist {

// The command loop; returns once the caller has confirmed Q.
void mainmenu();
// Asks whether to leave; only Y (either case) says yes.
bool confirmquit();

}  // namespace boardlist

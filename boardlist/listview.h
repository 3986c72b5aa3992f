// The read-only commands: the one-line-per-board list and the detailed view of one board.
#pragma once

#include "boardlist/boardlist.h"

namespace boardlist {

void listboards();  // L
void viewboard();   // V

// Shows one board. A board with an extended description is drawn as a 66-column box with its
// node table; one without gets the short form, preceded by an apology line when `explain`.
void showboard(const boardrec& board, bool explain);

// The position of the first board with exactly this phone; list.size() when there is none.
std::size_t findboard(const boardtable& list, std::string_view phone);

}  // namespace boardlist

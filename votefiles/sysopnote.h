// The sysop's word of a decision, delivered exactly when the decision's removal is made: kept in
// the voting journal as a note (store.h) and sent to the user's message file by whichever door
// carries the removal out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace voting {

// The note that sends `text` to `user`, taken while the voting lock is held: it records how much
// waits in the user's message file now, so that a run that finds the note again after a crash
// can tell whether the text reached the file.
std::string sysopnote(uint16_t user, std::string_view text);

// Makes the kit's message sending this program's note sender (store.h). After a crash a note is
// sent again only when its text is not in the file after what waited there when the note was
// taken; a file emptied since (its reader took the messages) counts as delivered, so that a
// message is never shown twice.
void installsysopnotes();

}  // namespace voting

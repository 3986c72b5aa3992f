// The commands that change the list's membership: adding a board through a dialogue and
// deleting one by its filer or by a caller of high enough level.
#pragma once

#include <cstdint>

namespace boardlist {

void addboard();     // A: files the board under caller().callername
void deleteboard();  // D: owner is caller().callername; level from caller().callerlevel

// Callers of this level or more may delete any board but the built-in one.
inline constexpr uint8_t deletelevel = 89;

// Reads one key, upper-cased: true for "Y", false for any other key.
bool askyes();

}  // namespace boardlist

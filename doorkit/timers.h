// Timing services: the caller's time limit, short waits in 55 ms ticks, the key ring.
#pragma once

#include <cstdint>

namespace doorkit {

// Ends the door with "Time's up." when a non-sysop caller has used up secsleft.
void timelimit();
// Seconds until timelimit would end the door (at least 0); -1 when there is no limit (sysop).
int64_t secondstolimit();

// Waits about ms milliseconds (capped at 30 000), until the (ms - 10) / 55 + 1 th tick boundary;
// returns early on Ctrl-Break (which also sets `aborted`) and ends the door on a hangup.
void delayms(uint16_t ms);

// Gives the rest of the time slice away. The key wait blocks instead, so there is nothing to do.
void giveslice();

// Puts a byte into the key ring, read before the console. No test for a full ring: the 256th
// byte without a read makes it read as empty.
void stuffkey(unsigned char key);

}  // namespace doorkit

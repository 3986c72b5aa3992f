// How TALLIX and FORMIX wait for another node that holds a lock on shared files.
#pragma once

namespace doorkit {

// Exit code when the wait for another node gives up at the limit.
inline constexpr int lockgaveupcode = 3;

// From now on a lock wait shows a line after 2 s that another node is busy, ends the door as a
// hangup does when the host ends it or the caller hangs up, and at the limit shows why and ends
// the door with lockgaveupcode. Nothing is written without the lock, so nothing on file is lost.
void installlockwait();
// As installlockwait, except that neither the limit nor an end asked for by the host or a hangup
// ends the door: the wait returns its outcome, for a door that keeps what the caller did
// elsewhere when it cannot have the lock. installlockwait puts the usual hooks back.
void installlockwaitreturning();

}  // namespace doorkit

// Signals carried over from DOS: SIGINT is Ctrl-Break; SIGHUP and SIGTERM end the door as a
// hangup does. Handlers only record the signal; the main code acts on it at its next wait or
// write. Waits in console.h and clock.h return early when a signal arrives. SIGQUIT is ignored
// from program start.
#pragma once

namespace platform {

// Installs the handlers (SIGINT, SIGHUP, SIGTERM; SIGPIPE ignored). Idempotent.
void installsignals();
// Returns true once per Ctrl-Break (SIGINT) received since the last call.
bool takebreak();
// True once SIGHUP or SIGTERM has arrived.
bool endrequested();
// Which ending signal arrived (SIGHUP/SIGTERM), 0 if none.
int endsignal();

// A descriptor that becomes readable when any of these signals arrives, so blocking waits can
// include it in their poll set; drainwake() empties it.
int signalwakefd();
void drainwake();

// Test hooks: raise the flags as the handlers would.
void simulatebreak();
void simulateend(int signo);
void resetsignalsfortest();

}  // namespace platform

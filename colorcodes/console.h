// Dialdex's console unit: the only two routines that talk to the caller's terminal.
//
// Output goes through the platform console in binary mode (no line-end translation). It is
// buffered and flushed before every key wait. Both routines watch for the caller's Ctrl-C
// (03h): read as a key, or waiting in the input while output is written, it ends the program
// at once with exit code 255, after the caller-gone hook has saved the confirmed changes.
// SIGINT does the same. End of input, SIGHUP and SIGTERM run the same hook and end with 0, and
// so does a caller who leaves a key wait idle for the idle limit (platform/idlelimit.h), after
// bells at half of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"

namespace colorcodes {

// Exit code of a Ctrl-C or Ctrl-Break.
inline constexpr int breakexitcode = 255;

// Uses the given console for all output and keys from now on, and the clock for the idle rules
// (tests pass fakes). Without a call, the first use takes platform::systemconsole(false) and the
// system clock.
void attachconsole(platform::Console& console, platform::Clock& clock = platform::systemclock());
platform::Console& activeconsole();
platform::Clock& activeclock();

// Writes the bytes unchanged: tilde characters, ESC sequences and control bytes pass as they
// are. An empty text writes nothing.
void putraw(std::string_view text);

// Waits for one key without echo and returns its 8-bit code. Never returns Ctrl-C. A
// terminal's cursor, editing or function key (platform/termkeys.h) is no key and is read past
// whole; a lone ESC comes back as ESC, and 7Fh as Backspace (08h) where the terminal sends it
// for Backspace.
unsigned char fetchkey();

// fetchkey for a prompt that a single key answers (the menu, a yes/no question, a choice): a
// client that sends whole lines has the rest of the answer's line dropped.
unsigned char fetchanswer();

// Hands what has been written so far to the caller now, ahead of a wait that is not for a key.
void flushoutput();

// What happens when the caller is gone (end of input, SIGHUP, SIGTERM, the idle limit) or ends
// the program with Ctrl-C: the hook saves what must be kept. The program then ends with 0, or
// 255 after Ctrl-C. It runs at most once.
void setcallergone(std::function<void()> hook);

// True once the program is on its way out through the caller-gone hook (saving what the caller
// confirmed).
bool leaving();

// The caller chose to leave and the program is saving what was confirmed: from now on neither a
// hangup nor the host's signal starts the caller-gone hook or ends the program at a write, so
// the save that runs finishes, or fails, as it would without them.
void beginquit();
// True after beginquit().
bool quitting();

// Ends the program through the one way out (platform::exitprogram). Tests may install an
// end hook that unwinds instead; the hook must not return.
[[noreturn]] void endprogram(int code);
void setendhook(std::function<void(int)> hook);

}  // namespace colorcodes

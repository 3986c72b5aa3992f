// Keys as a caller's terminal sends them. A cursor, editing or function key comes as an escape
// sequence (ESC "[" parameters and a final byte, or ESC "O" and a byte); it is read here as one
// key, whatever program reads it, so that no byte of it is ever taken as typed. The byte 7Fh is
// Backspace or Delete, depending on the terminal (Console::key7f).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/iooptions.h"

namespace platform {

// Keys that are not bytes, as readkey hands them out: above every byte value.
enum : int {
  KeyUp = 0x100,
  KeyDown,
  KeyRight,
  KeyLeft,
  KeyHome,
  KeyEnd,
  KeyInsert,
  KeyDelete,
  KeyPageUp,
  KeyPageDown,
  KeyF1,
  KeyF12 = KeyF1 + 11,
  KeyOther,  // a whole sequence of a key that has no name here (Shift-Tab, the keypad, ...)
};

inline constexpr int keybackspace = 0x08;
inline constexpr int keyescape = 0x1B;

// A sequence is one key when its bytes come within this long after its ESC; a lone ESC is held
// no longer than that.
inline constexpr int64_t sequencewindowms = 500;

// The key a terminal of this type (as a telnet client names it) sends 7Fh for: Delete for the
// BBS terminals (ANSI-BBS, SyncTERM and their kind), Backspace for every other one (xterm,
// linux, vt100, screen, tmux, ...) and for a name it does not know.
Key7f key7ffortype(std::string_view terminaltype);

// Waits at most timeoutms (negative: no limit) for one key: a byte (0..255), a Key* named key,
// or a negative Key* value of console.h. 7Fh comes back as Backspace (08h) or KeyDelete as the
// console says. An ESC followed in time by "[" or "O" starts a sequence, read whole within the
// window (a sequence cut off by the window or by a byte that cannot be part of it is KeyOther,
// and that byte is the next key); an ESC followed by anything else, or by nothing in time, is
// the key ESC. The clock measures the window.
int readkey(Console& console, Clock& clock, int64_t timeoutms);

// The named key of a sequence: `introducer` is "[" or "O", `parameters` the bytes between it
// and the final byte. KeyOther for a sequence without a name.
int namesequence(char introducer, std::string_view parameters, char final);

}  // namespace platform

// A terminal's settings as the kernel keeps them, read and changed with one call each. (The C
// library's tcsetattr reads the settings again before and after every change, two more calls
// on the caller's line at every start and end of a door.)
#pragma once

namespace platform {

struct TerminalSettings {
  alignas(8) unsigned char bytes[64] = {};  // the kernel's own form
};

// Reads the settings of terminal `fd`; false when `fd` is no terminal.
bool readterminal(int fd, TerminalSettings& settings);
// Puts `settings` in force at once; false when the terminal took none of them.
bool setterminal(int fd, const TerminalSettings& settings);
// `settings` in raw mode: bytes pass unchanged both ways (no line editing, echo, signal keys,
// flow control or output processing), eight bits a character, each read done by one byte.
TerminalSettings rawsettings(const TerminalSettings& settings);

}  // namespace platform

// How the door talks to its caller: the I/O mode and the character set, chosen by the host on
// the command line (before the node directory) or in the environment.
//
//   --io=auto|terminal|pipe|telnet|raw     or DOOR_IO=...       (the option wins)
//   --charset=cp437|utf-8                  or DOOR_CHARSET=...
//   --key-7f=auto|backspace|delete         or DOOR_KEY_7F=...
//
// auto looks at standard input: a terminal is a terminal, a socket speaks telnet, anything
// else is a pipe. raw is a socket whose telnet part the host has already done.
// The byte 7Fh is the Backspace key of most terminals and the Delete key of the BBS terminals;
// auto goes by the terminal type a telnet client names, and is Backspace elsewhere.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminalsettings.h"

namespace platform {

enum class IoMode { automatic, terminal, pipe, telnet, raw };
enum class Charset { cp437, utf8 };
enum class Key7f { automatic, backspace, del };

// True when arg is one of the options above (and takes it); error is set when its value is not
// one of the known ones (the option is still taken).
bool takeiooption(std::string_view arg, std::string& error);

// Reads the environment for what no option set and decides the mode from standard input when it
// is auto. Call before the console is first used; the console calls it itself if nobody did.
// An unknown value in the environment counts as the default.
void applyiooptions();

// The decided mode (never automatic once applyiooptions has run) and character set.
IoMode iomode();
Charset charset();
Key7f key7f();  // may stay automatic

// Parses one mode or character-set name; false for an unknown one.
bool parseiomode(std::string_view name, IoMode& mode);
bool parsecharset(std::string_view name, Charset& set);
bool parsekey7f(std::string_view name, Key7f& key);

// The caller's line on descriptor `fd`, for reading and writing, instead of standard input and
// output: for a host that hands the door its connection (a DOOR32.SYS handle). Call before the
// console is first used. With the mode auto, the mode is decided again from that descriptor.
void usecallerline(int fd);
// The descriptors the console reads and writes (0 and 1 unless usecallerline said otherwise).
int callerlinein();
int callerlineout();

// What an inherited descriptor is.
enum class FdKind { closed, socket, terminal, other };
FdKind descriptorkind(int fd);

// The settings of the terminal on descriptor `fd` as the automatic mode read them when it found
// the terminal there (that is how a terminal is told from other lines), handed over once, so
// that the console need not read them again; false when there are none.
bool takedetectedterminal(int fd, TerminalSettings& settings);

// Test hook: forget what was taken and applied.
void resetiooptionsfortest();

}  // namespace platform

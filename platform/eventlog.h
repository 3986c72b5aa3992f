// The sysop's log: one line per event of a door run, appended to a file in the door's
// directory and, when the sysop asks for it (--syslog or DOORS_SYSLOG=1), sent to syslog.
//
// A line is the time (ISO 8601, local time with its offset), the program, the node, the
// caller's user number and name ("-" until the drop file named them), the event's word and
// its fields as key=value:
//
//   2027-01-01T18:03:04+01:00 tallix node=2 user=5 name="Sam Sysop" vote application="App One" choice=yes
//
// A value is quoted when it is empty or holds a space, a quote, a backslash, an '=' or a byte
// outside printable ASCII; inside quotes \" \\ and \xNN (any other such byte) stand for
// themselves, so a line is always one line of ASCII whatever a caller typed.
//
// The file is opened append-only, without following a link, without waiting for anything
// (a FIFO at its name never stops a door) and only when a regular file is there; a new one
// takes the board's mode. Each line is one write, so the lines of nodes sharing one log never
// mix. Nothing here ever fails the caller: a log that cannot be opened or written is skipped,
// and what the door does and shows is the same with or without it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace platform {

// The log's bare file name in a door's directory.
inline constexpr std::string_view eventlogname = "DOORS.LOG";

// One field of an event.
struct logfield {
  logfield(std::string_view k, std::string_view v) : key(k), value(v) {}
  logfield(std::string_view k, const char* v) : key(k), value(v) {}
  logfield(std::string_view k, const std::string& v) : key(k), value(v) {}
  logfield(std::string_view k, long long v) : key(k), value(std::to_string(v)) {}
  logfield(std::string_view k, long v) : logfield(k, static_cast<long long>(v)) {}
  logfield(std::string_view k, int v) : logfield(k, static_cast<long long>(v)) {}
  std::string_view key;
  std::string value;
};

// Starts this run's log: lines go to `dospath` (normally eventlogname in the door's directory),
// a new file taking the mode of the board file `modelpath` (boardmode.h). `program` names the
// lines ("tallix"). Notes the run's start time for the end's duration. Called once per run.
void openeventlog(std::string_view program, std::string_view dospath, std::string_view modelpath = {});

// Holds the log for a door's start: from here on the file is opened, and the lines are
// written, at the door's first wait (for a key, for room on the caller's line, a sleep) or at
// its end, whichever comes first, so that the first screen goes out before the log's work.
// Each line keeps the time of its event; a logchange looks back when its turn comes.
void holdeventlog();
// Opens the file and writes the held lines, in order; nothing when the log is not held.
void releaseeventlog();

// Also send every line to syslog (facility user): from --syslog, or DOORS_SYSLOG set to
// anything but "" or "0".
void requestsyslog();
bool syslogrequested();

// Who the lines are about from now on (node and user 0 are shown as "-").
void setlogcaller(int node, long usernum, std::string_view name);

// Writes one line: `event` with `fields`.
void logevent(std::string_view event, std::initializer_list<logfield> fields = {});

// Writes `event` with `fields` unless the last line of that event in the log's last 64 KB has
// the same fields (any caller's): for settings that the sysop changes by hand, logged when a
// run finds them changed (and again after the log was rotated).
void logchange(std::string_view event, std::initializer_list<logfield> fields);

// An error shown to the caller: the text as the caller read it (colour codes and line ends
// left out by the caller), the operation, the file and the system's error.
void logerror(std::string_view shown, const FileResult& failure);

// The door is starting for the caller named by setlogcaller: "start", once after openeventlog.
void logstart();
// The door ends with `code`: "end code=N seconds=S", once after openeventlog; the program's one
// way out calls it.
void logend(int code);

// The line for an event as it is written (without the line end), at local time `unixseconds`.
// For tests and for the syslog copy (which leaves out the time).
std::string eventline(int64_t unixseconds, std::string_view event, std::initializer_list<logfield> fields);

// A value as it appears in a line (quoted and escaped when it needs to be).
std::string logvalue(std::string_view value);

// ISO 8601 local time with the offset from UTC ("2027-01-01T18:03:04+01:00").
std::string localisotime(int64_t unixseconds);

}  // namespace platform

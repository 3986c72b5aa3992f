// The board list on file: read at start-up, and this run's changes saved at exit.
//
// File failures end the program through colorcodes::fileerror: one line to the caller, then the
// DOS I/O error number as the exit code. A DIALDEX.DAT with a bad flag line shows the corruption
// alert and ends with exit code 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace boardlist {

// Starts the sysop's log (platform/eventlog.h) beside the list the door uses, where every
// node that shares the list writes.
void openlistlog();

// Start-up: creates DIALDEX.DAT with the built-in board when it is missing, then reads the whole
// list into boards(). What has been written to the caller goes out first when that takes a
// moment (the list made, a long list, a list changed a moment ago); else it waits for the
// first screen.
void loadboards();

// A list of at least this many bytes takes a moment to read (some milliseconds here): the
// caller sees the banner's "Loading files" before it is read.
inline constexpr int64_t slowloadbytes = int64_t{1} << 20;

// True after a completed add, delete or sort that has not been saved yet.
bool listchanged();

// Does the sort the S command has recorded but not yet done, if any.
void finishsort();

// A list at least this long takes a moment to sort (some tens of ms here): the S command shows
// "Sorting..." before it sorts. A shorter one is sorted at once, before anything is echoed.
inline constexpr std::size_t slowsortboards = 250000;

// Applies this run's confirmed changes to DIALDEX.DAT as the file stands now, under a lock, and
// replaces the file through a complete, flushed temporary file. Writes nothing when nothing
// changed; afterwards there is nothing left to save, so a second call writes nothing either.
// Safe to call from the hangup / end-of-door path.
void saveboards();

// saveboards on the caller's own quit. The caller confirmed these changes and chose to leave:
// a wait for another node's save is the way out's own, so that a hangup or the host's signal
// meanwhile does not throw them away (platform/lockfile.h).
void saveonquit();

}  // namespace boardlist

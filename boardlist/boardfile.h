// DIALDEX.DAT: the board list as a text file, one value per line, lines ended by CR LF.
//
// A board is phone, name, speed, modem type, filer and a flag ("T"/"F") for the extended
// description; that is shortname, capacity, node count, three comment lines and a flag for the
// node chain; each node is phone, speed, modem type and a flag for another node. After each
// board a flag says whether another board follows. Anything after the final "F" is ignored.
//
// A save writes texts as they are, numbers in plain decimal and flags as "T" or "F", each line
// ended by CR LF: a board's lines in that form are what the list keeps for it (boardlist.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "boardlist/boardlist.h"
#include "platform/files.h"

namespace boardlist {

inline constexpr std::string_view boardfilename = "DIALDEX.DAT";
// Saves and the creation of the built-in file hold a write lock on this file, which is never
// replaced, so that runs on several nodes take turns.
inline constexpr std::string_view boardlockname = "DIALDEX.LCK";
// A save is written here in full and flushed before it is renamed over DIALDEX.DAT.
inline constexpr std::string_view boardtempname = "DIALDEX.TMP";
// The list a save replaced, kept for the sysop to put back; the next save writes over it and
// swaps it in.
inline constexpr std::string_view boardbackupname = "DIALDEX.BAK";

// The 22 lines DIALDEX.DAT is created with.
std::string_view builtinfile();

struct readoutcome {
  enum status { ok, corrupt, badnumber, ioerror } result = ok;
  int err = 0;      // errno, for ioerror
  boardtable list;  // the boards read (ok only)
};

// Reads a whole list from bytes in memory (which are copied).
readoutcome parseboards(std::string_view bytes);
// Reads the rest of an open file into one buffer, once, and the list from it; the boards that
// the file holds in the form a save writes stay views into that buffer.
readoutcome readboards(platform::File& file);
// The same, for a file that holds about `expect` bytes from its position (as its size was just
// looked at): what is there is read all the same, more or less.
readoutcome readboards(platform::File& file, int64_t expect);

// The file's bytes for a list. An empty list is written as the built-in file, since the format
// cannot hold a list without boards.
std::string formatboards(const boardtable& list);

// Writes the list to an open file, each board's lines as the list holds them, in a few large
// gathering writes.
platform::FileResult writeboards(platform::File& file, const boardtable& list);

// Applies a run's confirmed changes, in order, to the list as another node left the file.
void applychanges(boardtable& list, const std::vector<listchange>& changes);

// True when the file can be opened for reading and writing; always false for an empty name.
bool fileexists(std::string_view name);

// Creates DIALDEX.DAT with the built-in board (unless another node created it meanwhile).
void writebuiltin();

}  // namespace boardlist

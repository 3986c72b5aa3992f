// DIALDEX.DAT: the board list as a text file, one value per line, lines ended by CR LF.
//
// A board is phone, name, speed, modem type, filer and a flag ("T"/"F") for the extended
// description; that is shortname, capacity, node count, three comment lines and a flag for the
// node chain; each node is phone, speed, modem type and a flag for another node. After each
// board a flag says whether another board follows. Anything after the final "F" is ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "boardlist/boardlist.h"
#include "platform/files.h"

namespace boardlist {

inline constexpr std::string_view boardfilename = "DIALDEX.DAT";
// Saves and the creation of the built-in file hold a write lock on this file, which is never
// replaced, so that runs on several nodes take turns.
inline constexpr std::string_view boardlockname = "DIALDEX.LCK";
// A save is written here in full and flushed before it is renamed over DIALDEX.DAT.
inline constexpr std::string_view boardtempname = "DIALDEX.TMP";

// DOS error number for a number line that holds no number.
inline constexpr int badnumbererror = 106;

// The 22 lines DIALDEX.DAT is created with.
std::string_view builtinfile();

// Content hash of a whole file, fed in pieces of any size.
class contenthash {
 public:
  void add(const unsigned char* data, std::size_t size);
  uint64_t length() const { return length_; }
  uint64_t value() const;

 private:
  void block(const unsigned char* p);
  uint64_t lanes_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                        0x082EFA98EC4E6C89ull};
  unsigned char pending_[32] = {};
  std::size_t pendingsize_ = 0;
  uint64_t length_ = 0;
};

struct readoutcome {
  enum status { ok, corrupt, badnumber, ioerror } result = ok;
  int err = 0;                          // errno, for ioerror
  std::unique_ptr<boardrec> list;       // the boards read (ok only)
  uint64_t length = 0, hash = 0;        // of all bytes read, up to the end of the file
};

// Reads a whole list from an open file, or from bytes in memory.
readoutcome readboards(platform::File& file);
readoutcome parseboards(std::string_view bytes);
// Reads a whole list from an open file as readboards does, keeping no more than one board in
// memory at a time: the outcome, length and hash, without the list.
readoutcome checkboards(platform::File& file);

// Length and content hash of the rest of an open file; 0 or the errno of a failed read.
int hashfile(platform::File& file, uint64_t& length, uint64_t& hash);

// The file's bytes for a list. An empty list is written as the built-in file, since the format
// cannot hold a list without boards.
std::string formatboards(const boardrec* list);

// Writes the list to an open file; 0 or the errno of the failed write. Sets the length and
// hash of what was written.
int writeboards(platform::File& file, const boardrec* list, uint64_t* length, uint64_t* hash);

// Applies a run's confirmed changes, in order, to the list as another node left the file.
void applychanges(std::unique_ptr<boardrec>& list, const std::vector<listchange>& changes);

// True when the file can be opened for reading and writing; always false for an empty name.
bool fileexists(std::string_view name);

// Creates DIALDEX.DAT with the built-in board (unless another node created it meanwhile).
void writebuiltin();

}  // namespace boardlist

// The host's node file NODE.DAB: one 15-byte record per node, read and rewritten under a
// region lock on exactly that record, and the status lines that show it.
#pragma once

#include <array>
#include <cstdint>

namespace doorkit {

// One node's record, as laid out in NODE.DAB (little-endian, no gaps).
struct noderec {
  // Values of `state` the kit acts on; the others are only shown.
  static constexpr uint8_t stateinuse = 3;   // a user is on line
  static constexpr uint8_t statehidden = 4;  // a user is on line, seen only by sysops

  // Bits of `flags` that the kit acts on; the others are only shown, or carried unchanged.
  static constexpr uint16_t anonymous = 0x0001;  // name hidden from users below sysop level
  static constexpr uint16_t interrupt = 0x0004;  // the host asks the door to end
  static constexpr uint16_t usermsg = 0x0008;    // a short message waits for the node's user
  static constexpr uint16_t nopage = 0x0010;     // takes no messages from users
  static constexpr uint16_t nodemsg = 0x0800;    // a node message waits
  // Bits only shown, each named by its letter in the status line's lists: (L A) and [U R E D].
  static constexpr uint16_t shownL = 0x0002;
  static constexpr uint16_t shownA = 0x0020;  // the A of the parenthesised list
  static constexpr uint16_t shownU = 0x0040;
  static constexpr uint16_t shownR = 0x0080;
  static constexpr uint16_t shownE = 0x0100;
  static constexpr uint16_t shownD = 0x0200;

  uint8_t state = 0;
  uint8_t errcount = 0;
  uint8_t activity = 0;
  uint16_t nodeuser = 0;
  uint16_t rate = 0;
  uint16_t flags = 0;
  uint16_t detail = 0;
  uint32_t detail2 = 0;
};

inline constexpr int noderecsize = 15;

// Field-by-field conversion between a record and its 15 bytes.
noderec decodenoderec(const std::array<unsigned char, noderecsize>& bytes);
std::array<unsigned char, noderecsize> encodenoderec(const noderec& rec);

// Reads node's record into rec; with lock, first takes the record's region lock, which the
// following storenode of the same node releases. Shows the error text after 100 failed
// attempts and leaves rec as the last attempt left it.
void loadnode(uint8_t node, noderec& rec, bool lock);
// Writes the record and releases its region lock, whether the write worked or not.
void storenode(uint8_t node, noderec rec);
class namelist;

// One status line for the node, ending with a line break; the user's name from `names`.
void shownode(uint8_t node, noderec rec, namelist& names);
void shownode(uint8_t node, noderec rec);
// Status lines of the active nodes (this node's own line too with includeself); returns how
// many other nodes were listed. On a board without NODE.DAB: this node's line alone, from the
// drop file (with includeself), and 0.
int listnodes(int includeself);

}  // namespace doorkit

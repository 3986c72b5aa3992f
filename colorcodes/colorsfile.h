// COLORS.DAT: twelve lines of "attr back" in the current directory, one line per slot A-L.
#pragma once

#include <string>
#include <string_view>

#include "colorcodes/colorcodes.h"
#include "platform/filesystem.h"

namespace colorcodes {

inline constexpr std::string_view colorsfilename = "COLORS.DAT";

// The bytes writecolours puts in a new COLORS.DAT (12 lines, each number 3 wide, CR LF).
std::string defaultcolours();

// Fills slots A-L from the text of a COLORS.DAT. Each line gives attr then back (low 8 bits
// kept, an optional sign allowed); the rest of a line after the second number is skipped; a
// value missing from its line or past the end of the file is 0. Returns 0, or the DOS error
// number 106 when a value is not a number (the table is then partly filled).
int parsecolours(std::string_view text, colourtable& slots);

// Reads an optionally signed decimal number at pos, as Dialdex reads its small numbers: the
// value modulo 256 (a negative one as its two's complement). Leaves pos behind the digits;
// false, with pos unchanged past the sign, when no digit stands there.
bool readlowbyte(std::string_view text, std::size_t& pos, uint8_t& value);

// Creates COLORS.DAT with the default colours. A failure ends the program (fileerror.h).
void writecolours(platform::FileSystem& fs);
// Reads COLORS.DAT into the slots, creating it first when it cannot be opened (what has been
// written to the caller goes out before that). A failure, or a value that is not a number, ends
// the program (fileerror.h).
void loadcolours(platform::FileSystem& fs);

}  // namespace colorcodes

// Input fields and value formatting for Dialdex's dialogues.
//
// The fields draw themselves in colour slot K, edit in place with cursor moves, never return
// an empty value and leave the colour at slot B. They echo only what they accept. The caller
// writes the prompt before a field and the line end after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace boardlist {

// A phone number of exactly ten digits.
std::string inputphone();
// 1 to max characters (max 1-255) from blank to "}"; "~" and bytes from 7Fh up are ignored.
std::string inputtext(int max);
// The bytes inputtext lets a caller type: blank to "}".
inline bool typedtextbyte(unsigned char c) { return c >= 0x20 && c <= 0x7D; }

// A caller's name from the drop file or the list (`filedby`), as it is shown: only the bytes
// inputtext takes, so no tilde code, ESC or other control byte a stored name holds acts on a
// terminal. The list keeps the name as it is.
std::string shownname(std::string_view name);

// Up to five digits, taken modulo 65536.
uint16_t inputnumber();

// The phone as NNN-NNN-NNNN in slot `letter`, then slot B; always 12 columns. Positions past
// the end of a short phone show as blanks.
void showphone(std::string_view phone, char letter);

// The text filled with blanks to width (a longer text is returned as it is).
std::string padspaces(std::string_view text, std::size_t width);
// The text followed by one cursor-forward sequence over the missing columns, if any.
std::string padcursor(std::string_view text, std::size_t width);
// Plain decimal, "-" first when negative.
std::string numtext(int32_t number);

}  // namespace boardlist

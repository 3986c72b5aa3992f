// The line editor: one input line with echo, in-place editing on ANSI terminals (cursor keys,
// word moves, insert mode, deletions), plain backspacing elsewhere, a coloured field bar, word
// wrap into the next call, centring, and Ctrl-A codes in message mode. Mode bits: keys.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace doorkit {

// The longest line the editor takes.
inline constexpr int editmax = 80;

// The colour of a field bar (bright white on blue), in which its text is typed.
inline constexpr uint8_t fieldbarcolour = 31;

// Reads one line into `buffer` (NUL-terminated; it must hold max + 1 bytes, and max is cut to
// fit a smaller buffer and to editmax). Returns the length typed (Enter), the length after
// centring (Ctrl-V), the length kept on this line (word wrap), or 0 (quitempty). After Enter
// and word wrap, Ctrl-A codes with an unknown letter have been removed from the buffer.
uint16_t editline(std::span<char> buffer, int max, uint16_t mode);

// Writes the first `length` bytes of `text` (cut, or padded with blanks) again from the field's
// start, the terminal cursor being `cursor` bytes into the field, and puts the cursor back
// there. The key-mode flag codesok writes it with its Ctrl-A codes acting.
void redrawfield(std::string_view text, int cursor, int length, unsigned flags);

// Removes in place every Ctrl-A byte whose next byte is not a known code letter, with that byte
// (a Ctrl-A at the very end alone). Looks at most at 81 bytes, up to a NUL. Returns the number
// of Ctrl-A bytes the text held, kept and removed alike.
uint8_t dropbadcodes(std::span<char> text);

// True for the bytes a caller can type into a line (without codesok): 32 and above, Delete
// (7Fh) excepted, which is an editing key.
inline bool typeablebyte(unsigned char c) { return c >= 32 && c != 0x7F; }

// True for the code letters that dropbadcodes keeps.
bool iskeptcode(unsigned char code);

}  // namespace doorkit

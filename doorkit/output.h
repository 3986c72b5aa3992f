// Output to the caller: bytes with line bookkeeping and the page pause, Ctrl-A codes, colour
// attributes as ANSI sequences (only what changes is sent).
#pragma once

#include <cstdint>
#include <string_view>

namespace doorkit {

// The Ctrl-A byte that starts an in-text code; write codes as "\x01" "R" so they can't be misread.
inline constexpr char ctrla = '\x01';

// Writes one byte and keeps the line record; may run the page pause.
void emitchar(unsigned char c);
// Writes a text (up to its end or a NUL), acting on Ctrl-A codes; drops the rest once aborted.
void emitcoded(std::string_view text);
// Writes a text byte by byte: no codes, no abort test.
void emitraw(std::string_view text);
// printf into a 1024-byte buffer (a longer result is cut), then emitcoded / emitraw.
void printcoded(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printraw(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printcoded for an error the caller is shown: the same text goes to the sysop's log.
void printerror(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Bytes of the text that are not part of a Ctrl-A code.
int visiblelen(std::string_view text);

// "[Hit a key]" and a key wait between two screens; the colour is put back afterwards. A Ctrl-C
// at it ends only the pause: what follows is shown (a page break inside a text, where Ctrl-C
// stops the text, is the kit's own).
void pagepause();
// Moves the cursor n columns along the line, ESC "[nC" (direction 'C', right) or ESC "[nD"
// ('D', left), through the coded output; nothing for n <= 0.
void movecursor(int n, char direction);
// Makes the terminal show the attribute; no-op without ANSI.
void setcolour(uint8_t attr);
void clearscreen();
// Acts on the code byte of one Ctrl-A code.
void applycode(unsigned char code);
// Writes a menu line in menucolour; "~x" shows x as a hot key (in hotcolour, or "(x)").
void hotkeymenu(std::string_view text);

}  // namespace doorkit

// Tilde colour codes, colour slots and ANSI cursor and screen control.
//
// Every text Dialdex shows passes through here. A tilde code is "~" followed by an upper-case
// letter A-L, selecting colour slot letter-'A'; anything else after "~" writes the error text
// "Color Code Error!" and two bells and is swallowed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "colorcodes/console.h"

namespace colorcodes {

inline constexpr char esc = '\x1B';
inline constexpr char formfeed = '\x0C';
inline constexpr char bell = '\x07';

// ANSI colour digit for each PC colour number 0-7.
inline constexpr std::string_view ansidigits = "04261537";

// attr: bits 0-2 foreground colour, bit 3 bright, bit 7 blink (bits 4-6 ignored);
// back: background colour 0-7 (higher values are taken modulo 8).
struct colourslot {
  uint8_t attr = 140;
  uint8_t back = 0;
};

inline constexpr int slotcount = 12;  // letters A-L
using colourtable = std::array<colourslot, slotcount>;

// The run's colour slots: blinking bright red on black until COLORS.DAT is loaded.
colourtable& colourslots();

// Sets every slot to attr 140, back 0. Runs once, before anything else of Dialdex.
void colourinit();

void crlf();
void putrawln(std::string_view text);
void putcoded(std::string_view text);
// The text and CR LF in one pass.
void putcodedln(std::string_view text);

// The sequence ansicolour writes: ESC "[0;" ["5;"] ["1;"] "3" fg ";4" bg "m".
std::string ansisequence(uint8_t attr, uint8_t back);
void ansicolour(uint8_t attr, uint8_t back);
// ESC "[2J" then ESC "[H": the screen cleared and the cursor at its top left.
void ansiclear();
// ESC "[" row ";" col "H" (1-based).
void cursorto(uint8_t col, uint8_t row);
void cursorright(uint8_t n);
void cursorleft(uint8_t n);

}  // namespace colorcodes

// Dialdex as a program: banner, drop file, the refusal of callers without ANSI, and the
// start-up and exit sequences around the main menu.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/filesystem.h"

namespace boardlist {

void showbanner();

// Reads the caller, board and sysop names and the level from XTRN.DAT into caller(). A missing
// XTRN.DAT ends the program with exit code 1, a line 10 other than "Yes" with the ANSI refusal.
void readdropfile();

// The value of one drop-file line: up to the first TAB (a TAB in the first position is passed
// over), at most 39 characters.
std::string readdropvalue(std::string_view line);
// The low 8 bits of a decimal value; 0 when it is not a number.
uint8_t dropnumber(std::string_view value);

// Tells the caller that ANSI is needed and ends the program with exit code 0.
[[noreturn]] void ansirequired();

// Start-up, main menu, exit sequence. Returns the exit code of a normal end; every other end
// goes through colorcodes::endprogram.
int rundialdex(platform::FileSystem& files);

}  // namespace boardlist

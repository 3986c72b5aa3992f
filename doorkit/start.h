// Start-up from the host's drop files, and the kit's small file and text services.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace doorkit {

// Reads XTRN.DAT and INTRQTRX.DAT from kitstate.nodepath, opens NODE.DAB for the run, finds the
// user-name record width and sets the terminal defaults. Call once, after nodepath is set and
// before anything is shown. Ends the program (exit code 1) when start-up fails.
void kitstart();

// Opens a host shared file with the DOS sharing rules: read-only opens deny others writing,
// every other open denies them everything. A refusal (another node holds the file) is retried
// 50 times, the last 40 after 50 ms waits. Returns a closed File when the open failed.
// `access` is a platform::OpenMode set.
// A file that Create makes takes the board's mode from `modelpath` (platform::openfile).
platform::File nopen(std::string_view path, unsigned access, std::string_view modelpath = {});

// Cuts a NUL-terminated text at its first tab and strips trailing bytes <= 32 or >= 128.
// Returns the new length.
int cleanline(char* text);

// An ordinary file (not a directory, not hidden) exists at the path.
bool filefound(std::string_view path);
// Size in bytes of an ordinary file, or -1.
int32_t filebytes(std::string_view path);

// Writes value in decimal with thousands commas (1,234,567) into buffer; returns buffer.data().
const char* commanum(uint32_t value, std::array<char, 14>& buffer);

// The text read as hexadecimal up to a NUL or space, without checking the digits.
uint32_t hexvalue(std::string_view text);

}  // namespace doorkit

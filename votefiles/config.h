// CONFIG.DAT: four decimal integers separated by white space, written one per line.
//
//   pending    applications in the three record files (the only value the programs write)
//   yesneeded  yes votes that vote an application in
//   noneeded   no votes that vote an application out
//   minlevel   lowest security level allowed into TALLIX
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace voting {

inline constexpr std::string_view configname = "CONFIG.DAT";

// The longest CONFIG.DAT read: four numbers with room to spare for any white space a sysop's
// editor leaves. A longer file is damaged and counts as one that cannot be read.
inline constexpr std::size_t configmaxbytes = 4096;

struct votingconfig {
  int16_t pending = 0;
  int16_t yesneeded = 0;
  int16_t noneeded = 0;
  int16_t minlevel = 0;
};

// Reads the four values from CONFIG.DAT's text. Each is a decimal integer with an optional sign
// after any white space; a value that cannot be read stays 0, and text that is not a number
// stops every later value. Values beyond 16 bits are held at the nearest 16-bit limit. No other
// limit is applied (TALLIX lowers thresholds above 20 itself).
votingconfig parseconfig(std::string_view text);

// Reads CONFIG.DAT at `path` (normally configname in the current directory); nullopt when the
// file cannot be opened or read, or is longer than configmaxbytes.
std::optional<votingconfig> readconfigfile(platform::FileSystem& fs, std::string_view path);

// The first value of CONFIG.DAT's text, when there is one.
std::optional<long> firstvalue(std::string_view text);

// CONFIG.DAT's text with its first value replaced by `count`, followed by the line end the file
// used there ("\r\n" when it had none); everything after that line end stays as it was, so a
// count going from 9 to 10 never eats into the second line. A text without a readable first
// value gets the count put in front of it.
std::string withcount(std::string_view text, long count);

// Replaces CONFIG.DAT's first value at `path` through a flushed temporary file (CONFIG.NEW)
// and rename. A failure names the file and the operation (CONFIG.DAT missing: its open; longer
// than configmaxbytes: its read, with EFBIG).
platform::FileResult updatecount(platform::FileSystem& fs, std::string_view path, long count);

}  // namespace voting

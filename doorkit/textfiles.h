// Text files shown to the caller whole, with the kit's Ctrl-A codes acting inside them.
#pragma once

#include <string_view>

namespace doorkit {

// Shows the file after a line break: upper-cases `path` in place (the caller sees the change),
// opens it shared for reading, and writes it through the coded output, which stops early on
// Ctrl-C or Ctrl-Break; the abort is then cleared so it ends only this file. A file that cannot
// be opened gives "File not Found: <path>".
void printfile(char* path);
// The same with a path the caller cannot give up (upper-cased in a copy).
void printfile(std::string_view path);

}  // namespace doorkit

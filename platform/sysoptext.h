// Texts from the board's files (code page 437, any byte a caller typed) for the sysop's shell:
// as UTF-8 for a terminal, and as JSON strings for scripts.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `in` as a terminal may show it: bytes 80h-FFh as their code page 437 characters in UTF-8,
// control bytes (below 20h, and 7Fh) as \xNN so that none acts on the sysop's terminal, and a
// backslash as \\ so that the text reads back unambiguously.
std::string shelltext(std::string_view in);

// `in` as a JSON string, quotes included: code page 437 turned into UTF-8, with the escapes JSON
// requires (\" \\ and \u00NN for control bytes).
std::string jsonstring(std::string_view in);

}  // namespace platform

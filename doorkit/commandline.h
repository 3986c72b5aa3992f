// A kit door's own arguments (after the options of platform/programoptions.h): the node
// directory, from the one argument or, without one, from QTRXNODE; and the usage errors.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace doorkit {

enum class entryerror { none, toomany, missing, toolong };

struct nodedirresult {
  entryerror error = entryerror::none;
  std::string nodedir;  // ends in a separator when error is none
};

// More than one argument is an error even when QTRXNODE is set; an empty argument falls back
// to it, and without either the directory of `dropfile` (--dropfile's path) is the node
// directory. A directory not ending in a separator gets one "\". A directory longer than the
// kit's field (with its separator) is refused rather than cut into another path.
nodedirresult nodedirectory(std::span<const std::string_view> args,
                            const std::optional<std::string>& env, std::string_view dropfile = {});

// The usage text for an error, for the door `name` as its texts spell it ("TALLIX").
std::string usagetext(std::string_view name, entryerror error);

// What follows a usage text: the door waits for one key before it ends, so that a caller sees
// the text before the host takes the screen back.
inline constexpr std::string_view usagekeytext = "Press any key to exit.\r\n";

// Puts the node directory into kitstate.nodepath. On a usage error: the usage text and
// usagekeytext, one byte read straight from the console (the kit is not started; a closed
// input counts as the key), and the end with exit code 1.
void takenodedirectory(std::string_view name, std::span<const std::string_view> args);

}  // namespace doorkit

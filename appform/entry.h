// FORMIX's command line: the node directory from the one argument or from QTRXNODE.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace appform {

enum class entryerror { none, toomany, missing, toolong };

struct nodedirresult {
  entryerror error = entryerror::none;
  std::string nodedir;  // ends in a separator when error is none
};

// args are the arguments after the program name; env is QTRXNODE's value, if set. More than
// one argument is an error even when QTRXNODE is set; an empty argument falls back to it. A
// directory longer than the kit's field (with its separator) is refused rather than cut into
// another path.
nodedirresult nodedirectory(std::span<const std::string_view> args,
                            const std::optional<std::string>& env);

inline constexpr std::string_view toomanytext =
    "Too many parameters. Usage: FORMIX <Node Directory>\r\n";
inline constexpr std::string_view usagetext = "Usage: FORMIX <Node Directory>\r\n";
inline constexpr std::string_view toolongtext =
    "Node directory too long. Usage: FORMIX <Node Directory>\r\n";

}  // namespace appform

// Readers of the drop files other hosts write. Each takes the file's text and fills `info`, or
// returns false with the fault (the line and what is wrong) and leaves `info` unspecified.
// The caller's name must fit `namemost` characters (the door's field for it): a longer one is
// refused rather than cut, since the doors store it and a cut name is another name.
#pragma once

#include <cstddef>
#include <string_view>

#include "dropformats/dropinfo.h"

namespace dropformats {

// DOOR32.SYS: 11 lines.
bool readdoor32(std::string_view text, std::size_t namemost, dropinfo& info, dropfault& fault);
// DOOR.SYS: the 52-line form; the lines up to 36 must be there.
bool readdoorsys(std::string_view text, std::size_t namemost, dropinfo& info, dropfault& fault);
// DORINFOn.DEF: 13 lines, the 13th optional. The file says nothing of the node: `node` is the n
// of the file's name.
bool readdorinfo(std::string_view text, std::size_t namemost, uint32_t node, dropinfo& info,
                 dropfault& fault);

}  // namespace dropformats

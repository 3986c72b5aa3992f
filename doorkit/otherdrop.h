// A kit door started by a host that writes DOOR32.SYS, DOOR.SYS or DORINFOn.DEF instead of
// XTRN.DAT: finding that file, taking its caller's line, and its values in kitstate.
#pragma once

#include <optional>

#include "dropformats/dropinfo.h"
#include "dropformats/locate.h"

namespace doorkit {

// The drop file of another host that --dropfile names; nullopt without the option or when it
// names XTRN.DAT. A name of no known kind ends the door (exit 1). Without the option, a node
// directory that holds no XTRN.DAT is searched with dropformats::findotherdrop.
std::optional<dropformats::droplocation> otherdropfile();

// Reads the file, puts the caller's line where a DOOR32.SYS says it is, and fills kitstate.
// Ends the door (exit 1) when the file cannot be read or is damaged, and when it names a line
// the door cannot use (then before anything is shown: the reason goes to standard error).
void takeotherdrop(const dropformats::droplocation& where);

// What such a drop file gives the kit state; what it lacks gets the documented defaults.
void takedropinfo(const dropformats::dropinfo& info);

}  // namespace doorkit

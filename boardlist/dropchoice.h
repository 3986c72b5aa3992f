// Which drop file Dialdex reads: XTRN.DAT in the current directory as always, the file
// --dropfile names, or, when there is no XTRN.DAT, the first drop file of another host there.
#pragma once

#include <optional>
#include <string>

#include "dropformats/dropinfo.h"
#include "dropformats/locate.h"
#include "platform/files.h"

namespace boardlist {

inline constexpr std::string_view dropfilename = "XTRN.DAT";

// What the choice found, before the first screen.
struct dropchoice {
  std::string xtrnpath{dropfilename};  // when `other` is empty: the XTRN.DAT to read
  // XTRN.DAT of the current directory, opened for reading and writing as readdropfile wants it
  // (closed when it did not open so).
  platform::File xtrn;
  std::optional<dropformats::droplocation> other;
  dropformats::dropstatus status = dropformats::dropstatus::ok;  // of reading `other`
  dropformats::dropinfo info;
  dropformats::dropfault fault;
  platform::FileResult io;
};

// Chooses the drop file and reads one of another host at once, so that a DOOR32.SYS's line is
// taken before anything is written: a line that cannot be used ends Dialdex with exit code 1,
// the reason on standard error. Every other failure waits for readdropfile, which tells it.
// A --dropfile name of no known kind ends Dialdex the same way.
void choosedropfile();

// The choice made (the XTRN.DAT of the current directory when choosedropfile did not run).
const dropchoice& chosendrop();
// The XTRN.DAT that choosedropfile opened, taken over by the caller (closed when there is none).
platform::File takechosenxtrn();

}  // namespace boardlist

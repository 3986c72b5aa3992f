// The options every door takes ahead of its own arguments: --io and --charset (iooptions.h),
// --dropfile=PATH (the host's drop file, when it is not found in the usual place), --syslog
// (eventlog.h), --help (or -h) and --version. Any other argument that begins with "-" is an
// unknown option; "--" ends the options, so that an argument after it may begin with "-".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a program says of itself.
struct programinfo {
  std::string_view command;  // as installed: "tallix"
  std::string_view version;
  std::string_view usage;    // the one usage line, without a line end
  // --help: what comes before the options (optionshelp) and what follows them, with line ends.
  std::string_view about;
  std::string_view exits;
};

// The options' part of every door's --help.
inline constexpr std::string_view optionshelp =
    "  --io=MODE       how the caller is connected: auto (the default: from what standard\n"
    "                  input is), terminal, pipe, telnet or raw; or DOOR_IO=MODE\n"
    "  --charset=SET   cp437 (the default) or utf-8; or DOOR_CHARSET=SET\n"
    "  --key-7f=KEY    what the byte 7Fh is: auto (the default: Delete for a BBS terminal\n"
    "                  that telnet names, else Backspace), backspace or delete; or\n"
    "                  DOOR_KEY_7F=KEY\n"
    "  --dropfile=PATH the host's drop file: XTRN.DAT, DOOR32.SYS, DOOR.SYS or\n"
    "                  DORINFOn.DEF, the kind told by its name\n"
    "  --syslog        log the door's events to syslog as well as to DOORS.LOG;\n"
    "                  or DOORS_SYSLOG=1\n"
    "  -h, --help      show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n";

struct takenoptions {
  bool help = false;
  bool version = false;
  std::string dropfile;                   // --dropfile's path; empty when not given
  std::string error;                      // the first bad option, as the program says it
  std::vector<std::string_view> operands;  // the other arguments, in order
};

// --dropfile's path as the last takeoptions found it (empty: none), for the door's start-up.
const std::string& dropfileoption();

// Takes the options from argv[1] on; the I/O options are recorded for applyiooptions.
takenoptions takeoptions(int argc, char** argv);

// Acts on what takeoptions found: --help and --version are written to standard output and end
// the program with 0; an option error goes to standard error with the usage line and ends it
// with 1. Nothing else is touched (no file, no terminal mode, no key wait). Otherwise the I/O
// options are applied and it returns.
void answeroptions(const takenoptions& options, const programinfo& program);

}  // namespace platform

// TALLIX, the voting door: members review pending applications and vote on them.
#include "platform/eventlog.h"
#include "platform/posixfs.h"
#include "platform/programoptions.h"
#include "voting/entry.h"
#include "voting/sysopcommands.h"

#include <vector>

namespace {

// The exit status text repeats codes set elsewhere: 2 is filesfailedexit in entry.h, and 1 is what
// readconfig and runtallix pass to enddoor. A change there needs one here.
constexpr platform::programinfo tallixinfo{
    "tallix", DOORS_VERSION, "Usage: tallix [--io=MODE] [--charset=SET] NODEDIR  (tallix --help tells more)",
    "Usage: tallix [OPTION]... NODEDIR\n"
    "TALLIX, the voting door: members review the pending applications and vote on them.\n"
    "\n"
    "NODEDIR is the node directory, which holds the host's drop file XTRN.DAT; without it\n"
    "the environment variable QTRXNODE names it. The voting files (CONFIG.DAT, USERVOTE.DAT,\n"
    "WHOVOTED.DAT, COMMENTS.DAT) are in the current directory, and the sysop's log DOORS.LOG.\n"
    "\n"
    "The sysop's commands, from the shell in the voting directory:\n"
    "  tallix --list [--json]    list the pending applications with every field, the votes,\n"
    "                            the voters and the comments, as text or as JSON; changes\n"
    "                            nothing and never holds up a door for more than a moment\n"
    "  tallix --remove N HANDLE  remove application N of the listing, when its handle is\n"
    "                            HANDLE (exit 1 otherwise), as a decision would; logged\n"
    "\n",
    "Exit status:\n"
    "  0  the normal end, also for an idle caller, a caller out of time, a caller below the\n"
    "     minimum level, a hangup or the host's SIGTERM\n"
    "  1  a usage error (after a key), a failed start-up, CONFIG.DAT missing\n"
    "  2  a voting file could not be opened, read or written\n"
    "  3  gave up waiting for another node that held the voting files\n"
    "\n"
    "See tallix(1) and the sysop's guide.\n"};

}  // namespace

int main(int argc, char** argv) {
  platform::PosixFileSystem& files = platform::systemfiles();  // outlives the exit path
  // The views point into argv, which lasts as long as the program, so nothing is copied. The
  // program name is left out.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Tested on the raw arguments, before takeoptions sees them. A sysop command returns from here,
  // so it goes through neither the door's start-up nor its minimum level test in tallixmain.
  if (voting::issysopcommand(args)) return voting::runsysopcommand(files, args);
  platform::takenoptions options = platform::takeoptions(argc, argv);
  platform::answeroptions(options, tallixinfo);
  platform::holdeventlog();  // the first screen first
  // runtallix is declared noreturn and finishes through enddoor, so code placed after this call
  // would not run. Only the operands are passed on, as the node directory arguments.
  return voting::tallixmain(files, options.operands);
}

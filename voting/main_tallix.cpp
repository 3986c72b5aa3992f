// TALLIX, the voting door: members review pending applications and vote on them.
#include "platform/posixfs.h"
#include "platform/programoptions.h"
#include "voting/entry.h"

namespace {

constexpr platform::programinfo tallixinfo{
    "tallix", DOORS_VERSION, "Usage: tallix [--io=MODE] [--charset=SET] NODEDIR  (tallix --help tells more)",
    "Usage: tallix [OPTION]... NODEDIR\n"
    "TALLIX, the voting door: members review the pending applications and vote on them.\n"
    "\n"
    "NODEDIR is the node directory, which holds the host's drop file XTRN.DAT; without it\n"
    "the environment variable QTRXNODE names it. The voting files (CONFIG.DAT, USERVOTE.DAT,\n"
    "WHOVOTED.DAT, COMMENTS.DAT) are in the current directory.\n"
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
  platform::takenoptions options = platform::takeoptions(argc, argv);
  platform::answeroptions(options, tallixinfo);
  static platform::PosixFileSystem files;  // outlives the exit path
  return voting::tallixmain(files, options.operands);
}

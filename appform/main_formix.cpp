// FORMIX, the application form door: a new user applies for access.
#include "appform/formdoor.h"
#include "platform/eventlog.h"
#include "platform/posixfs.h"
#include "platform/programoptions.h"

namespace {

constexpr platform::programinfo formixinfo{
    "formix", DOORS_VERSION, "Usage: formix [--io=MODE] [--charset=SET] NODEDIR  (formix --help tells more)",
    "Usage: formix [OPTION]... NODEDIR\n"
    "FORMIX, the application form door: a new user fills in the application form, which is\n"
    "added to the voting files for the members to vote on with TALLIX.\n"
    "\n"
    "NODEDIR is the node directory, which holds the host's drop file XTRN.DAT; without it\n"
    "the environment variable QTRXNODE names it. The voting files (CONFIG.DAT, USERVOTE.DAT,\n"
    "WHOVOTED.DAT, COMMENTS.DAT), WELCOME.TXT and FINISH.TXT are in the current directory.\n"
    "\n",
    "Exit status:\n"
    "  0  the application is stored; also an idle caller, a caller out of time, a hangup or\n"
    "     the host's SIGTERM (nothing is stored then)\n"
    "  1  a usage error (after a key), a failed start-up\n"
    "  2  the application cannot be stored: found before the form (CONFIG.DAT missing, the\n"
    "     voting directory or files not writable), or a store that failed after it\n"
    "  3  gave up waiting for another node that held the voting files, before the form\n"
    "  4  the form was kept in a spool file, another node having held the voting files too\n"
    "     long; the next run of either door stores it\n"
    "\n"
    "See formix(1) and the sysop's guide.\n"};

}  // namespace

int main(int argc, char** argv) {
  platform::takenoptions options = platform::takeoptions(argc, argv);
  platform::answeroptions(options, formixinfo);
  platform::holdeventlog();  // the first screen first
  platform::PosixFileSystem& files = platform::systemfiles();  // outlives the exit path
  return appform::formixmain(files, options.operands);
}

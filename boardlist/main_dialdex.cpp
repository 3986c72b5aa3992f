// Dialdex, the board list door. Started by the host with no arguments in the directory that
// holds XTRN.DAT, DIALDEX.DAT and COLORS.DAT.
#include <new>
#include <string_view>
#include <vector>

#include "boardlist/startup.h"
#include "boardlist/sysoplist.h"
#include "colorcodes/console.h"
#include "platform/doserrors.h"
#include "platform/eventlog.h"
#include "platform/posixfs.h"
#include "platform/programoptions.h"

namespace {

// Starts the program and sends it down one of two paths. A sysop's listing command is recognised
// from the raw arguments and its result is returned straight from main. Otherwise the options are
// taken and answered, using the usage and help texts held here, and the caller's session runs with
// its exit code handed to endprogram.
constexpr platform::programinfo dialdexinfo{
    "dialdex", DOORS_VERSION, "Usage: dialdex [--io=MODE] [--charset=SET]  (dialdex --help tells more)",
    "Usage: dialdex [OPTION]...\n"
    "Dialdex, the board list door: callers list, view, add, delete and sort the boards of a\n"
    "shared list of other bulletin boards.\n"
    "\n"
    "Run it in the directory that holds the caller's XTRN.DAT; DIALDEX.DAT and COLORS.DAT are\n"
    "read there (links to the shared ones) and created when missing. The sysop's log DOORS.LOG\n"
    "is beside the list the door uses.\n"
    "\n"
    "The sysop's command, from the shell in that directory:\n"
    "  dialdex --list [--json]   list the boards with every field, as text or as JSON;\n"
    "                            changes nothing and takes no lock\n"
    "\n",
    "Exit status:\n"
    "  0    the normal end, also a caller without ANSI, an idle caller, a hangup or the\n"
    "       host's SIGTERM\n"
    "  1    no drop file, a damaged one or a DOOR32.SYS line it cannot use, or DIALDEX.DAT\n"
    "       damaged (a bad flag line)\n"
    "  2-5, 100, 101, 103, 106\n"
    "       a file operation failed (DOS error number, told on the screen): 2 file not found,\n"
    "       3 path not found, 4 too many open files, 5 access denied, 100 read error,\n"
    "       101 write error, 103 file not open, 106 a number line that holds no number\n"
    "  33   gave up waiting for another node that was saving the list\n"
    "  203  out of memory\n"
    "  255  the caller typed Ctrl-C (what the caller confirmed is saved first)\n"
    "\n"
    "See dialdex(1) and the sysop's guide.\n"};

}  // namespace

int main(int argc, char** argv) {
  platform::PosixFileSystem& files = platform::systemfiles();  // outlives the exit path
  // The views point into argv and copy no text. Skipping argv[0] needs argc to be at least 1;
  // "dialdex --list --json" gives two entries.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Tested before takeoptions handles the arguments; this path reaches neither holdeventlog nor
  // endprogram.
  if (boardlist::issysoplist(args)) return boardlist::runsysoplist(files, args);
  // Dialdex takes no arguments of its own; the options are all there is.
  platform::takenoptions options = platform::takeoptions(argc, argv);
  platform::answeroptions(options, dialdexinfo);
  platform::holdeventlog();  // the first screen first
  int code = 0;
  try {
    code = boardlist::rundialdex(files);
  } catch (const std::bad_alloc&) {
    // An allocation failure that nothing deeper caught arrives here with the session's local
    // objects already destroyed by unwinding. The help text lists this case as exit status 203.
    code = platform::dos::outofmemory;
  }
  // Both a returned code and the out-of-memory code pass through this one call.
  colorcodes::endprogram(code);
}

// TALLIX as the whole-run fault tests drive it: the real files behind the fault DOORS_FAULT
// plans (platform/testing/environmentfaults.h). Built for the tests only, never installed.
#include "platform/programoptions.h"
#include "platform/testing/environmentfaults.h"
#include "voting/entry.h"

int main(int argc, char** argv) {
  platform::FileSystem& files = platform::testing::environmentfaultyfiles();
  platform::takenoptions options = platform::takeoptions(argc, argv);
  platform::answeroptions(options, {"tallix_faulty", "test", "Usage: tallix_faulty NODEDIR", "", ""});
  return voting::tallixmain(files, options.operands);
}

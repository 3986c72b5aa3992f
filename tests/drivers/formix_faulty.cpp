// FORMIX as the whole-run fault tests drive it: the real files behind the fault DOORS_FAULT
// plans (platform/testing/environmentfaults.h). Built for the tests only, never installed.
#include "appform/formdoor.h"
#include "platform/programoptions.h"
#include "platform/testing/environmentfaults.h"

int main(int argc, char** argv) {
  platform::FileSystem& files = platform::testing::environmentfaultyfiles();
  platform::takenoptions options = platform::takeoptions(argc, argv);
  platform::answeroptions(options, {"formix_faulty", "test", "Usage: formix_faulty NODEDIR", "", ""});
  return appform::formixmain(files, options.operands);
}

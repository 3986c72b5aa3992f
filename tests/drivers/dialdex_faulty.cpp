// Dialdex as the whole-run fault tests drive it: the real files behind the fault DOORS_FAULT
// plans (platform/testing/environmentfaults.h). Built for the tests only, never installed.
#include <new>

#include "boardlist/startup.h"
#include "colorcodes/console.h"
#include "platform/doserrors.h"
#include "platform/programoptions.h"
#include "platform/testing/environmentfaults.h"

int main(int argc, char** argv) {
  platform::FileSystem& files = platform::testing::environmentfaultyfiles();
  platform::takenoptions options = platform::takeoptions(argc, argv);
  platform::answeroptions(options, {"dialdex_faulty", "test", "Usage: dialdex_faulty", "", ""});
  int code = 0;
  try {
    code = boardlist::rundialdex(files);
  } catch (const std::bad_alloc&) {
    code = platform::dos::outofmemory;
  }
  colorcodes::endprogram(code);
}
